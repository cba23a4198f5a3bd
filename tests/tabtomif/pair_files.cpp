#include "tests/tabtomif/pair_files.h"

#include <atomic>
#include <random>
#include <stdexcept>
#include <system_error>

#include "tabtomif/convert.h"

namespace pointwright::tabtomif::test {

std::string MifText(const Pair &pair) {
    std::string mif = "Version 300\r\nCharset \"" + pair.charset +
                      "\"\r\nDelimiter \",\"\r\nCoordSys " + pair.coordSys + "\r\n" +
                      pair.headerLines + "\r\n";
    mif += "Columns " + std::to_string(pair.columns.size()) + "\r\n";
    for (const PairColumn &column : pair.columns)
        mif += "  " + column.name + " Char(" + std::to_string(column.width) + ")\r\n";
    mif += "\r\nData\r\n";
    for (const PairPoint &point : pair.points)
        mif += "Point " + point.x + " " + point.y + " \r\n  Symbol (39, " +
               std::to_string(point.color) + ", 8)\r\n";
    return mif;
}

void WritePair(const std::string &mifPath, const Pair &pair) {
    std::string mid;
    for (const PairPoint &point : pair.points) {
        for (std::size_t i = 0; i < point.values.size(); ++i)
            mid += (i ? ", " : "") + point.values[i];
        mid += "\r\n";
    }
    WriteFileBytes(mifPath, MifText(pair));
    WriteFileBytes(mifPath.substr(0, mifPath.size() - 4) + ".mid", mid);
}

Pair PairWithColors(int points, int colors) {
    Pair pair;
    pair.columns = {{"N"}};
    // Every point gets its own position: i = 250 gives 150.5 and 32.25. colors must not be 0, as
    // it is a divisor.
    for (int i = 0; i < points; ++i)
        pair.points.push_back({std::to_string(100 + i % 100) + ".5",
                               std::to_string(30 + i / 100) + ".25",
                               static_cast<std::uint32_t>(i % colors),
                               {std::to_string(i)}});
    return pair;
}

std::map<std::string, std::string> Snapshot(const std::filesystem::path &folder) {
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = std::filesystem::relative(entry.path(), folder).string();
        // Folders get a marker instead of contents, so an empty folder shows up too.
        files[name] = entry.is_regular_file() ? ReadFileBytes(entry.path().string())
                                              : std::string("<folder>");
    }
    return files;
}

Failure ConvertFiles(const std::string &mifPath, const std::string &tabPath) {
    return ConvertPair(NativePlatform(), mifPath.c_str(), tabPath.c_str());
}

ScratchFolder::ScratchFolder() {
    // In memory where the system has such a file system (under Wine, drive
    // Z: is the Unix root), so that the disk does not set the pace.
#ifdef _WIN32
    const std::filesystem::path memory = "Z:\\dev\\shm";
#else
    const std::filesystem::path memory = "/dev/shm";
#endif
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::is_directory(memory, error)
                                             ? memory
                                             : std::filesystem::temp_directory_path();
    // The counter separates folders within one process, the random seed those of processes running
    // side by side.
    static std::atomic<unsigned> counter{0};
    const unsigned seed = std::random_device{}();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            parent / ("tabtomif-test-" + std::to_string(seed) + "-" + std::to_string(++counter));
        // Returns false without an error when the name exists, so the loop simply tries the next
        // number.
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder in " + parent.string());
}

ScratchFolder::~ScratchFolder() {
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace pointwright::tabtomif::test
