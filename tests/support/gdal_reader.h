// Reads a MapInfo interchange pair (.mif) or table (.tab) back through
// GDAL, so that tests compare what was written with what GDAL sees.
//
// Text comes back as the bytes the file holds, or as GDAL's UTF-8. GDAL
// hands text over in UTF-8 when the file declares a charset it knows; for
// the file's bytes the reader converts names and values back to the
// declared charset, which gives them for any valid text of it (GDAL drops
// bytes it cannot decode, so those are missing). Files declaring Neutral,
// or no charset, are not recoded by GDAL.
//
// Two things GDAL reads from a .mif differently from what it holds, which
// the reader puts right: column names are taken from the .mif's Columns
// section (for the file's bytes) (GDAL cuts them to 31 bytes and renames the ones that then
// collide), and the blank after each delimiter (values are separated by
// ", ") is not part of the value (GDAL keeps it, " 3" for "12.5, 3").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pointwright::testing {

struct GdalField {
    std::string name;
    int width = 0;
    // OGR's name of the field's type: "String", "Integer", "Real", "Date".
    std::string type;
};

struct GdalRecord {
    // Whether the geometry is a point. GDAL reads "Point NAN 2" as an empty
    // point; x and y still hold what it parsed (NaN, 2).
    bool hasPoint = false;
    double x = 0;
    double y = 0;
    // The OGR style string, e.g.
    // SYMBOL(a:45,c:#ff0000,s:8pt,id:"mapinfo-sym-39,ogr-sym-4").
    std::string style;
    // From the style's SYMBOL part: colour as 0xRRGGBB, MapInfo symbol
    // number ("mapinfo-sym-N", -1 without one) and size in points.
    std::uint32_t symbolColor = 0;
    int symbolShape = -1;
    double symbolSize = 0;
    // One per field; an unset (null) value is "".
    std::vector<std::string> values;
};

struct GdalLayer {
    // Whether GDAL opened the file as a MapInfo layer.
    bool opened = false;
    // GDAL's first error message while opening or reading; empty when none.
    // Records read before a reading error are kept.
    std::string error;
    // The charset the file's header declares, without quotes ("" if none).
    std::string charset;
    std::vector<GdalField> fields;
    std::vector<GdalRecord> records;
    // GDAL's coordinate system of the layer as WKT, "" when it has none.
    std::string srsWkt;
};

enum class GdalText {
    kFileBytes,  // recoded back into the declared charset
    kUtf8,       // as GDAL hands it over
};

// Never throws for a file GDAL rejects: opened is then false and error
// holds GDAL's message.
GdalLayer ReadWithGdal(const std::string &path, GdalText text = GdalText::kFileBytes);

// Whether GDAL takes two coordinate systems (WKT) for the same (IsSame).
bool SameSrs(const std::string &a, const std::string &b);

// The coordinate system GDAL gives an EPSG code, as WKT.
std::string EpsgWkt(int code);

// GDAL's own translation (ogr2ogr) of the file from into to, with the
// command line's options ("-lco", "BOUNDS=..."): "" or GDAL's error.
std::string TranslateWithGdal(const std::string &from, const std::string &to,
                              const std::vector<std::string> &options);

}  // namespace pointwright::testing
