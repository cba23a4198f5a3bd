// Names and text values reach the library in code page 936, the charset the
// pair declares; GDAL hands them over in UTF-8.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace pointwright::cli {

struct Cp936Text {
    std::string bytes;
    // Characters 936 cannot hold (and bytes that are not UTF-8), each
    // written as "_"; empty when the text converted whole.
    std::string lost;
};

// One converter from UTF-8 to code page 936, kept open for every value of
// a layer (opening one costs more than converting a short text). One
// thread at a time.
class Cp936Encoder {
public:
    // Throws std::runtime_error when the C library has no converter for 936.
    Cp936Encoder();
    ~Cp936Encoder();
    Cp936Encoder(const Cp936Encoder &) = delete;
    Cp936Encoder &operator=(const Cp936Encoder &) = delete;

    // Replaces out's contents with utf8 in code page 936.
    void Convert(std::string_view utf8, Cp936Text &out);

private:
    iconv_t cd_;
};

Cp936Text Utf8ToCp936(std::string_view utf8);

}  // namespace pointwright::cli
