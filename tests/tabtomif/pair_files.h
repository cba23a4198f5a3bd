// Fixtures for the converter's tests: interchange pairs written the way the
// core writes them, scratch folders and file snapshots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tabtomif/failure.h"
#include "tests/support/files.h"

namespace pointwright::tabtomif::test {

struct PairColumn {
    std::string name;  // bytes as the .mif holds them
    int width = 23;
};

struct PairPoint {
    std::string x, y;                // number texts as the core writes them
    std::uint32_t color = 0xFF0000;  // 0xRRGGBB
    std::vector<std::string> values;
};

struct Pair {
    std::vector<PairColumn> columns;
    std::vector<PairPoint> points;
    std::string charset = "WindowsSimpChinese";
    // The clause after "CoordSys ", as the library writes the default.
    std::string coordSys = " Earth Projection 1, 0";
    // Header lines after the CoordSys line, each ending in CR LF.
    std::string headerLines;
};

// Writes mifPath and the .mid beside it (CR LF lines, ", " between values).
void WritePair(const std::string &mifPath, const Pair &pair);

// points points whose colours cycle through 0..colors-1, one symbol each.
Pair PairWithColors(int points, int colors);

// Converts through the converter's code on the real file system.
Failure ConvertFiles(const std::string &mifPath, const std::string &tabPath);

using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Every file under folder with its contents, keyed by relative path.
std::map<std::string, std::string> Snapshot(const std::filesystem::path &folder);

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::filesystem::path &Path() const { return path_; }
    // path/name as a plain byte string.
    std::string operator/(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace pointwright::tabtomif::test
