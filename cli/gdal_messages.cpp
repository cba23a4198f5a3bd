#include "cli/gdal_messages.h"

#include <cpl_error.h>

#include "cli/report.h"

namespace pointwright::cli {
namespace {

// GDAL calls the handler in the thread that met the problem, so each
// export keeps its own.
thread_local std::string lastFailure;

void CPL_STDCALL Route(CPLErr type, CPLErrorNum, const char *message) {
    if (!message) message = "";
    if (type == CE_Warning) {
        Warn(message);
    } else if (type == CE_Failure || type == CE_Fatal) {
        lastFailure = message;
    }
}

void CPL_STDCALL RouteFailures(CPLErr type, CPLErrorNum number, const char *message) {
    if (type != CE_Warning) Route(type, number, message);
}

}  // namespace

QuietGdalWarnings::QuietGdalWarnings() { CPLPushErrorHandler(&RouteFailures); }
QuietGdalWarnings::~QuietGdalWarnings() { CPLPopErrorHandler(); }

void RouteGdalMessages() { CPLSetErrorHandler(&Route); }

std::string TakeGdalFailure() {
    std::string failure;
    failure.swap(lastFailure);
    return failure;
}

}  // namespace pointwright::cli
