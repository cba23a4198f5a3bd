// What every benchmark program needs around its ways: a private folder for
// the run, the library beside the program, the machine's name and medians.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pointwright::bench {

bool IsTmpfs(const std::string &folder);

// A private folder for the run, under base or else in memory where the
// machine has a tmpfs, so that the disk's speed does not hide the CPU's
// cost; removed with its contents at the end.
class WorkFolder {
public:
    WorkFolder(std::string base, const std::string &prefix);
    ~WorkFolder();
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    const std::string &Path() const { return path_; }
    std::string File(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The library named file beside the running program, as a host installs it.
std::string LibraryBesideProgram(const std::string &file);

std::string CpuModel();

double Median(std::vector<double> values);

// A whole number as an option gives it, digits with "_" or "," between
// groups (1_000_000, 1,000,000); nothing when text is not one.
std::optional<std::uint64_t> ParseWholeNumber(std::string_view text);

}  // namespace pointwright::bench
