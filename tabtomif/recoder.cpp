#include "tabtomif/recoder.h"

#include <cerrno>

namespace pointwright::tabtomif {

Recoder::Recoder(const std::string &encoding) : identity_(encoding.empty()) {
    if (!identity_) converter_ = iconv_open(encoding.c_str(), "UTF-8");
}

Recoder::~Recoder() {
    if (converter_ != kNone) iconv_close(converter_);
}

bool Recoder::Keeps(std::string_view text) const {
    if (identity_) return true;
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string Recoder::Recode(std::string_view text) {
    if (Keeps(text)) return std::string(text);
    // Back to the initial state, in case a previous value ended inside a
    // sequence.
    iconv(converter_, nullptr, nullptr, nullptr, nullptr);
    // A character of a double-byte encoding never takes more bytes than
    // its UTF-8 form; the margin covers shift sequences.
    std::string out(text.size() * 2 + 16, '\0');
    char *in = const_cast<char *>(text.data());
    std::size_t inLeft = text.size();
    char *to = out.data();
    std::size_t toLeft = out.size();
    while (inLeft > 0) {
        if (iconv(converter_, &in, &inLeft, &to, &toLeft) != static_cast<std::size_t>(-1)) break;
        if (errno == EILSEQ) {
            ++in;  // a byte that does not recode is dropped, as GDAL does
            --inLeft;
        } else if (errno == E2BIG) {
            const std::size_t used = out.size() - toLeft;
            out.resize(out.size() * 2);
            to = out.data() + used;
            toLeft = out.size() - used;
        } else {
            break;  // an incomplete sequence at the end
        }
    }
    out.resize(out.size() - toLeft);
    return out;
}

}  // namespace pointwright::tabtomif
