// What the user asked for on the command line.
#pragma once

#include <string>
#include <vector>

namespace pointwright::cli {

struct ExportOptions {
    // One INPUT with OUTPUT, or any number of INPUTs with outputDir.
    std::vector<std::string> inputs;
    std::string output;
    std::string outputDir;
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
    // Through the four classic entry points: numeric fields only, each a
    // Char column.
    bool classic = false;
};

}  // namespace pointwright::cli
