// EInOutError: every failure inside the library, carrying a Windows system
// error code and the message chosen for it from one table. The exported
// entry points turn it into their result; it never leaves the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace pointwright {

// Room for the longest message and its NUL.
inline constexpr std::size_t kMaxIoErrorMessage = 64;

// The fixed message for a code: "File not found", ..., or "I/O error <code>",
// written NUL-terminated without allocating, so that it can be kept while
// the library is out of memory.
void WriteIoErrorMessage(std::int32_t code, char (&message)[kMaxIoErrorMessage]);
std::string IoErrorMessage(std::int32_t code);

class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(std::int32_t code)
        : std::runtime_error(IoErrorMessage(code)), code_(code) {}

    std::int32_t Code() const noexcept { return code_; }

private:
    std::int32_t code_;
};

// Raises EInOutError when result is not 0.
inline void CheckIoResult(int result) {
    if (result != 0) throw EInOutError(result);
}

}  // namespace pointwright
