/*
 * Chooses and clears away the folder a run writes to, looks up the program's path and the CPU's
 * name under /proc, and does the small number work of reading counts and taking medians. A
 * WorkFolder makes its directory in the constructor and deletes it in the destructor, so it must
 * outlive the use of its path. The other functions keep no state between calls.
 */
#include "bench/bench_support.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace pointwright::bench {

namespace {

bool IsFolder(const char *path) {
    struct stat info;
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool IsTmpfs(const std::string &folder) {
    struct statfs info;
    return ::statfs(folder.c_str(), &info) == 0 && info.f_type == TMPFS_MAGIC;
}

WorkFolder::WorkFolder(std::string base, const std::string &prefix) {
    if (base.empty()) {
        if (IsFolder("/dev/shm") && IsTmpfs("/dev/shm")) {
            base = "/dev/shm";
        } else if (const char *tmp = std::getenv("TMPDIR"); tmp && IsFolder(tmp)) {
            base = tmp;
        } else {
            base = "/tmp";
        }
    }
    std::filesystem::create_directories(base);
    // mkdtemp replaces the six X's in place, so the string must be writable and holds the real
    // name only after the call.
    std::string pattern = base + "/" + prefix + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot create a folder in " + base + ": " + std::strerror(errno));
    }
    path_ = pattern;
}

WorkFolder::~WorkFolder() {
    // With an error code, remove_all reports a failed removal here instead of throwing out of a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string LibraryBesideProgram(const std::string &file) {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? file : (self.parent_path() / file).string();
}

std::string CpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                return line.substr(line.find_first_not_of(' ', colon + 1));
            }
        }
    }
    return "unknown CPU";
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // 3, 1, 2 gives 2; 4, 1, 2, 3 gives (2 + 3) / 2 = 2.5.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::optional<std::uint64_t> ParseWholeNumber(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c != '_' && c != ',') digits.push_back(c);
    }
    std::uint64_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first non-digit without an error, so the end pointer is what refuses
    // "12x"; the error code refuses overflow.
    if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace pointwright::bench
