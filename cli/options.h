// What the user asked for on the command line.
#pragma once

#include <string>
#include <vector>

namespace pointwright::cli {

struct ExportOptions {
    std::string input;
    std::string output;
    std::string layer;
    std::string xColumn;
    std::string yColumn;
    std::vector<std::string> fields;
    bool fieldsGiven = false;
    std::string color;
    std::string colorField;
    std::string srs;
    bool skipNonPoints = false;
    bool removeInterchange = false;
    bool dryRun = false;
};

}  // namespace pointwright::cli
