#include "interchange/io_error.h"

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

}  // namespace

std::string IoErrorMessage(std::int32_t code) {
    for (const CodeMessage &entry : kMessages) {
        if (entry.code == code) return entry.message;
    }
    std::string message = "I/O error ";
    interchange::AppendInteger(message, code);
    return message;
}

}  // namespace pointwright
