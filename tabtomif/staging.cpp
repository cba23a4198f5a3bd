#include "tabtomif/staging.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "tabtomif/ascii.h"

namespace pointwright::tabtomif {
namespace {

constexpr const char *kCompanionExtensions[] = {"tab", "dat", "map", "id", "ind"};
constexpr const char *kAsideFolder = "old";

bool Exists(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::string Join(const std::string &folder, const std::string &name) { return folder + "/" + name; }

// Names of the entries of folder other than "." and "..", or nothing when
// it cannot be read.
bool ListFolder(const std::string &folder, std::vector<std::string> &names) {
    DIR *dir = opendir(folder.c_str());
    if (!dir) return false;
    names.clear();
    while (const dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return true;
}

// Removes folder and the files in it (and in the folders in it).
void RemoveTree(const std::string &folder) {
    std::vector<std::string> names;
    if (ListFolder(folder, names)) {
        for (const std::string &name : names) {
            const std::string path = Join(folder, name);
            struct stat info;
            if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                RemoveTree(path);
            else
                unlink(path.c_str());
        }
    }
    rmdir(folder.c_str());
}

// Whether name is stem.extension with the extension in any case.
bool IsCompanion(const std::string &name, const std::string &stem, const char *extension) {
    const std::size_t length = std::strlen(extension);
    return name.size() == stem.size() + 1 + length && name.compare(0, stem.size(), stem) == 0 &&
           name[stem.size()] == '.' &&
           EqualsAsciiNoCase(std::string_view(name).substr(stem.size() + 1), extension);
}

void MoveBack(const std::vector<std::string> &names, const std::string &from,
              const std::string &to) {
    for (const std::string &name : names)
        std::rename(Join(from, name).c_str(), Join(to, name).c_str());
}

}  // namespace

bool TablePath::Parse(const std::string &path, TablePath &out) {
    const std::size_t slash = path.rfind('/');
    out.folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    out.fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    if (out.fileName.size() <= 4) return false;
    const std::string extension = out.fileName.substr(out.fileName.size() - 4);
    if (!EqualsAsciiNoCase(extension, ".tab")) return false;
    out.stem = out.fileName.substr(0, out.fileName.size() - 4);
    return true;
}

StagingFolder::StagingFolder(const std::string &besideFolder) {
    std::string pattern = Join(besideFolder, ".tabtomif-XXXXXX");
    if (mkdtemp(pattern.data())) path_ = pattern;
}

StagingFolder::~StagingFolder() {
    if (Created()) RemoveTree(path_);
}

bool MoveTableIntoPlace(const StagingFolder &staging, const TablePath &target) {
    std::vector<std::string> newFiles;
    if (!ListFolder(staging.Path(), newFiles)) return false;
    std::size_t tab = newFiles.size();
    for (const char *extension : {"tab", "dat", "map", "id"}) {
        std::size_t found = newFiles.size();
        for (std::size_t i = 0; i < newFiles.size(); ++i)
            if (IsCompanion(newFiles[i], target.stem, extension)) found = i;
        if (found == newFiles.size()) return false;
        if (std::strcmp(extension, "tab") == 0) tab = found;
    }
    if (newFiles[tab] != target.fileName) {
        if (std::rename(Join(staging.Path(), newFiles[tab]).c_str(),
                        Join(staging.Path(), target.fileName).c_str()) != 0)
            return false;
        newFiles[tab] = target.fileName;
    }
    // The .tab last: a table is found by its .tab, which should only appear
    // with its companions.
    std::swap(newFiles[tab], newFiles.back());

    const std::string aside = Join(staging.Path(), kAsideFolder);
    if (mkdir(aside.c_str(), 0700) != 0) return false;
    std::vector<std::string> oldFiles;
    for (const char *extension : kCompanionExtensions) {
        for (const std::string &name :
             {target.stem + "." + extension, target.stem + "." + AsciiUpper(extension)}) {
            if (!Exists(Join(target.folder, name))) continue;
            if (std::rename(Join(target.folder, name).c_str(), Join(aside, name).c_str()) != 0) {
                MoveBack(oldFiles, aside, target.folder);
                return false;
            }
            oldFiles.push_back(name);
        }
    }

    std::vector<std::string> placed;
    for (const std::string &name : newFiles) {
        if (std::rename(Join(staging.Path(), name).c_str(), Join(target.folder, name).c_str()) !=
            0) {
            for (const std::string &done : placed) unlink(Join(target.folder, done).c_str());
            MoveBack(oldFiles, aside, target.folder);
            return false;
        }
        placed.push_back(name);
    }
    return true;
}

}  // namespace pointwright::tabtomif
