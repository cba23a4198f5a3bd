/*
 * Puts each message into one string, behind the program name, the calling thread's label if it has
 * one and the kind, and hands it to stdio in one call. The label is thread-local, so a thread sets
 * its own before it prints; results go to standard output without the program name.
 */
#include "cli/report.h"

#include <cstdio>

namespace pointwright::cli {
namespace {

thread_local std::string label;

void Print(std::FILE *stream, const char *kind, const std::string &message) {
    // One call per line: stdio locks the stream for it.
    const std::string line =
        std::string("pointwright: ") + (label.empty() ? "" : label + ": ") + kind + message + "\n";
    std::fputs(line.c_str(), stream);
}

}  // namespace

void SetReportLabel(std::string text) { label = std::move(text); }

const std::string &ReportLabel() { return label; }

void Warn(const std::string &message) { Print(stderr, "warning: ", message); }

void Note(const std::string &message) { Print(stderr, "note: ", message); }

void ReportError(const std::string &message) { Print(stderr, "error: ", message); }

void ReportResult(const std::string &message) {
    const std::string line = (label.empty() ? "" : label + ": ") + message + "\n";
    std::fputs(line.c_str(), stdout);
}

}  // namespace pointwright::cli
