// What every benchmark program needs around its ways: a private folder for
// the run, the library beside the program, the machine's name and medians.
#pragma once

#include <string>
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

}  // namespace pointwright::bench
