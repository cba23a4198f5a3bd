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

// Lead byte of a double-byte character in the code page of the paths (the
// ANSI code page of Tab_To_Mif's); a UTF-8 path has none.
bool IsLeadByte(const Files &files, unsigned char byte) {
    return files.names == NameCoding::kAnsi && files.os.IsAnsiLeadByte(byte);
}

}  // namespace

bool TablePath::Parse(const std::string &path, const Files &files, TablePath &out) {
    // The name starts after the last separator; a trail byte of a
    // double-byte character is never one.
    std::size_t nameStart = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(path[i]);
        if (kWindowsPaths && IsLeadByte(files, byte) && i + 1 < path.size()) {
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

void TablePath::RefuseFolders(const Files &files) const {
    for (const char *extension : kOldExtensions) {
        for (const std::string &name :
             {stem + "." + extension, stem + "." + AsciiUpper(extension)}) {
            if (files.os.IsFolder(files.names, (prefix + name).c_str()))
                Fail(kAccessDenied,
                     std::string("a folder stands where the table's .") + extension + " goes");
        }
    }
}

StagingFolder::StagingFolder(const Files &files, const TablePath &target)
    : files_(files), target_(target) {
    const std::string base = target.prefix + ".tabtomif-" + Hex(files.os.ProcessId()) + "-";
    for (int attempt = 1; attempt <= kFolderAttempts; ++attempt) {
        const std::string candidate = base + std::to_string(attempt);
        const int error = files_.os.CreatePrivateFolder(files_.names, candidate.c_str());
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
    for (const std::string &name : made_) Remove(path_ + kSeparator + name);
    // The older table's files are removed only once the new table has
    // replaced them; any that could not be moved back stay here, with the
    // folder, rather than be lost.
    if (placed_) {
        for (const std::string &name : setAside_) Remove(aside_ + kSeparator + name);
        setAside_.clear();
    }
    if (!setAside_.empty()) return;
    if (!aside_.empty()) files_.os.RemoveFolder(files_.names, aside_.c_str());
    files_.os.RemoveFolder(files_.names, path_.c_str());
}

std::string StagingFolder::NewFile(const std::string &extension) {
    made_.push_back(extension == ".tab" ? target_.fileName : target_.stem + extension);
    return path_ + kSeparator + made_.back();
}

void StagingFolder::MoveIntoPlace() {
    aside_ = path_ + kSeparator + "old";
    if (const int error = files_.os.CreatePrivateFolder(files_.names, aside_.c_str())) {
        aside_.clear();
        FailFileCall(error, "made", "folder for the older table");
    }
    const auto moveBack = [&] {
        std::vector<std::string> stuck;
        for (const std::string &name : setAside_)
            if (Move(aside_ + kSeparator + name, target_.prefix + name) != kNoError)
                stuck.push_back(name);
        setAside_ = std::move(stuck);
    };
    for (const char *extension : kOldExtensions) {
        for (const std::string &name : {target_.stem + "." + extension,
                                        target_.stem + "." + AsciiUpper(extension)}) {
            if (!files_.os.Exists(files_.names, (target_.prefix + name).c_str())) continue;
            if (const int error = Move(target_.prefix + name, aside_ + kSeparator + name)) {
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
            if (Move(target_.prefix + name, path_ + kSeparator + name) != kNoError)
                Remove(target_.prefix + name);
        }
        moveBack();
    };
    for (const std::string &name : made_) {
        if (const int error = Move(path_ + kSeparator + name, target_.prefix + name)) {
            undo();
            FailFileCall(error, "moved into place", "table's " + name.substr(target_.stem.size()));
        }
        placed.push_back(name);
    }
    if (const int error = files_.os.FlushFolder(files_.names, target_.Folder().c_str())) {
        undo();
        FailFileCall(error, "flushed", "table's folder");
    }
    // The new files are no longer the folder's to remove.
    made_.clear();
    placed_ = true;
}

}  // namespace pointwright::tabtomif
