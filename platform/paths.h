// Path rules shared by the export steps: changing an extension, taking the
// folder part and creating missing folders. They are plain string rules,
// parameterised by a PathStyle so that the rules of either platform can run
// (and be tested) anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pointwright::platform {

class Platform;
enum class NameCoding : std::uint8_t;

struct PathStyle {
    // Bytes that end a folder name ("\\/:" on Windows, "/" elsewhere).
    std::string_view separators;
    // Those that end a folder name rather than a drive ("\\/" on Windows):
    // dropped when the folder part is taken, unless they end a root.
    std::string_view folderSeparators;
    // Lead byte of a double-byte character; its trail byte is never a
    // separator or a dot. Null when paths are read byte by byte.
    bool (*isLeadByte)(unsigned char);

    static PathStyle Windows(bool (*isLeadByte)(unsigned char));
    static PathStyle Posix();
};

// Lead bytes of code page 936 (GBK): 0x81 to 0xFE.
bool IsCp936LeadByte(unsigned char byte);

// Replaces the extension (everything from the last "." after the last
// separator) by ext, or appends ext when there is none.
std::string ChangeExtension(std::string_view path, std::string_view ext, const PathStyle &style);

// Everything up to the last separator; the trailing folder separator is
// kept only when it is the first byte or follows another separator.
// "C:\data\wells.txt" gives "C:\data", "C:\wells.txt" gives "C:\",
// "wells.txt" gives "".
std::string FolderPart(std::string_view path, const PathStyle &style);

// Creates folder with every missing parent; results are not reported (a
// failure shows when a file is created inside it). The folder's name is
// read in the coding given.
void ForceDirectories(std::string_view folder, Platform &os);
void ForceDirectories(std::string_view folder, Platform &os, NameCoding coding);

}  // namespace pointwright::platform
