// Buffered reading and writing over the platform's files, every call checked: a
// failing call ends the conversion with its code and the file it concerned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tabtomif/file_system.h"

namespace pointwright::tabtomif {

// A buffer whose bytes are not cleared first: it is always written before
// it is read.
class Buffer {
public:
    void Allocate(std::size_t size) {
        bytes_.reset(new char[size]);
        size_ = size;
    }
    char *data() { return bytes_.get(); }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};

// Reads a text file line by line. Lines end at LF; a CR before it is not
// part of the line.
class LineReader {
public:
    // label names the file in reasons (".mif").
    LineReader(const Files &files, const std::string &path, std::string label);
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // The next line, valid until the next call; false at the end.
    bool Next(std::string_view &line);
    // 1 for the first line.
    std::uint64_t LineNumber() const { return lineNumber_; }
    const std::string &Label() const { return label_; }

    // The longest line read: a line is held whole in memory.
    static constexpr std::size_t kMaxLine = std::size_t{4} << 20;

private:
    void Fill();

    Files files_;
    std::string label_;
    FileHandle file_ = 0;
    bool open_ = false;
    bool ended_ = false;
    Buffer buffer_;
    std::size_t begin_ = 0, end_ = 0;
    std::string carried_;
    std::uint64_t lineNumber_ = 0;
};

// Writes a new file through a buffer; Finish puts it on the disk and
// closes it. A file never finished is closed by the destructor.
class FileWriter {
public:
    FileWriter(const Files &files, const std::string &path, std::string label);
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    void Write(const void *data, std::size_t size);
    void Write(std::string_view text) { Write(text.data(), text.size()); }
    // Room for size bytes (at most kBuffer) at the end of what was written,
    // to be filled by the caller.
    char *Reserve(std::size_t size);
    // Writes size bytes over the file's bytes at offset, which are already
    // written or still in the buffer.
    void Patch(std::uint64_t offset, const void *data, std::size_t size);
    void Finish();
    std::uint64_t Size() const { return flushed_ + used_; }

    static constexpr std::size_t kBuffer = std::size_t{1} << 20;

private:
    void Drain();

    Files files_;
    std::string label_;
    FileHandle file_ = 0;
    bool open_ = false;
    Buffer buffer_;
    std::size_t used_ = 0;
    std::uint64_t flushed_ = 0;
};

}  // namespace pointwright::tabtomif
