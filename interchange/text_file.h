// A buffered output text file over the platform's file calls. Lines are
// appended whole: a line that does not fit flushes the buffer first, so a
// failed flush leaves the line out entirely instead of half written, and
// the bytes that could not be written stay buffered for the next attempt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace pointwright::interchange {

class TextFile {
public:
    // Where a record began, to take it back while it is still buffered.
    struct Mark {
        std::uint64_t flushes;
        std::size_t used;
    };

    TextFile() = default;
    TextFile(const TextFile &) = delete;
    TextFile &operator=(const TextFile &) = delete;

    // Creates (or truncates) the file, its name read in the coding given;
    // returns the error code.
    int Create(platform::Platform &os, const char *path,
               platform::NameCoding coding = platform::NameCoding::kAnsi);

    // Makes room for size more bytes and returns where they go, or null with
    // *error set (103 when the file is not open, else the flush's error).
    char *Reserve(std::size_t size, int *error);
    // Counts size bytes written at the last Reserve's pointer.
    void Commit(std::size_t size) { used_ += size; }

    // Appends text followed by CR LF; returns the error code.
    int WriteLine(std::string_view text);

    Mark GetMark() const { return Mark{flushes_, used_}; }
    // Drops what was appended since mark; false when part of it already
    // went to the disk.
    bool Rewind(Mark mark);

    // Writes out the buffer and releases the file, even when writing fails;
    // returns the first error (103 when the file is not open).
    int Close();

    // Never opened and closed are alike: writing or closing gives 103.
    bool IsOpen() const { return open_; }

private:
    int Flush();

    platform::Platform *os_ = nullptr;
    platform::FileHandle handle_ = platform::kNoFile;
    bool open_ = false;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::uint64_t flushes_ = 0;
};

}  // namespace pointwright::interchange
