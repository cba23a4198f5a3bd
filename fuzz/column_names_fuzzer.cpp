// Column names through the whole of Begin: the input's first byte chooses
// the code page (even: 936, with its lead bytes; odd: a single-byte one),
// the rest are the names, split at NUL bytes as the C interface passes
// them. The .mif written must hold one declaration per name that a reader
// splitting at blanks, "(" and "," takes as exactly one name and one type,
// and each name must follow the cleaning rules: never empty, no removed,
// blank, comma or control byte outside a double-byte character, and no
// double-byte character cut (a lead byte always has its trail byte in the
// name). The whole rest, NULs included, also goes through CleanFieldName
// directly.
//
// Built with POINTWRIGHT_FUZZ_GDAL (the replay program on Linux), each
// input is also written to disk through the C interface and the .mif
// opened with GDAL, which must see every column and, wherever GDAL can
// give a name back unchanged, the same names.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "export/ExportLogDataToMapInfo.h"
#include "export/Pointwright.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/memory_platform.h"
#include "pointwright.h"

#ifdef POINTWRIGHT_FUZZ_GDAL
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>

#include <cstdio>
#include <filesystem>

#include "platform/platform.h"
#endif

namespace pointwright::fuzz {
namespace {

constexpr std::string_view kRemoved = "\\/:*?\"<>|()-";
constexpr std::size_t kMaxNames = 64;

bool Removed(unsigned char byte) { return kRemoved.find(static_cast<char>(byte)) != kRemoved.npos; }
bool Blanked(unsigned char byte) { return byte <= 0x20 || byte == 0x7F || byte == ','; }
// Second bytes of the double-byte code pages Windows has (932, 936, 949,
// 950) all lie in 0x40-0xFE without 0x7F.
bool TrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

std::string ColumnFallback(std::size_t column) { return "COL" + std::to_string(column); }

std::string Message(std::string_view what, std::string_view name) {
    return std::string(what) + " in the name \"" + Escaped(name) + "\" of the input";
}

// The rules every cleaned name keeps, whatever the input.
void CheckName(std::string_view name, std::string_view raw, std::size_t column,
               bool (*lead)(unsigned char), std::string_view input) {
    if (name.empty()) Fail("empty name", input);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (lead && lead(byte)) {
            if (i + 1 >= name.size())
                Fail(Message("lead byte without its trail byte", name), input);
            if (!TrailByte(static_cast<unsigned char>(name[i + 1]))) {
                Fail(Message("lead byte followed by a byte no trail byte can be", name), input);
            }
            ++i;
        } else if (Removed(byte) || Blanked(byte)) {
            Fail(Message("removed or blank byte kept", name), input);
        }
    }
    const bool allRemoved = std::all_of(
        raw.begin(), raw.end(), [](char c) { return Removed(static_cast<unsigned char>(c)); });
    if (allRemoved) {
        if (name != ColumnFallback(column))
            Fail(Message("no COL<n> for a name left empty", name), input);
        return;
    }
    if (name.size() > raw.size()) Fail(Message("name longer than its input", name), input);
    const bool singleBytes = !lead || std::none_of(raw.begin(), raw.end(), [&](char c) {
        return lead(static_cast<unsigned char>(c));
    });
    if (singleBytes) {
        // Without double-byte characters the rule is byte by byte.
        std::string expected;
        for (const char c : raw) {
            const auto byte = static_cast<unsigned char>(c);
            if (Removed(byte)) continue;
            expected.push_back(Blanked(byte) ? '_' : c);
        }
        if (name != expected)
            Fail(Message("not the byte-by-byte cleaning " + Escaped(expected), name), input);
    }
}

std::vector<std::string_view> Lines(std::string_view text, std::string_view input) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        if (end == text.npos) Fail("the .mif does not end with CR LF", input);
        const std::string_view line = text.substr(0, end);
        if (line.find_first_of("\r\n") != line.npos) Fail("line break inside a line", input);
        lines.push_back(line);
        text.remove_prefix(end + 2);
    }
    return lines;
}

// The words of a declaration, split at blanks and control bytes as a
// reader splits it; "(", ")" and "," in the name are checked on their own,
// since readers also cut there.
std::vector<std::string_view> ReaderTokens(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && static_cast<unsigned char>(line[i]) <= 0x20) ++i;
        if (i == line.size()) break;
        std::size_t end = i;
        while (end < line.size() && static_cast<unsigned char>(line[end]) > 0x20) ++end;
        tokens.push_back(line.substr(i, end - i));
        i = end;
    }
    return tokens;
}

