// Building a table beside its final place and moving it in whole.
//
// GDAL leaves a partial table behind when a translation fails, and a table
// is several files. The converter writes into a private folder in the
// target's folder (so the moves stay on one file system) and only moves
// the files in once the table is complete, so the target path holds either
// the complete new table or what it held before.
#pragma once

#include <string>
#include <vector>

namespace pointwright::tabtomif {

// Where a table goes: "folder/stem.tab".
struct TablePath {
    std::string folder;    // "." for a bare file name
    std::string fileName;  // "stem.tab"
    std::string stem;

    // Fails unless path names a file ending in ".tab" (any case).
    static bool Parse(const std::string &path, TablePath &out);
};

// A private folder beside the target; removed with whatever it holds.
class StagingFolder {
public:
    explicit StagingFolder(const std::string &besideFolder);
    ~StagingFolder();
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    bool Created() const { return !path_.empty(); }
    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

// Moves the table in staging into place as the table at target. Fails
// unless staging holds a complete table of target's stem: a .tab, .dat,
// .map and .id, in any case (GDAL 3.6 writes lower-case names even for
// "stem.TAB"; the .tab is renamed to target's name). It replaces the old
// table: its files (any of .tab, .dat, .map, .id, .ind in either
// case) are moved aside first, so that companions the new table lacks do
// not survive next to it, and moved back if any move fails. The new .tab
// goes in last.
bool MoveTableIntoPlace(const StagingFolder &staging, const TablePath &target);

}  // namespace pointwright::tabtomif
