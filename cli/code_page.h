// Column names reach the library in code page 936, the charset the pair
// declares; GDAL hands them over in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace pointwright::cli {

struct Cp936Text {
    std::string bytes;
    // Characters 936 cannot hold (and bytes that are not UTF-8), each
    // written as "_"; empty when the text converted whole.
    std::string lost;
};

// Throws std::runtime_error when the C library has no converter for 936.
Cp936Text Utf8ToCp936(std::string_view utf8);

}  // namespace pointwright::cli
