#include "cli/gdal_messages.h"

#include <cpl_error.h>

#include <cstdio>

namespace pointwright::cli {
namespace {

std::string lastFailure;

void CPL_STDCALL Route(CPLErr type, CPLErrorNum, const char *message) {
    if (!message) message = "";
    if (type == CE_Warning) {
        std::fprintf(stderr, "pointwright: warning: %s\n", message);
    } else if (type == CE_Failure || type == CE_Fatal) {
        lastFailure = message;
    }
}

}  // namespace

void RouteGdalMessages() { CPLSetErrorHandler(&Route); }

std::string TakeGdalFailure() {
    std::string failure;
    failure.swap(lastFailure);
    return failure;
}

}  // namespace pointwright::cli
