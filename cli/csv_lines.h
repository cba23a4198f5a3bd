// A CSV's lines after its header, split into fields as GDAL's CSV
// tokenizer splits them, for a first pass that reads no features.
#pragma once

#include <cpl_string.h>
#include <cpl_vsi.h>

#include <string_view>
#include <vector>

namespace pointwright::cli {

// A line without a quote is its fields between the separators (GDAL's own
// tokenizer does no more with such a line), read from large blocks with
// no copy. Any other line (a quote, which may open a value that runs over
// lines; a NUL byte; a byte-order mark, which GDAL drops) is read again
// from its start by GDAL's tokenizer. A blank line gives no fields, as it
// gives GDAL's reader no feature; any run of line ends is one break.
class CsvLines {
public:
    // file is positioned after the header, and stays open for the
    // reader's life; separator is one character.
    CsvLines(VSILFILE *file, char separator);

    // The next line's fields, valid until the next call; false after the
    // last line, and after a failure, which goes to GDAL's error handler.
    bool Next(std::vector<std::string_view> &fields);

private:
    // Reads on from the file; false at its end.
    bool Fill();
    bool Seek(vsi_l_offset offset);

    VSILFILE *file_;
    char separator_;
    char separators_[2];
    std::vector<char> block_;
    // The unread bytes of block_, and the file's offset of block_[0].
    std::size_t begin_ = 0, end_ = 0;
    vsi_l_offset offset_ = 0;
    bool atEnd_ = false;
    // GDAL's tokenizer moved the file: it is not at offset_ + end_.
    bool moved_ = false;
    CPLStringList tokens_;
};

}  // namespace pointwright::cli
