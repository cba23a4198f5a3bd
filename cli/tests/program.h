// The pointwright program run as a user runs it, for the end-to-end tests.
#pragma once

#include <string>
#include <vector>

namespace pointwright::cli::test {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program in folder with args; stderr goes to a pseudo-terminal
// when terminal is set.
Outcome RunProgram(const std::string &folder, const std::vector<std::string> &args,
                   bool terminal = false);

// An empty folder of the test output named name.
std::string Folder(const std::string &name);

}  // namespace pointwright::cli::test
