/*
 * Draws a progress bar on stderr in 40 steps, adding just the steps not drawn yet, so repeated or
 * smaller counts draw nothing new. Finish and Abandon end the line and turn later calls into
 * no-ops.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <cstdio>

namespace pointwright::cli {

constexpr int kSteps = 40;

Progress::Progress(bool enabled, std::int64_t total)
    : enabled_(enabled && total > 0), total_(total) {
    if (enabled_) DrawUpTo(0);
}

void Progress::Advance(std::int64_t done) {
    if (!enabled_) return;
    if (done > total_) done = total_;
    DrawUpTo(static_cast<int>(done * kSteps / total_));
}

void Progress::Finish() {
    if (!enabled_) return;
    DrawUpTo(kSteps);
    enabled_ = false;
}

void Progress::Abandon() {
    if (!enabled_) return;
    std::fputc('\n', stderr);
    enabled_ = false;
}

void Progress::DrawUpTo(int step) {
    while (drawn_ < step) {
        ++drawn_;
        // Step 4 prints 10, step 8 prints 20, and the three steps between them print dots.
        if (drawn_ % 4 == 0) {
            std::fprintf(stderr, "%d", drawn_ * 100 / kSteps);
        } else {
            std::fputc('.', stderr);
        }
        if (drawn_ == kSteps) std::fputs(" - done.\n", stderr);
    }
    std::fflush(stderr);
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace pointwright::cli
