// GDAL's own messages during a run. Warnings reach standard error as the
// program's warnings; a failure is kept for the error that reports it, so
// that the user reads one message per problem.
#pragma once

#include <string>

namespace pointwright::cli {

void RouteGdalMessages();
// GDAL's last failure message in the calling thread since its previous
// call, "" when none.
std::string TakeGdalFailure();

// While one lives, GDAL's warnings in the calling thread are dropped and
// its failures kept as ever: for a second opening of an input, whose
// warnings (an open option the driver does not take) the first gave.
class QuietGdalWarnings {
public:
    QuietGdalWarnings();
    ~QuietGdalWarnings();
    QuietGdalWarnings(const QuietGdalWarnings &) = delete;
    QuietGdalWarnings &operator=(const QuietGdalWarnings &) = delete;
};

}  // namespace pointwright::cli
