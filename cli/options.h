// What the user asked for on the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/typing.h"

namespace pointwright::cli {

// A rectangle in a coordinate system's units.
struct Extent {
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

// --type FIELD=KIND.
struct FieldType {
    std::string field;
    // KIND as given, for messages.
    std::string spelled;
    ColumnType type;
};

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
    // The system to reproject to and declare.
    std::string targetSrs;
    // A clause declared as given, the coordinates unchanged.
    std::string coordsys;
    std::optional<Extent> bounds;
    // A MapInfo charset name; the library's default when empty.
    std::string charset;
    // 0: the library's default (39 at 8 points).
    std::int32_t symbolShape = 0;
    std::int32_t symbolSize = 0;
    // More than 255 colours are mapped onto 255 instead of refused.
    bool reduceColors = false;
    bool skipNonPoints = false;
    bool removeInterchange = false;
    bool dryRun = false;
    // Through the four classic entry points: numeric fields only, each a
    // Char column.
    bool classic = false;
    // Each field's kind where the user chose it, in the order given.
    std::vector<FieldType> types;
    // NAME=VALUE, handed to GDAL when it opens every input.
    std::vector<std::string> openOptions;
};

}  // namespace pointwright::cli
