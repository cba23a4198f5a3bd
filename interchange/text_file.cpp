#include "interchange/text_file.h"

#include <algorithm>
#include <cstring>

namespace pointwright::interchange {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
}  // namespace

int TextFile::Create(platform::Platform &os, const char *path, platform::NameCoding coding) {
    os_ = &os;
    used_ = 0;
    platform::FileHandle handle;
    const int error = os.CreateFile(coding, path, &handle);
    if (error != 0) return error;
    handle_ = handle;
    open_ = true;
    if (buffer_.size() < kBufferSize) buffer_.resize(kBufferSize);
    return 0;
}

char *TextFile::Reserve(std::size_t size, int *error) {
    *error = 0;
    if (!IsOpen()) {
        *error = platform::kFileNotOpen;
        return nullptr;
    }
    if (buffer_.size() - used_ < size) {
        *error = Flush();
        if (*error != 0) return nullptr;
        // A line longer than the buffer grows it once; later lines of the
        // same length then need no allocation.
        if (buffer_.size() - used_ < size) buffer_.resize(used_ + size);
    }
    return buffer_.data() + used_;
}

int TextFile::WriteLine(std::string_view text) {
    int error;
    char *out = Reserve(text.size() + 2, &error);
    if (!out) return error;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\r';
    out[text.size() + 1] = '\n';
    Commit(text.size() + 2);
    return 0;
}

bool TextFile::Rewind(Mark mark) {
    if (mark.flushes != flushes_ || mark.used > used_) return false;
    used_ = mark.used;
    return true;
}

int TextFile::Flush() {
    ++flushes_;
    std::size_t done = 0;
    int error = 0;
    // The OS may take fewer bytes than asked without reporting an error.
    while (done < used_) {
        std::size_t written = 0;
        error = os_->WriteFile(handle_, buffer_.data() + done, used_ - done, &written);
        done += std::min(written, used_ - done);
        // A write that takes nothing and reports no error would be repeated
        // forever; taking nothing is what a full disk does.
        if (error == 0 && written == 0) error = platform::kDiskFull;
        if (error != 0) break;
    }
    if (done > 0) {
        std::memmove(buffer_.data(), buffer_.data() + done, used_ - done);
        used_ -= done;
    }
    return error;
}

int TextFile::Close() {
    if (!IsOpen()) return platform::kFileNotOpen;
    const int flushError = Flush();
    const int closeError = os_->CloseFile(handle_);
    handle_ = platform::kNoFile;
    open_ = false;
    used_ = 0;
    return flushError != 0 ? flushError : closeError;
}

}  // namespace pointwright::interchange