void CheckDeclarations(std::string_view mif, const std::vector<std::string> &raw,
                       bool (*lead)(unsigned char), std::string_view input) {
    const std::vector<std::string_view> lines = Lines(mif, input);
    const std::size_t n = raw.size();
    if (lines.size() != 8 + n)
        Fail("wrong number of .mif lines for " + std::to_string(n) + " names", input);
    if (lines[5] != "Columns " + std::to_string(n)) Fail("wrong Columns line", input);
    if (!lines[6 + n].empty() || lines[7 + n] != "Data")
        Fail("no Data line after the declarations", input);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view line = lines[6 + i];
        const std::vector<std::string_view> tokens = ReaderTokens(line);
        if (tokens.size() != 2) Fail(Message("declaration not one name and one type", line), input);
        const std::string_view name = tokens[0];
        if (name.find_first_of("(),") != name.npos) {
            Fail(Message("a reader cuts the name at ( ) or ,", name), input);
        }
        const std::size_t width = std::clamp<std::size_t>(name.size(), 23, 254);
        if (line != "  " + std::string(name) + " Char(" + std::to_string(width) + ")") {
            Fail(Message("declaration not \"  name Char(width)\"", line), input);
        }
        CheckName(name, raw[i], i + 1, lead, input);
    }
}

#ifdef POINTWRIGHT_FUZZ_GDAL

// The real platform, except that the pair stays when the export is
// discarded and the lead-byte test is the input's.
class KeepingPlatform final : public platform::Platform {
public:
    platform::Platform &real = platform::NativePlatform();
    bool (*leadByte)(unsigned char) = nullptr;

    using Names = platform::NameCoding;
    using Handle = platform::FileHandle;

    int CreateFile(Names names, const char *path, Handle *file) override {
        return real.CreateFile(names, path, file);
    }
    int CreateNew(Names names, const char *path, Handle *file) override {
        return real.CreateNew(names, path, file);
    }
    int OpenForReading(Names names, const char *path, Handle *file) override {
        return real.OpenForReading(names, path, file);
    }
    int ReadFile(Handle file, char *data, std::size_t size, std::size_t *got) override {
        return real.ReadFile(file, data, size, got);
    }
    int WriteFile(Handle file, const char *data, std::size_t size, std::size_t *written) override {
        return real.WriteFile(file, data, size, written);
    }
    int WriteAt(Handle file, std::uint64_t offset, const char *data, std::size_t size) override {
        return real.WriteAt(file, offset, data, size);
    }
    int Flush(Handle file) override { return real.Flush(file); }
    int CloseFile(Handle file) override { return real.CloseFile(file); }
    int DeleteFile(Names, const char *) override { return platform::kNoError; }
    int Rename(Names names, const char *from, const char *to) override {
        return real.Rename(names, from, to);
    }
    platform::FileIdentity IdentifyFile(Names names, const char *path) override {
        return real.IdentifyFile(names, path);
    }
    bool Exists(Names names, const char *path) override { return real.Exists(names, path); }
    bool DirectoryExists(Names names, const char *path) override {
        return real.DirectoryExists(names, path);
    }
    bool IsFolder(Names names, const char *path) override { return real.IsFolder(names, path); }
    void CreateDirectory(Names names, const char *path) override {
        real.CreateDirectory(names, path);
    }
    int CreatePrivateFolder(Names names, const char *path) override {
        return real.CreatePrivateFolder(names, path);
    }
    int RemoveFolder(Names names, const char *path) override {
        return real.RemoveFolder(names, path);
    }
    int FlushFolder(Names names, const char *path) override {
        return real.FlushFolder(names, path);
    }
    bool Utf8ToAnsiName(std::string_view utf8, std::string &ansi) override {
        return real.Utf8ToAnsiName(utf8, ansi);
    }
    std::uint32_t ProcessId() override { return real.ProcessId(); }
    void *LoadLibrary(const char *, int *error) override {
        *error = platform::kModuleNotFound;
        return nullptr;
    }
    void *FindSymbol(void *, const char *) override { return nullptr; }
    void FreeLibrary(void *) override {}
    bool IsAnsiLeadByte(unsigned char byte) override { return leadByte && leadByte(byte); }
    const platform::PathStyle &Paths(Names names) override { return real.Paths(names); }
};

// Printed when the replay ends, to show the reading back took place.
struct GdalTally {
    int files = 0;
    int names = 0;
    ~GdalTally() { std::printf("GDAL opened %d .mif files and matched %d names\n", files, names); }
};
GdalTally tally;

std::string Recode(const std::string &text, const char *from, const char *to) {
    char *recoded = CPLRecode(text.c_str(), from, to);
    std::string result = recoded;
    CPLFree(recoded);
    return result;
}

// Names GDAL can hand back as they are: valid code page 936 text that
// survives the trip to UTF-8 and back, short enough not to be cut, and
// not colliding with another (GDAL renames those).
bool Comparable(const std::vector<std::string> &names) {
    std::vector<std::string> folded;
    for (const std::string &name : names) {
        if (name.size() > 31) return false;
        if (Recode(Recode(name, "CP936", CPL_ENC_UTF8), CPL_ENC_UTF8, "CP936") != name)
            return false;
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
        folded.push_back(lower);
    }
    std::sort(folded.begin(), folded.end());
    return std::adjacent_find(folded.begin(), folded.end()) == folded.end();
}

