/*
 * Turns the platform's block reads and writes into lines and buffered output, with a failing read
 * or write thrown as a ConversionError. Reading refills one buffer and hands out views into it, or
 * into carried_ when a line crosses from one fill to the next. Writing gathers bytes in a buffer
 * that Drain empties, at the latest in Finish. Finish has to come last, since the destructor
 * closes the file without draining what is still buffered.
 */
#include "tabtomif/files.h"

#include <cstring>

#include "tabtomif/failure.h"

namespace pointwright::tabtomif {

void FailFileCall(int code, const char *action, const std::string &file) {
    Fail(code, "the " + file + " cannot be " + action + " (system error " + std::to_string(code) +
                   ")");
}

namespace {
constexpr std::size_t kReadChunk = std::size_t{1} << 20;
}

LineReader::LineReader(const Files &files, const std::string &path, std::string label)
    : files_(files), label_(std::move(label)) {
    if (const int error = files_.os.OpenForReading(files_.names, path.c_str(), &file_))
        FailFileCall(error, "opened", label_);
    open_ = true;
    buffer_.Allocate(kReadChunk);
}

LineReader::~LineReader() {
    if (open_) files_.os.CloseFile(file_);
}

// Overwrites the buffer from its start, so Next calls it only once begin_ has reached end_.
void LineReader::Fill() {
    std::size_t got = 0;
    if (const int error = files_.os.ReadFile(file_, buffer_.data(), buffer_.size(), &got))
        FailFileCall(error, "read", label_);
    begin_ = 0;
    end_ = got;
    if (got == 0) ended_ = true;
}

bool LineReader::Next(std::string_view &line) {
    carried_.clear();
    for (;;) {
        if (begin_ == end_) {
            if (ended_) break;
            Fill();
            if (ended_) break;
        }
        const char *start = buffer_.data() + begin_;
        const char *newline = static_cast<const char *>(std::memchr(start, '\n', end_ - begin_));
        if (!newline) {
            // Without an LF in what is left, the bytes move to carried_ before the next fill
            // replaces them.
            carried_.append(start, end_ - begin_);
            begin_ = end_;
            if (carried_.size() > kMaxLine)
                Fail(kInvalidData, "line " + std::to_string(lineNumber_ + 1) + " of the " +
                                       label_ + " is longer than 4 MiB");
            continue;
        }
        const std::size_t length = static_cast<std::size_t>(newline - start);
        begin_ += length + 1;
        ++lineNumber_;
        if (carried_.empty()) {
            line = std::string_view(start, length);
        } else {
            carried_.append(start, length);
            line = carried_;
        }
        // Done after the pieces are joined, so a CR that ended one chunk goes even when its LF
        // opens the next: carried "ab\r" plus zero bytes gives "ab".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return true;
    }
    // The last line without its LF.
    if (carried_.empty()) return false;
    ++lineNumber_;
    line = carried_;
    if (line.back() == '\r') line.remove_suffix(1);
    return true;
}

FileWriter::FileWriter(const Files &files, const std::string &path, std::string label)
    : files_(files), label_(std::move(label)) {
    if (const int error = files_.os.CreateNew(files_.names, path.c_str(), &file_))
        FailFileCall(error, "created", label_);
    open_ = true;
    buffer_.Allocate(kBuffer);
}

FileWriter::~FileWriter() {
    if (open_) files_.os.CloseFile(file_);
}

void FileWriter::Drain() {
    std::size_t done = 0;
    while (done < used_) {
        std::size_t written = 0;
        if (const int error =
                files_.os.WriteFile(file_, buffer_.data() + done, used_ - done, &written))
            FailFileCall(error, "written", label_);
        // A write that takes nothing and reports success would loop for
        // ever: the disk is taken as full.
        if (written == 0) FailFileCall(kDiskFull, "written", label_);
        done += written;
    }
    flushed_ += used_;
    used_ = 0;
}

void FileWriter::Write(const void *data, std::size_t size) {
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        if (used_ == buffer_.size()) Drain();
        const std::size_t take = std::min(size, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, bytes, take);
        used_ += take;
        bytes += take;
        size -= take;
    }
}

// The bytes count as written at once, so the caller has to fill them before another call drains
// the buffer.
char *FileWriter::Reserve(std::size_t size) {
    if (buffer_.size() - used_ < size) Drain();
    char *room = buffer_.data() + used_;
    used_ += size;
    return room;
}

void FileWriter::Patch(std::uint64_t offset, const void *data, std::size_t size) {
    // flushed_ is the file offset of the buffer's first byte: with 1048576 flushed, offset 1048580
    // is index 4. The range has to lie wholly on one side of it, as the 8 header bytes Convert
    // patches at offset 0 do.
    if (offset >= flushed_) {
        std::memcpy(buffer_.data() + (offset - flushed_), data, size);
        return;
    }
    if (const int error = files_.os.WriteAt(file_, offset, static_cast<const char *>(data), size))
        FailFileCall(error, "written", label_);
}

void FileWriter::Finish() {
    Drain();
    if (const int error = files_.os.Flush(file_)) FailFileCall(error, "flushed", label_);
    // Cleared before the close, so that when the close fails and throws, the destructor does not
    // close the same handle again.
    open_ = false;
    if (const int error = files_.os.CloseFile(file_)) FailFileCall(error, "closed", label_);
}

}  // namespace pointwright::tabtomif
