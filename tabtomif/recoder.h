// Recodes the values GDAL reads from a pair (UTF-8) back into the pair's
// own encoding for the table.
//
// GDAL's table writer can do this itself, but it opens a new iconv
// converter and clears a 32 KiB buffer for every value it writes, a sixth
// of the whole conversion's time. One converter serves the whole table
// here, and ASCII text, which every encoding the converter knows keeps as
// it is, is not touched at all. Bytes that do not recode are dropped, as
// GDAL drops them.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace pointwright::tabtomif {

class Recoder {
public:
    // To encoding, an iconv name; "" keeps UTF-8.
    explicit Recoder(const std::string &encoding);
    ~Recoder();
    Recoder(const Recoder &) = delete;
    Recoder &operator=(const Recoder &) = delete;

    // Whether iconv knows the encoding.
    bool Ready() const { return identity_ || converter_ != kNone; }

    // Whether text comes out as it goes in.
    bool Keeps(std::string_view text) const;

    // text in the encoding.
    std::string Recode(std::string_view text);

private:
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

    bool identity_;
    iconv_t converter_ = kNone;
};

}  // namespace pointwright::tabtomif
