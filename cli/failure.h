// The two ways a run fails, with the exit status each one gives.
#pragma once

#include <stdexcept>
#include <string>

namespace pointwright::cli {

enum ExitStatus : int {
    kDone = 0,
    // The library reported an error; its code and message are printed.
    kLibraryError = 1,
    // Bad arguments or bad input.
    kBadInput = 2,
};

class Failure : public std::runtime_error {
public:
    Failure(ExitStatus status, const std::string &message)
        : std::runtime_error(message), status_(status) {}
    ExitStatus Status() const { return status_; }

private:
    ExitStatus status_;
};

inline Failure BadInput(const std::string &message) { return Failure(kBadInput, message); }

}  // namespace pointwright::cli
