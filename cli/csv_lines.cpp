#include "cli/csv_lines.h"

#include <cpl_csv.h>
#include <cpl_error.h>

#include <cstring>

namespace pointwright::cli {
namespace {

constexpr std::size_t kBlock = 1 << 20;

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

}  // namespace

CsvLines::CsvLines(VSILFILE *file, char separator)
    : file_(file), separator_(separator), separators_{separator, '\0'}, block_(kBlock) {
    offset_ = VSIFTellL(file_);
}

bool CsvLines::Seek(vsi_l_offset offset) {
    if (VSIFSeekL(file_, offset, SEEK_SET) == 0) return true;
    // A failure GDAL reports, as its reader would, not an early end.
    CPLError(CE_Failure, CPLE_FileIO, "cannot move to byte %llu of the file",
             static_cast<unsigned long long>(offset));
    return false;
}

bool CsvLines::Fill() {
    if (atEnd_) return false;
    // The unread part moves to the front; a line longer than the block
    // doubles it.
    std::memmove(block_.data(), block_.data() + begin_, end_ - begin_);
    offset_ += begin_;
    end_ -= begin_;
    begin_ = 0;
    if (end_ == block_.size()) block_.resize(block_.size() * 2);
    if (moved_ && !Seek(offset_ + end_)) return false;
    moved_ = false;
    const std::size_t read = VSIFReadL(block_.data() + end_, 1, block_.size() - end_, file_);
    end_ += read;
    atEnd_ = read == 0;
    return read > 0;
}

bool CsvLines::Next(std::vector<std::string_view> &fields) {
    fields.clear();
    for (;;) {
        // Where the line ends, and whether it needs GDAL's tokenizer.
        std::size_t at = begin_;
        bool plain = true;
        while (at < end_ && !IsLineEnd(block_[at])) {
            if (block_[at] == '"' || block_[at] == '\0') plain = false;
            ++at;
        }
        if (at == end_) {
            if (Fill()) continue;
            // The last line, without its end, moved to the block's front.
            at = end_;
        }
        if (begin_ == end_) return false;
        const char *const line = block_.data() + begin_;
        const std::size_t length = at - begin_;
        if (length >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0) plain = false;
        if (!plain) {
            if (!Seek(offset_ + begin_)) return false;
            tokens_.Assign(CSVReadParseLine3L(file_, 0, separators_, true, false, false, true),
                           TRUE);
            if (!tokens_.List()) return false;
            // On from where GDAL stopped: within the block, as a quoted
            // value seldom runs further, or else from the file.
            const vsi_l_offset past = VSIFTellL(file_);
            moved_ = true;
            if (past <= offset_ + end_) {
                begin_ = static_cast<std::size_t>(past - offset_);
            } else {
                offset_ = past;
                begin_ = end_ = 0;
                atEnd_ = false;
            }
            for (int i = 0; i < tokens_.size(); ++i) fields.emplace_back(tokens_[i]);
            return true;
        }
        // One line end at a time: a blank line between gives no fields.
        begin_ = at < end_ ? at + 1 : at;
        if (length == 0) return true;
        std::size_t from = 0;
        for (std::size_t i = 0; i < length; ++i) {
            if (line[i] != separator_) continue;
            fields.emplace_back(line + from, i - from);
            from = i + 1;
        }
        fields.emplace_back(line + from, length - from);
        return true;
    }
}

}  // namespace pointwright::cli
