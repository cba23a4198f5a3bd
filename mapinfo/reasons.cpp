/*
 * Copies at most limit bytes, then masks that copy bytewise, so one multibyte character becomes
 * several question marks.
 */
#include "mapinfo/reasons.h"

namespace pointwright::mapinfo {

std::string Shown(std::string_view text, std::size_t limit) {
    std::string shown(text.substr(0, limit));
    for (char &c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    // Exactly limit bytes means nothing was cut.
    return "\"" + shown + (text.size() > limit ? "...\"" : "\"");
}

}  // namespace pointwright::mapinfo
