// Names and text values reach the library as bytes in the export's charset,
// the one the pair and the table declare; GDAL hands them over in UTF-8.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mapinfo/charsets.h"

namespace pointwright::cli {

struct EncodedText {
    std::string bytes;
    // Characters the charset cannot hold (and bytes that are not UTF-8),
    // each written as "_"; empty when the text converted whole.
    std::string lost;
};

// "code page 1252 (WindowsLatin1)", or the name alone for a charset that
// has no code page, for messages.
std::string Describe(const mapinfo::Charset &charset);

// One converter from UTF-8 to a charset, kept open for every value of a
// layer (opening one costs more than converting a short text). One thread
// at a time. A charset that recodes nothing (Neutral, LICS, LMBCS) takes
// the UTF-8 bytes as they are.
class TextEncoder {
public:
    // Throws std::runtime_error when the C library has no converter for the
    // charset.
    explicit TextEncoder(const mapinfo::Charset &charset);
    ~TextEncoder();
    TextEncoder(const TextEncoder &) = delete;
    TextEncoder &operator=(const TextEncoder &) = delete;

    const mapinfo::Charset &Charset() const { return charset_; }

    // Replaces out's contents with utf8 in the charset.
    void Convert(std::string_view utf8, EncodedText &out);
    EncodedText Convert(std::string_view utf8);
    // Bytes in the charset back in UTF-8, for messages; a byte sequence with
    // no form in UTF-8 is "?".
    std::string ToUtf8(std::string_view bytes);

private:
    const mapinfo::Charset &charset_;
    iconv_t cd_;
    // Back from the charset to UTF-8: a character counts as held only when
    // its bytes read back as itself, since the C library's converters map
    // some characters onto look-alikes without an error (code page 932:
    // "¥" onto "\\", "〜" onto "～").
    iconv_t back_;
    std::string encoded_, decoded_;
};

// The distinct characters beyond ASCII of every text a layer holds, so that
// a run that lost some can name a charset that would have kept them all.
class CharacterSet {
public:
    void Add(std::string_view utf8);
    bool Empty() const { return seen_.empty(); }
    // Each character in UTF-8, in the order first met.
    const std::vector<std::string> &Characters() const { return seen_; }

private:
    std::vector<bool> met_;
    std::vector<std::string> seen_;
};

// A charset that holds every character of characters: the Windows code
// pages first, then the others in table order; none that passes bytes
// unchanged. Null when none holds them all.
const mapinfo::Charset *CharsetKeeping(const CharacterSet &characters);

}  // namespace pointwright::cli
