// Building a table beside its final place and moving it in whole.
//
// A table is several files. The converter writes them into a hidden
// folder of its own in the target's folder (so that the moves stay on one
// file system), puts each on the disk, and only then moves them in: the
// target holds either the complete new table or what it held before.
#pragma once

#include <string>
#include <vector>

#include "tabtomif/file_system.h"

namespace pointwright::tabtomif {

// Where a table goes: prefix + stem + ".tab".
struct TablePath {
    std::string prefix;    // the folder with its separator; "" for the current folder
    std::string fileName;  // "stem.tab"
    std::string stem;

    // Fails unless path names a file ending in ".tab" (any case).
    static bool Parse(const std::string &path, const Files &files, TablePath &out);
    // The folder itself, for calls that take one.
    std::string Folder() const;
    // Fails when a folder stands at a name of the table's files: moved
    // aside as an older table's file, it would end up hidden in the
    // staging folder with whatever it holds.
    void RefuseFolders(const Files &files) const;
};

// The path separator a converter joins names with.
inline constexpr char kSeparator = kWindowsPaths ? '\\' : '/';

class StagingFolder {
public:
    // Creates the folder; fails with the system's code when it cannot.
    StagingFolder(const Files &files, const TablePath &target);
    // Removes the folder and everything made in it.
    ~StagingFolder();
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    // The path of a new file of the table (stem + extension) in the folder;
    // the file is removed with the folder unless moved into place.
    std::string NewFile(const std::string &extension);

    // Moves the table's files into place, the .tab last, replacing the
    // older table's files (.tab, .dat, .map, .id and .ind, in either case),
    // which are moved aside first so that companions the new table lacks do
    // not survive beside it; they are moved back if any move fails.
    void MoveIntoPlace();

private:
    int Remove(const std::string &path) { return files_.os.DeleteFile(files_.names, path.c_str()); }
    int Move(const std::string &from, const std::string &to) {
        return files_.os.Rename(files_.names, from.c_str(), to.c_str());
    }

    Files files_;
    const TablePath &target_;
    std::string path_;
    std::vector<std::string> made_;    // names in the folder
    std::string aside_;                // the older table's files, moved here
    std::vector<std::string> setAside_;
    bool placed_ = false;
};

}  // namespace pointwright::tabtomif
