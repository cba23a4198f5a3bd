#include "cli/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace pointwright::cli {
namespace {

struct IconvCloser {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using Iconv = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

Iconv OpenConverter() {
    for (const char *name : {"CP936", "GBK"}) {
        iconv_t cd = iconv_open(name, "UTF-8");
        if (cd != reinterpret_cast<iconv_t>(-1)) return Iconv(cd);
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

Cp936Text Utf8ToCp936(std::string_view utf8) {
    const Iconv cd = OpenConverter();
    Cp936Text result;
    // A 936 character never takes more bytes than its UTF-8 form.
    std::string out(utf8.size() + 1, '\0');
    char *in = const_cast<char *>(utf8.data());
    std::size_t inLeft = utf8.size();
    while (inLeft > 0) {
        char *to = out.data();
        std::size_t outLeft = out.size();
        const std::size_t done = iconv(cd.get(), &in, &inLeft, &to, &outLeft);
        result.bytes.append(out.data(), to);
        if (done != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL: no 936 form, or not UTF-8.
        const std::size_t skip = std::min(SequenceLength(static_cast<unsigned char>(*in)), inLeft);
        result.lost.append(in, skip);
        result.bytes.push_back('_');
        in += skip;
        inLeft -= skip;
    }
    return result;
}

}  // namespace pointwright::cli
