/*
 * Turns a system error code into the text an error carries, written into a buffer the caller owns.
 * The code is looked up in a constant table, an unlisted code gets a generic text with its number,
 * and a reason, if given, follows after a separator. A compile-time check on the message lengths
 * is what lets the writer compute the space left without testing for overflow.
 */
#include "interchange/io_error.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "interchange/number_format.h"
#include "platform/platform.h"

namespace pointwright {

namespace {

struct CodeMessage {
    std::int32_t code;
    const char *message;
};

constexpr CodeMessage kMessages[] = {
    {2, "File not found"},
    {3, "Invalid filename"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {8, "Not enough memory"},
    {87, "Invalid parameter"},
    {100, "Read beyond end of file"},
    {101, "Disk full"},
    {106, "Invalid numeric input"},
    {126, "Converter library " POINTWRIGHT_CONVERTER_FILE " not found"},
    {127, "Converter entry Tab_To_Mif not found"},
    {170, "An export is already open"},
};

constexpr bool MessagesFit() {
    for (const CodeMessage &entry : kMessages) {
        // The 2 is for the ": " separator. The longest message that passes has 509 characters and
        // leaves 512 - 1 - 509 - 2 = 0 bytes for a reason; one more would wrap that unsigned
        // subtraction in WriteIoErrorMessage.
        if (std::string_view(entry.message).size() + 2 >= kMaxIoErrorMessage) return false;
    }
    // "I/O error " and the longest 32-bit code, with room for a reason.
    return sizeof "I/O error -2147483648" + 2 < kMaxIoErrorMessage;
}
static_assert(MessagesFit());

}  // namespace

void WriteIoErrorMessage(std::int32_t code, std::string_view reason,
                         char (&message)[kMaxIoErrorMessage]) {
    std::size_t length = 0;
    for (const CodeMessage &entry : kMessages) {
        if (entry.code == code) {
            length = std::strlen(entry.message);
            std::memcpy(message, entry.message, length);
            break;
        }
    }
    // No table message is empty, so a length of 0 means that no entry matched.
    if (length == 0) {
        constexpr char kPrefix[] = "I/O error ";
        std::memcpy(message, kPrefix, sizeof kPrefix - 1);
        length = sizeof kPrefix - 1 + interchange::FormatInteger(code, message + sizeof kPrefix - 1);
    }
    if (!reason.empty()) {
        constexpr std::string_view kSeparator = ": ";
        // The 1 keeps a byte for the NUL. Code 2 has a 14-byte message, so its reason may take 495
        // bytes.
        const std::size_t room = kMaxIoErrorMessage - 1 - length - kSeparator.size();
        std::memcpy(message + length, kSeparator.data(), kSeparator.size());
        length += kSeparator.size();
        const std::size_t taken = std::min(reason.size(), room);
        std::memcpy(message + length, reason.data(), taken);
        length += taken;
    }
    message[length] = '\0';
}

std::string IoErrorMessage(std::int32_t code) {
    char message[kMaxIoErrorMessage];
    WriteIoErrorMessage(code, {}, message);
    return message;
}

}  // namespace pointwright
