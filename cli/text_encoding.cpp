#include "cli/text_encoding.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace pointwright::cli {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Length of the UTF-8 sequence starting with lead, so that a character
// iconv rejects is skipped whole; a stray byte counts alone.
std::size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    return 1;
}

bool Recodes(const mapinfo::Charset &charset) { return !charset.iconvName.empty(); }

// Converts in whole through cd into out; false when a byte sequence has no
// form on the other side.
bool ConvertWhole(iconv_t cd, std::string_view in, std::string &out) {
    out.clear();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buffer[256];
    char *from = const_cast<char *>(in.data());
    std::size_t left = in.size();
    for (;;) {
        char *to = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t done = left > 0 ? iconv(cd, &from, &left, &to, &room)
                                          : iconv(cd, nullptr, nullptr, &to, &room);
        out.append(buffer, to);
        if (done == static_cast<std::size_t>(-1)) {
            if (errno != E2BIG) return false;
        } else if (left == 0 && to == buffer) {
            return true;
        }
    }
}

}  // namespace

std::string Describe(const mapinfo::Charset &charset) {
    if (charset.codePage == 0) return std::string(charset.name);
    return "code page " + std::to_string(charset.codePage) + " (" + std::string(charset.name) + ")";
}

TextEncoder::TextEncoder(const mapinfo::Charset &charset)
    : charset_(charset), cd_(kNoConverter), back_(kNoConverter) {
    if (!Recodes(charset)) return;
    const std::string name(charset.iconvName);
    cd_ = iconv_open(name.c_str(), "UTF-8");
    if (cd_ != kNoConverter) back_ = iconv_open("UTF-8", name.c_str());
    if (back_ == kNoConverter) {
        if (cd_ != kNoConverter) iconv_close(cd_);
        throw std::runtime_error("the C library cannot convert UTF-8 to " + name + ", " +
                                 Describe(charset));
    }
}

TextEncoder::~TextEncoder() {
    if (cd_ != kNoConverter) iconv_close(cd_);
    if (back_ != kNoConverter) iconv_close(back_);
}

void TextEncoder::Convert(std::string_view utf8, EncodedText &result) {
    result.lost.clear();
    // ASCII is the same in every charset the library takes, and nearly
    // every value is ASCII.
    if (cd_ == kNoConverter || IsAscii(utf8)) {
        result.bytes.assign(utf8);
        return;
    }
    if (ConvertWhole(cd_, utf8, result.bytes) && ConvertWhole(back_, result.bytes, decoded_) &&
        decoded_ == utf8) {
        return;
    }
    // Some character has no form, or none that reads back as itself: the
    // text one character at a time, each such as "_". Bytes that are not
    // UTF-8 count alone.
    result.bytes.clear();
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length =
            std::min(SequenceLength(static_cast<unsigned char>(utf8[at])), utf8.size() - at);
        const std::string_view character = utf8.substr(at, length);
        at += length;
        if (IsAscii(character)) {
            result.bytes.append(character);
        } else if (ConvertWhole(cd_, character, encoded_) &&
                   ConvertWhole(back_, encoded_, decoded_) && decoded_ == character) {
            result.bytes.append(encoded_);
        } else {
            result.lost.append(character);
            result.bytes.push_back('_');
        }
    }
}

EncodedText TextEncoder::Convert(std::string_view utf8) {
    EncodedText result;
    Convert(utf8, result);
    return result;
}

std::string TextEncoder::ToUtf8(std::string_view bytes) {
    if (back_ == kNoConverter || IsAscii(bytes)) return std::string(bytes);
    if (ConvertWhole(back_, bytes, decoded_)) return decoded_;
    std::string text;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = mapinfo::CharacterLength(charset_.rule, bytes, at);
        text += ConvertWhole(back_, bytes.substr(at, length), decoded_) ? decoded_ : "?";
        at += length;
    }
    return text;
}

void CharacterSet::Add(std::string_view utf8) {
    if (IsAscii(utf8)) return;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const std::size_t length = std::min(SequenceLength(lead), utf8.size() - at);
        if (lead >= 0x80) {
            // The code point, as the index of a bit; a stray byte is its own.
            std::uint32_t point = length == 1 ? lead : lead & (0xFF >> (length + 1));
            for (std::size_t i = 1; i < length; ++i)
                point = point << 6 | (static_cast<unsigned char>(utf8[at + i]) & 0x3F);
            if (point >= met_.size()) met_.resize(std::max<std::size_t>(point + 1, 0x3000));
            if (!met_[point]) {
                met_[point] = true;
                seen_.emplace_back(utf8.substr(at, length));
            }
        }
        at += length;
    }
}

const mapinfo::Charset *CharsetKeeping(const CharacterSet &characters) {
    std::vector<const mapinfo::Charset *> candidates;
    for (const mapinfo::Charset &charset : mapinfo::Charsets()) {
        if (Recodes(charset)) candidates.push_back(&charset);
    }
    std::stable_partition(candidates.begin(), candidates.end(),
                          [](const mapinfo::Charset *c) { return c->name.starts_with("Windows"); });
    for (const mapinfo::Charset *charset : candidates) {
        try {
            TextEncoder encoder(*charset);
            EncodedText text;
            const bool keeps =
                std::all_of(characters.Characters().begin(), characters.Characters().end(),
                            [&](const std::string &character) {
                                encoder.Convert(character, text);
                                return text.lost.empty();
                            });
            if (keeps) return charset;
        } catch (const std::runtime_error &) {
            // A charset the C library cannot convert to keeps nothing here.
        }
    }
    return nullptr;
}

}  // namespace pointwright::cli
