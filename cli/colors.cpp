/*
 * Turns colour text and OGR feature styles into one packed 24-bit RGB number, or nothing when no
 * colour can be read. Text is trimmed, then its shape picks the notation, and the digits go
 * through one strict number parser that refuses partial matches. Styles are instead walked part by
 * part, with OGR reading the colour strings.
 */
#include "cli/colors.h"

#include <ogr_featurestyle.h>
#include <ogrsf_frmts.h>

#include <charconv>
#include <memory>

namespace pointwright::cli {
namespace {

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The whole text as an unsigned number in base, at most max.
std::optional<std::uint32_t> Number(std::string_view text, int base, std::uint32_t max) {
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars skips no blanks and takes no plus sign, nor a minus for an unsigned value. The
    // end check refuses trailing text, so "12a" fails although 12 was read.
    if (error != std::errc() || end != text.data() + text.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<Rgb> ParseColor(std::string_view text) {
    text = Trim(text);
    if (text.size() == 7 && text.front() == '#') return Number(text.substr(1), 16, 0xFFFFFF);
    if (const auto comma = text.find(','); comma != std::string_view::npos) {
        const auto second = text.find(',', comma + 1);
        if (second == std::string_view::npos) return std::nullopt;
        const auto r = Number(Trim(text.substr(0, comma)), 10, 255);
        const auto g = Number(Trim(text.substr(comma + 1, second - comma - 1)), 10, 255);
        // Takes everything after the second comma, so "1,2,3,4" leaves "3,4" here, which Number
        // refuses at the comma.
        const auto b = Number(Trim(text.substr(second + 1)), 10, 255);
        if (!r || !g || !b) return std::nullopt;
        // "255,128,0" gives 0xFF8000.
        return *r << 16 | *g << 8 | *b;
    }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return Number(text.substr(2), 16, 0xFFFFFF);
    }
    return Number(text, 10, 0xFFFFFF);
}

std::optional<Rgb> StyleColor(OGRFeature &feature, OGRStyleTable *table) {
    const char *style = feature.GetStyleString();
    if (!style || !*style) return std::nullopt;
    OGRStyleMgr manager(table);
    if (!manager.InitStyleString(style)) return std::nullopt;
    std::optional<Rgb> pen;
    // A symbol's colour returns at once, while the first usable pen colour is only held, since a
    // symbol may still follow it.
    for (int i = 0; i < manager.GetPartCount(); ++i) {
        const std::unique_ptr<OGRStyleTool> tool(manager.GetPart(i));
        if (!tool) continue;
        GBool isNull = TRUE;
        const char *color = nullptr;
        if (tool->GetType() == OGRSTCSymbol) {
            color = static_cast<OGRStyleSymbol &>(*tool).Color(isNull);
        } else if (tool->GetType() == OGRSTCPen && !pen) {
            color = static_cast<OGRStylePen &>(*tool).Color(isNull);
        } else {
            continue;
        }
        int r = 0, g = 0, b = 0, a = 0;
        if (isNull || !color || !tool->GetRGBFromString(color, r, g, b, a)) continue;
        const Rgb rgb = static_cast<Rgb>(r) << 16 | static_cast<Rgb>(g) << 8 | static_cast<Rgb>(b);
        if (tool->GetType() == OGRSTCSymbol) return rgb;
        pen = rgb;
    }
    return pen;
}

}  // namespace pointwright::cli
