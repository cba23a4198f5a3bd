// What the converter takes from the .mif header as raw bytes: GDAL's reader
// hands column names over recoded to UTF-8 and already cut and renamed its
// own way, so the names the table gets are read here instead.
#pragma once

#include <string>
#include <vector>

namespace pointwright::tabtomif {

struct InterchangeHeader {
    // The declared charset without quotes; empty when there is no Charset
    // line.
    std::string charset;
    // Column names as the file holds them, in column order.
    std::vector<std::string> columnNames;
};

// Reads the header of mifPath up to its Data line. Fails when the file
// cannot be read or has no complete Columns section.
bool ReadInterchangeHeader(const std::string &mifPath, InterchangeHeader &header);

}  // namespace pointwright::tabtomif
