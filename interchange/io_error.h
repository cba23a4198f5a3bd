// EInOutError: every failure inside the library, carrying a Windows system
// error code, the message chosen for it from one table and, where the
// library knows more, a reason appended to that message ("File not found:
// 312 distinct symbols, a table holds at most 255"). The exported entry
// points turn it into their result; it never leaves the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace pointwright {

// Room for the longest message with its reason, and its NUL; a longer
// reason is cut.
inline constexpr std::size_t kMaxIoErrorMessage = 512;

// The fixed message for a code: "File not found", ..., or "I/O error <code>",
// followed by ": " and the reason when there is one, written NUL-terminated
// without allocating, so that it can be kept while the library is out of
// memory.
void WriteIoErrorMessage(std::int32_t code, std::string_view reason,
                         char (&message)[kMaxIoErrorMessage]);
std::string IoErrorMessage(std::int32_t code);

class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(std::int32_t code)
        : std::runtime_error(IoErrorMessage(code)), code_(code) {}
    EInOutError(std::int32_t code, std::string reason)
        : std::runtime_error(IoErrorMessage(code)), code_(code), reason_(std::move(reason)) {}

    std::int32_t Code() const noexcept { return code_; }
    // Empty when the code's message says everything known.
    const std::string &Reason() const noexcept { return reason_; }

private:
    std::int32_t code_;
    std::string reason_;
};

// Raises EInOutError when result is not 0.
inline void CheckIoResult(int result) {
    if (result != 0) throw EInOutError(result);
}

}  // namespace pointwright
