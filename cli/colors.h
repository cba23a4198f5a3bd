// Colours as users write them, and the layout the library takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

class OGRFeature;
class OGRStyleTable;

namespace pointwright::cli {

// A colour as 0xRRGGBB.
using Rgb = std::uint32_t;

// "#RRGGBB", "R,G,B" (each 0 to 255) or an integer 0xRRGGBB in decimal or
// with a 0x prefix; blanks around the text and the numbers are allowed.
// Nothing for any other text, including an empty one.
std::optional<Rgb> ParseColor(std::string_view text);

// The colour of the feature's OGR style: its SYMBOL's, else its PEN's.
// A style naming an entry of the layer's style table ("@name") is looked
// up there. Nothing when the feature has no style or the style no colour.
std::optional<Rgb> StyleColor(OGRFeature &feature, OGRStyleTable *table);

// The library's colour layout, 0x00BBGGRR: red in the low byte.
constexpr std::uint32_t HostColor(Rgb rgb) {
    return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
}

}  // namespace pointwright::cli
