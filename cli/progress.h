// Progress of a long export on standard error, drawn as GDAL's tools draw
// theirs ("0...10...20...30 ... 100 - done."), so that it reads the same
// beside ogr2ogr.
#pragma once

#include <cstdint>

namespace pointwright::cli {

class Progress {
public:
    // Draws nothing unless enabled (standard error is a terminal) and the
    // total is known.
    Progress(bool enabled, std::int64_t total);
    void Advance(std::int64_t done);
    void Finish();
    // Ends the line where the bar stopped, for the error that follows.
    void Abandon();

private:
    void DrawUpTo(int step);

    bool enabled_;
    std::int64_t total_;
    // Steps of 2.5 % drawn so far, -1 before the first.
    int drawn_ = -1;
};

// Whether standard error is a terminal.
bool StderrIsTerminal();

}  // namespace pointwright::cli
