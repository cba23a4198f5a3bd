// UTF-16 file names to UTF-8 and back, for the wide entry points of the
// library and the converter: inside, a wide name travels as UTF-8, which
// every path rule reads byte by byte (no UTF-8 byte of a multi-byte
// character is ASCII, so separators and dots are found as in UTF-16), and
// which is what Linux opens. Plain code of our own, the same in both
// builds; no locale or system table is involved.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pointwright::unicode {

// The NUL-terminated UTF-16 text as UTF-8; false when it holds a surrogate
// that is not half of a pair, and then utf8 is left unspecified.
template <typename Unit>
bool Utf16ToUtf8(const Unit *utf16, std::string &utf8) {
    static_assert(sizeof(Unit) == 2, "UTF-16 code units are 16 bits");
    utf8.clear();
    for (const Unit *in = utf16; *in != 0; ++in) {
        char32_t code = static_cast<char16_t>(*in);
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            const char32_t low = static_cast<char16_t>(in[1]);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            ++in;
        }
        if (code < 0x80) {
            utf8.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            utf8.push_back(static_cast<char>(0xC0 | code >> 6));
            utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            utf8.push_back(static_cast<char>(0xE0 | code >> 12));
            utf8.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            utf8.push_back(static_cast<char>(0xF0 | code >> 18));
            utf8.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return true;
}

// UTF-8 that Utf16ToUtf8 made, back to UTF-16. Only ever given such text,
// so it reads the lead byte's length and trusts the continuation bytes.
inline std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string utf16;
    utf16.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += length;
        if (code < 0x10000) {
            utf16.push_back(static_cast<char16_t>(code));
        } else {
            code -= 0x10000;
            utf16.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            utf16.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        }
    }
    return utf16;
}

}  // namespace pointwright::unicode
