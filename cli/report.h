// What the program says on standard error and standard output. With several
// inputs exported at once each line names its input, so that lines from
// different threads read apart; each line is written whole, in one call.
#pragma once

#include <string>

namespace pointwright::cli {

// Names the input the calling thread works on in every line it prints
// from now on; "" (the default) for a run with one input.
void SetReportLabel(std::string label);
const std::string &ReportLabel();

void Warn(const std::string &message);
// What the run chose where no warning is due, for the record.
void Note(const std::string &message);
void ReportError(const std::string &message);
// A line on standard output.
void ReportResult(const std::string &message);

}  // namespace pointwright::cli
