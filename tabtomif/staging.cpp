#include "tabtomif/staging.h"

#include "tabtomif/ascii.h"
#include "tabtomif/failure.h"

namespace pointwright::tabtomif {
namespace {

constexpr const char *kOldExtensions[] = {"tab", "dat", "map", "id", "ind"};
// Attempts at a folder name no other conversion has taken.
constexpr int kFolderAttempts = 1000;

std::string Hex(std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value);
    return text;
}

}  // namespace

bool TablePath::Parse(const std::string &path, FileSystem &files, TablePath &out) {
    // The name starts after the last separator; a trail byte of a
    // double-byte character is never one.
    std::size_t nameStart = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(path[i]);
        if (kWindowsPaths && files.IsPathLeadByte(byte) && i + 1 < path.size()) {
            ++i;
            continue;
        }
        if (byte == '/' || (kWindowsPaths && (byte == '\\' || byte == ':'))) nameStart = i + 1;
    }
    out.prefix = path.substr(0, nameStart);
    out.fileName = path.substr(nameStart);
    if (out.fileName.size() <= 4 || !EndsWithAsciiNoCase(out.fileName, ".tab")) return false;
    out.stem = out.fileName.substr(0, out.fileName.size() - 4);
    return true;
}

std::string TablePath::Folder() const {
    if (prefix.empty()) return ".";
    const char last = prefix.back();
    // "/" and "C:\" are folders as they stand; "C:" is the current folder
    // of drive C.
    if (prefix.size() == 1 || last == ':' || prefix[prefix.size() - 2] == ':') return prefix;
    return prefix.substr(0, prefix.size() - 1);
}

void TablePath::RefuseFolders(FileSystem &files) const {
    for (const char *extension : kOldExtensions) {
        for (const std::string &name :
             {stem + "." + extension, stem + "." + AsciiUpper(extension)}) {
            if (files.IsFolder(prefix + name))
                Fail(kAccessDenied,
                     std::string("a folder stands where the table's .") + extension + " goes");
        }
    }
}

StagingFolder::StagingFolder(FileSystem &files, const TablePath &target)
    : files_(files), target_(target) {
    const std::string base = target.prefix + ".tabtomif-" + Hex(files.ProcessId()) + "-";
    for (int attempt = 1; attempt <= kFolderAttempts; ++attempt) {
        const std::string candidate = base + std::to_string(attempt);
        const int error = files_.CreateFolder(candidate);
        if (error == kNoError) {
            path_ = candidate;
            return;
        }
        if (error != kAlreadyExists && error != kFileExists)
            FailFileCall(error, "made", "folder beside the table");
    }
    FailFileCall(kAlreadyExists, "made", "folder beside the table");
}

StagingFolder::~StagingFolder() {
    // Nothing here is reported: the table is in place or the conversion has
    // already failed, and a file that stays behind stays in this folder.
    for (const std::string &name : made_) files_.RemoveFile(path_ + kSeparator + name);
    // The older table's files are removed only once the new table has
    // replaced them; any that could not be moved back stay here, with the
    // folder, rather than be lost.
    if (placed_) {
        for (const std::string &name : setAside_) files_.RemoveFile(aside_ + kSeparator + name);
        setAside_.clear();
    }
    if (!setAside_.empty()) return;
    if (!aside_.empty()) files_.RemoveFolder(aside_);
    files_.RemoveFolder(path_);
}

std::string StagingFolder::NewFile(const std::string &extension) {
    made_.push_back(extension == ".tab" ? target_.fileName : target_.stem + extension);
    return path_ + kSeparator + made_.back();
}

void StagingFolder::MoveIntoPlace() {
    aside_ = path_ + kSeparator + "old";
    if (const int error = files_.CreateFolder(aside_)) {
        aside_.clear();
        FailFileCall(error, "made", "folder for the older table");
    }
    const auto moveBack = [&] {
        std::vector<std::string> stuck;
        for (const std::string &name : setAside_)
            if (files_.Rename(aside_ + kSeparator + name, target_.prefix + name) != kNoError)
                stuck.push_back(name);
        setAside_ = std::move(stuck);
    };
    for (const char *extension : kOldExtensions) {
        for (const std::string &name : {target_.stem + "." + extension,
                                        target_.stem + "." + AsciiUpper(extension)}) {
            if (!files_.Exists(target_.prefix + name)) continue;
            if (const int error =
                    files_.Rename(target_.prefix + name, aside_ + kSeparator + name)) {
                moveBack();
                FailFileCall(error, "moved aside", "older table's " + name.substr(target_.stem.size()));
            }
            setAside_.push_back(name);
        }
    }

    // made_ holds the .tab last.
    std::vector<std::string> placed;
    const auto undo = [&] {
        for (const std::string &name : placed) {
            if (files_.Rename(target_.prefix + name, path_ + kSeparator + name) != kNoError)
                files_.RemoveFile(target_.prefix + name);
        }
        moveBack();
    };
    for (const std::string &name : made_) {
        if (const int error = files_.Rename(path_ + kSeparator + name, target_.prefix + name)) {
            undo();
            FailFileCall(error, "moved into place", "table's " + name.substr(target_.stem.size()));
        }
        placed.push_back(name);
    }
    if (const int error = files_.FlushFolder(target_.Folder())) {
        undo();
        FailFileCall(error, "flushed", "table's folder");
    }
    // The new files are no longer the folder's to remove.
    made_.clear();
    placed_ = true;
}

}  // namespace pointwright::tabtomif
