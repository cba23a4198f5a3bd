#include "platform/paths.h"

#include "platform/platform.h"

namespace pointwright::platform {

PathStyle PathStyle::Windows(bool (*isLeadByte)(unsigned char)) {
    // Windows takes "/" as it takes "\" in every file call: split at "\"
    // alone, "C:/data.v1/wells" would lose ".v1/wells" as its extension.
    return PathStyle{"\\/:", "\\/", isLeadByte};
}

PathStyle PathStyle::Posix() { return PathStyle{"/", "/", nullptr}; }

bool IsCp936LeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

namespace {

bool IsSeparator(char c, const PathStyle &style) {
    return style.separators.find(c) != std::string_view::npos;
}

// Positions of the last separator and of the last "." in path, skipping
// the trail byte of every double-byte character.
struct Landmarks {
    std::size_t lastSeparator = std::string_view::npos;
    std::size_t lastDot = std::string_view::npos;
    // The last separator directly follows another separator.
    bool afterSeparator = false;
};

Landmarks FindLandmarks(std::string_view path, const PathStyle &style) {
    Landmarks found;
    bool previousIsSeparator = false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (style.isLeadByte && style.isLeadByte(static_cast<unsigned char>(c))) {
            ++i;
            previousIsSeparator = false;
        } else if (IsSeparator(c, style)) {
            found.lastSeparator = i;
            found.afterSeparator = previousIsSeparator;
            previousIsSeparator = true;
        } else {
            if (c == '.') found.lastDot = i;
            previousIsSeparator = false;
        }
    }
    return found;
}

}  // namespace

std::string ChangeExtension(std::string_view path, std::string_view ext, const PathStyle &style) {
    const Landmarks found = FindLandmarks(path, style);
    std::size_t stem = path.size();
    if (found.lastDot != std::string_view::npos &&
        (found.lastSeparator == std::string_view::npos || found.lastDot > found.lastSeparator)) {
        stem = found.lastDot;
    }
    std::string result(path.substr(0, stem));
    result.append(ext);
    return result;
}

std::string FolderPart(std::string_view path, const PathStyle &style) {
    const Landmarks found = FindLandmarks(path, style);
    if (found.lastSeparator == std::string_view::npos) return {};
    std::size_t end = found.lastSeparator + 1;
    // A trailing folder separator is part of a root ("\", "C:\", "\\") and
    // stays; after a folder name it is dropped.
    if (style.folderSeparators.find(path[found.lastSeparator]) != std::string_view::npos &&
        end > 1 && !found.afterSeparator) {
        --end;
    }
    return std::string(path.substr(0, end));
}

void ForceDirectories(std::string_view folder, Platform &os) {
    ForceDirectories(folder, os, NameCoding::kAnsi);
}

void ForceDirectories(std::string_view folder, Platform &os, NameCoding coding) {
    const std::string path(folder);
    if (path.empty() || os.DirectoryExists(coding, path.c_str())) return;
    const std::string parent = FolderPart(path, os.Paths(coding));
    if (!parent.empty() && parent != path) ForceDirectories(parent, os, coding);
    os.CreateDirectory(coding, path.c_str());
}

}  // namespace pointwright::platform