void CheckWithGdal(MemoryPlatform &memory, const std::vector<std::string> &raw,
                   bool (*lead)(unsigned char), std::string_view input) {
    static ScratchFolder folder("names");
    static KeepingPlatform disk;
    disk.leadByte = lead;
    const std::string fileName = (folder.path / "names.txt").string();
    const std::string mifPath = (folder.path / "names.mif").string();
    std::vector<const char *> pointers;
    std::vector<std::string> clean;
    for (const std::string &name : raw) pointers.push_back(name.c_str());
    std::vector<double> values(std::max<std::size_t>(raw.size(), 1), 2.5);

    LibraryFinalize(false);
    LibraryInitialize(disk);
    const ::TMapPoint point = {116.5, 39.9};
    const int begun = ExportToMapInfoBegin(fileName.c_str(), pointers.data(),
                                           static_cast<std::int32_t>(pointers.size()));
    for (std::size_t i = 0; i < raw.size(); ++i) {
        clean.push_back(exporting::CleanFieldName(raw[i], static_cast<std::int32_t>(i + 1)));
    }
    const int appended =
        ExportToMapInfoAppend(&point, 0xFF, values.data(), static_cast<std::int32_t>(raw.size()));
    const int ended = ExportToMapInfoEnd(0, 0);
    LibraryFinalize(false);
    LibraryInitialize(memory);
    if (begun != 0 || appended != 0 || ended != 0) Fail("the export to disk failed", input);

    static const bool registered = [] {
        GDALAllRegister();
        CPLSetConfigOption("CPL_LOG", "/dev/null");
        return true;
    }();
    (void)registered;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const char *const drivers[] = {"MapInfo File", nullptr};
    GDALDatasetH dataset =
        GDALOpenEx(mifPath.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    CPLPopErrorHandler();
    if (!dataset) Fail("GDAL does not open the .mif", input);
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    OGRFeatureDefnH definition = layer ? OGR_L_GetLayerDefn(layer) : nullptr;
    const int count = definition ? OGR_FD_GetFieldCount(definition) : -1;
    std::string problem;
    if (count != static_cast<int>(raw.size())) {
        problem =
            "GDAL sees " + std::to_string(count) + " columns, not " + std::to_string(raw.size());
    } else if (Comparable(clean)) {
        for (int i = 0; i < count && problem.empty(); ++i) {
            const std::string seen = Recode(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, i)),
                                            CPL_ENC_UTF8, "CP936");
            if (seen != clean[static_cast<std::size_t>(i)]) {
                problem = "GDAL names the column \"" + Escaped(seen) + "\", not \"" +
                          Escaped(clean[static_cast<std::size_t>(i)]) + "\"";
            }
        }
    }
    GDALClose(dataset);
    if (!problem.empty()) Fail(problem, input);
    ++tally.files;
    if (Comparable(clean)) tally.names += count;
}

#endif

}  // namespace
}  // namespace pointwright::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace pointwright;
    static fuzz::MemoryPlatform os(platform::PathStyle::Posix());
    static const bool loaded = [] {
        LibraryInitialize(os);
        return true;
    }();
    (void)loaded;
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    bool (*const lead)(unsigned char) = (data[0] & 1) == 0 ? &platform::IsCp936LeadByte : nullptr;
    const std::string_view rest = input.substr(1);

    std::vector<std::string> raw;
    for (std::size_t start = 0; start <= rest.size() && raw.size() < fuzz::kMaxNames;) {
        const std::size_t end = std::min(rest.find('\0', start), rest.size());
        raw.emplace_back(rest.substr(start, end - start));
        start = end + 1;
    }
    if (rest.empty()) raw.clear();

    os.Reset();
    os.keepDeleted = true;
    os.leadByte = lead;
    std::vector<const char *> pointers;
    for (const std::string &name : raw) pointers.push_back(name.c_str());
    const int begun = ExportToMapInfoBegin("names.txt", pointers.data(),
                                           static_cast<std::int32_t>(pointers.size()));
    const int ended = ExportToMapInfoEnd(0, 0);
    if (begun != 0 || ended != 0) fuzz::Fail("the export failed", input);
    fuzz::CheckDeclarations(os.files["names.mif"], raw, lead, input);

    const std::size_t column = raw.size() + 1;
    fuzz::CheckName(exporting::CleanFieldName(rest, static_cast<std::int32_t>(column)), rest,
                    column, lead, input);
#ifdef POINTWRIGHT_FUZZ_GDAL
    fuzz::CheckWithGdal(os, raw, lead, input);
#endif
    return 0;
}
