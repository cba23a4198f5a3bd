// How a conversion that cannot make its table stops: a system error code
// and a short reason the host can show, thrown to the entry point, which
// keeps them for TabToMifLastError.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace pointwright::tabtomif {

struct Failure {
    int code = 0;
    std::string reason;
};

class ConversionError : public std::exception {
public:
    explicit ConversionError(Failure failure) : failure_(std::move(failure)) {}
    const char *what() const noexcept override { return failure_.reason.c_str(); }
    const Failure &failure() const { return failure_; }

private:
    Failure failure_;
};

[[noreturn]] inline void Fail(int code, std::string reason) {
    throw ConversionError(Failure{code, std::move(reason)});
}

// "the .mid cannot be read (system error 5)": what could not be done to
// which file, and the code the system gave.
[[noreturn]] void FailFileCall(int code, const char *action, const std::string &file);

}  // namespace pointwright::tabtomif
