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

}  // namespace pointwright::cli
