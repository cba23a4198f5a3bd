// The extension and folder rules on arbitrary paths in both styles. The
// input's first byte chooses the style (Windows with the lead bytes of code
// page 936, Windows read byte by byte, or POSIX) and the extension put in
// (".mif", ".mid", ".tab" or none); the rest is the path. Besides not
// crashing, the results must keep what the rules promise:
// - ChangeExtension keeps a prefix of the path (the stem) and appends the
//   extension; what it drops starts with the last "." and holds no
//   separator, and when it drops nothing no "." follows the last separator.
//   Changing the extension again changes only the extension.
// - FolderPart is a prefix of the path ending at the last separator, which
//   it keeps only as a root ("\", "C:\", "\\", "C:/"); what follows it holds no
//   separator; the extension change leaves it alone.
// - ForceDirectories asks for a finite run of folders, each a prefix of the
//   next, the outermost first, ending with the folder part itself.
// "Separator" and "." mean such bytes outside a double-byte character: a
// trail byte is never one.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/memory_platform.h"
#include "platform/paths.h"

namespace pointwright::fuzz {
namespace {

constexpr std::string_view kExtensions[] = {".mif", ".mid", ".tab", ""};

// Which bytes of path begin a character, under style's lead-byte test.
std::vector<bool> CharacterStarts(std::string_view path, const platform::PathStyle &style) {
    std::vector<bool> starts(path.size(), false);
    for (std::size_t i = 0; i < path.size(); ++i) {
        starts[i] = true;
        if (style.isLeadByte && style.isLeadByte(static_cast<unsigned char>(path[i]))) ++i;
    }
    return starts;
}

bool IsSeparatorAt(std::string_view path, const std::vector<bool> &starts, std::size_t i,
                   const platform::PathStyle &style) {
    return starts[i] && style.separators.find(path[i]) != std::string_view::npos;
}

// Position of the last separator, or npos.
std::size_t LastSeparator(std::string_view path, const std::vector<bool> &starts,
                          const platform::PathStyle &style) {
    for (std::size_t i = path.size(); i-- > 0;) {
        if (IsSeparatorAt(path, starts, i, style)) return i;
    }
    return std::string_view::npos;
}

// The path ends with a lead byte whose trail byte is missing: whatever is
// appended next becomes that trail byte.
bool EndsInLoneLeadByte(std::string_view path, const platform::PathStyle &style) {
    std::size_t i = 0;
    while (i < path.size()) {
        const bool lead = style.isLeadByte && style.isLeadByte(static_cast<unsigned char>(path[i]));
        if (lead && i + 1 == path.size()) return true;
        i += lead ? 2 : 1;
    }
    return false;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

void CheckChangeExtension(std::string_view path, std::string_view ext,
                          const platform::PathStyle &style, std::string_view input) {
    const std::string result = platform::ChangeExtension(path, ext, style);
    if (result.size() < ext.size() || result.substr(result.size() - ext.size()) != ext) {
        Fail("ChangeExtension does not end with the extension", input);
    }
    const std::string_view stem = std::string_view(result).substr(0, result.size() - ext.size());
    if (!StartsWith(path, stem)) Fail("ChangeExtension does not keep a prefix", input);
    const std::vector<bool> starts = CharacterStarts(path, style);
    const std::size_t separator = LastSeparator(path, starts, style);
    const std::size_t afterSeparator = separator == std::string_view::npos ? 0 : separator + 1;
    if (stem.size() < path.size()) {
        // The dropped extension: a "." after the last separator, the last one.
        const std::size_t dot = stem.size();
        if (!starts[dot] || path[dot] != '.')
            Fail("the dropped extension does not start with a .", input);
        if (dot < afterSeparator)
            Fail("the dropped extension reaches before the last separator", input);
        for (std::size_t i = dot + 1; i < path.size(); ++i) {
            if (starts[i] && path[i] == '.') Fail("a later . than the one dropped", input);
        }
    } else {
        for (std::size_t i = afterSeparator; i < path.size(); ++i) {
            if (starts[i] && path[i] == '.')
                Fail("an extension after the last separator kept", input);
        }
    }
    // The .mid and .tab names come from the .mif name: changing again must
    // replace exactly the extension just put in. A lone lead byte at the
    // end takes the extension's "." as its trail byte, so there the rule
    // holds for the text, not for the characters.
    if (!ext.empty() && ext.front() == '.' && !EndsInLoneLeadByte(stem, style)) {
        const std::string again = platform::ChangeExtension(result, ".mid", style);
        if (again != std::string(stem) + ".mid")
            Fail("a second change is not beside the first", input);
    }
    if (platform::FolderPart(result, style) != platform::FolderPart(path, style)) {
        Fail("changing the extension moved the folder", input);
    }
}

void CheckFolderPart(std::string_view path, const platform::PathStyle &style,
                     std::string_view input) {
    const std::string folder = platform::FolderPart(path, style);
    if (!StartsWith(path, folder)) Fail("FolderPart is not a prefix", input);
    const std::vector<bool> starts = CharacterStarts(path, style);
    const std::size_t separator = LastSeparator(path, starts, style);
    if (separator == std::string_view::npos) {
        if (!folder.empty()) Fail("a folder part without a separator", input);
        return;
    }
    // The separator itself stays only where it is the root's: the first
    // byte, or right after another separator ("C:\", "\\").
    const bool root = separator == 0 || IsSeparatorAt(path, starts, separator - 1, style);
    const bool dropped =
        style.folderSeparators.find(path[separator]) != std::string_view::npos && !root;
    if (folder.size() != separator + (dropped ? 0 : 1)) {
        Fail("FolderPart does not end at the last separator", input);
    }
    for (std::size_t i = separator + 1; i < path.size(); ++i) {
        if (IsSeparatorAt(path, starts, i, style)) Fail("a separator after the folder part", input);
    }
}

void CheckForceDirectories(std::string_view path, const platform::PathStyle &style,
                           std::string_view input) {
    static MemoryPlatform os(style);
    os.Reset();
    os.SetPathStyle(style);
    os.foldersExist = false;
    const std::string folder = platform::FolderPart(path, style);
    platform::ForceDirectories(folder, os);
    if (folder.empty()) {
        if (!os.created.empty()) Fail("a folder created for an empty folder part", input);
        return;
    }
    if (os.created.empty() || os.created.back() != folder)
        Fail("the folder itself not created", input);
    if (os.created.size() > folder.size()) Fail("more folders created than bytes", input);
    for (std::size_t i = 1; i < os.created.size(); ++i) {
        const std::string &outer = os.created[i - 1];
        const std::string &inner = os.created[i];
        if (outer.size() >= inner.size() || !StartsWith(inner, outer)) {
            Fail("folders not created outermost first", input);
        }
    }
}

}  // namespace
}  // namespace pointwright::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace pointwright;
    if (size == 0) return 0;
    static const platform::PathStyle styles[] = {
        platform::PathStyle::Windows(&platform::IsCp936LeadByte),
        platform::PathStyle::Windows(nullptr),
        platform::PathStyle::Posix(),
    };
    const platform::PathStyle &style = styles[(data[0] & 0x0F) % 3];
    const std::string_view ext = fuzz::kExtensions[(data[0] >> 4) % 4];
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::string_view path = input.substr(1);
    fuzz::CheckChangeExtension(path, ext, style, input);
    fuzz::CheckFolderPart(path, style, input);
    // Folders are made from C strings: the path as the C interface passes
    // it ends at its first NUL.
    fuzz::CheckForceDirectories(path.substr(0, path.find('\0')), style, input);
    return 0;
}
