#include "cli/code_page.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace pointwright::cli {
namespace {

iconv_t OpenConverter() {
    for (const char *name : {"CP936", "GBK"}) {
        iconv_t cd = iconv_open(name, "UTF-8");
        if (cd != reinterpret_cast<iconv_t>(-1)) return cd;
    }
    throw std::runtime_error("the C library cannot convert UTF-8 to code page 936 (CP936/GBK)");
}

// Length of the UTF-8 sequence starting with lead, so that a character
// iconv rejects is skipped whole; a stray byte counts alone.
std::size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    return 1;
}

}  // namespace

Cp936Encoder::Cp936Encoder() : cd_(OpenConverter()) {}

Cp936Encoder::~Cp936Encoder() { iconv_close(cd_); }

void Cp936Encoder::Convert(std::string_view utf8, Cp936Text &result) {
    result.lost.clear();
    // ASCII is the same in both, and nearly every value is ASCII.
    if (std::all_of(utf8.begin(), utf8.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        result.bytes.assign(utf8);
        return;
    }
    result.bytes.clear();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // A 936 character never takes more bytes than its UTF-8 form.
    char out[256];
    char *in = const_cast<char *>(utf8.data());
    std::size_t inLeft = utf8.size();
    while (inLeft > 0) {
        char *to = out;
        std::size_t outLeft = sizeof out;
        const std::size_t done = iconv(cd_, &in, &inLeft, &to, &outLeft);
        result.bytes.append(out, to);
        if (done != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL: no 936 form, or not UTF-8.
        const std::size_t skip = std::min(SequenceLength(static_cast<unsigned char>(*in)), inLeft);
        result.lost.append(in, skip);
        result.bytes.push_back('_');
        in += skip;
        inLeft -= skip;
    }
}

Cp936Text Utf8ToCp936(std::string_view utf8) {
    Cp936Encoder encoder;
    Cp936Text result;
    encoder.Convert(utf8, result);
    return result;
}

}  // namespace pointwright::cli
