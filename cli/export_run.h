// One run of "pointwright export": the layer read with GDAL, handed point
// by point to the library through its public header, and the summary.
#pragma once

#include "cli/options.h"

namespace pointwright::cli {

// Prints warnings, errors and progress on standard error and the summary
// on standard output; returns the exit status (see failure.h).
int RunExport(const ExportOptions &options);

}  // namespace pointwright::cli
