// The converter's reader over any bytes: the input up to its first NUL is
// the .mif, the rest the .mid. A conversion never crashes or hangs, and
// ends one of two ways: a complete table whose files agree with each other
// (the .dat's record count, the .id's entries and the .map's blocks), or
// no table, the pair untouched, nothing else left behind, and a short
// reason. Files are kept in memory.
//
// Built with POINTWRIGHT_FUZZ_GDAL (the replay program on Linux), every
// table made is also written to disk and read with GDAL, which must give
// each of its records, in the coordinate system GDAL reads from the pair
// (but for custom datums, which GDAL matches against its table of datums
// by value when it reads a pair and by number when it reads a table, for
// tables without points, which GDAL reads without any system, and for
// pairs GDAL cannot open).
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/memory_platform.h"
#include "tabtomif/convert.h"

#ifdef POINTWRIGHT_FUZZ_GDAL
#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#endif

namespace {

using pointwright::fuzz::Fail;

std::uint32_t Le32(const std::string &bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

#ifdef POINTWRIGHT_FUZZ_GDAL
// The coordinate system GDAL reads from a file, as WKT ("" for none);
// nothing when GDAL cannot open the file.
std::optional<std::string> SrsOf(const std::filesystem::path &path) {
    const char *const drivers[] = {"MapInfo File", nullptr};
    GDALDatasetH dataset =
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    if (!dataset) return std::nullopt;
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    OGRSpatialReferenceH srs = layer ? OGR_L_GetSpatialRef(layer) : nullptr;
    char *wkt = nullptr;
    if (srs) OSRExportToWkt(srs, &wkt);
    std::string result = wkt ? wkt : "";
    CPLFree(wkt);
    GDALClose(dataset);
    return result;
}

bool SameSrs(const std::string &a, const std::string &b) {
    OGRSpatialReferenceH first = OSRNewSpatialReference(a.c_str());
    OGRSpatialReferenceH second = OSRNewSpatialReference(b.c_str());
    const bool same = first && second && OSRIsSame(first, second);
    OSRDestroySpatialReference(first);
    OSRDestroySpatialReference(second);
    return same;
}

void ReadWithGdal(const pointwright::fuzz::MemoryPlatform &files, std::uint32_t records,
                  std::string_view input) {
    static const bool registered = (GDALAllRegister(), true);
    (void)registered;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("table-reader-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (const char *extension : {".tab", ".dat", ".map", ".id", ".mif", ".mid"}) {
        std::FILE *file = std::fopen((folder / (std::string("a") + extension)).c_str(), "wb");
        const std::string &bytes = files.files.at(std::string("/t/a") + extension);
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
            Fail("cannot write the table to disk", input);
        std::fclose(file);
    }
    const char *const drivers[] = {"MapInfo File", nullptr};
    GDALDatasetH dataset = GDALOpenEx((folder / "a.tab").c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                      drivers, nullptr, nullptr);
    if (!dataset) Fail("GDAL does not open the table", input);
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    std::uint32_t read = 0;
    CPLErrorReset();
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        if (!OGR_F_GetGeometryRef(feature)) Fail("GDAL reads a record without its point", input);
        OGR_F_Destroy(feature);
        ++read;
    }
    if (read != records || CPLGetLastErrorType() == CE_Failure)
        Fail("GDAL does not read every record of the table", input);
    GDALClose(dataset);
    const std::string &map = files.files.at("/t/a.map");
    const int datum = static_cast<std::int16_t>(static_cast<unsigned char>(map[0x16A]) |
                                                static_cast<unsigned char>(map[0x16B]) << 8);
    // The converter takes some pairs GDAL cannot open (a column name with a
    // carriage return in it, which GDAL's reader takes for a line break);
    // those have no system to compare with.
    const std::optional<std::string> pairSrs = SrsOf(folder / "a.mif");
    if (records > 0 && datum != 999 && datum != 9999 && pairSrs &&
        !SameSrs(*pairSrs, SrsOf(folder / "a.tab").value_or("")))
        Fail("GDAL reads the table in another coordinate system than the pair", input);
    std::filesystem::remove_all(folder);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::size_t split = std::min(input.find('\0'), input.size());
    pointwright::fuzz::MemoryPlatform files;
    files.folders = {"/t"};
    files.files["/t/a.mif"] = std::string(input.substr(0, split));
    files.files["/t/a.mid"] = std::string(input.substr(std::min(split + 1, input.size())));
    const auto pair = files.files;

    // One thread: the files in memory are not shared safely, and a fuzzer
    // wants the same run for the same input.
    pointwright::tabtomif::Limits sequential;
    sequential.parallel = false;
    const pointwright::tabtomif::Failure failure =
        pointwright::tabtomif::ConvertPair(files, "/t/a.mif", "/t/a.tab", sequential);

    if (files.OpenHandles() != 0) Fail("a file is left open", input);
    if (files.files.at("/t/a.mif") != pair.at("/t/a.mif") ||
        files.files.at("/t/a.mid") != pair.at("/t/a.mid"))
        Fail("the pair was changed", input);
    if (files.folders.size() != 1) Fail("a folder is left behind", input);
    if (failure.code != 0) {
        if (failure.reason.empty() || failure.reason.size() > 255)
            Fail("no reason, or one too long: " + failure.reason, input);
        if (files.files.size() != 2)
            Fail("a failed conversion left a file: " + failure.reason, input);
        return 0;
    }
    if (files.files.size() != 6) Fail("the table lacks a file", input);
    const std::string &dat = files.files.at("/t/a.dat");
    const std::string &id = files.files.at("/t/a.id");
    const std::string &map = files.files.at("/t/a.map");
    if (dat.size() < 33 || id.size() % 4 != 0 || map.size() < 1024 || map.size() % 512 != 0)
        Fail("a table file of an impossible size", input);
    const std::uint32_t records = Le32(dat, 4);
    const std::size_t header =
        static_cast<unsigned char>(dat[8]) | static_cast<unsigned char>(dat[9]) << 8;
    const std::size_t record =
        static_cast<unsigned char>(dat[10]) | static_cast<unsigned char>(dat[11]) << 8;
    if (records != id.size() / 4 || Le32(map, 0x13C) != records ||
        dat.size() != header + records * record + (records ? 1 : 0))
        Fail("the table's files disagree on its records", input);
    for (std::uint32_t k = 0; k < records; ++k) {
        const std::uint32_t offset = Le32(id, 4 * k);
        if (offset < 1024 + 20 || offset + 14 > map.size() || map[offset] != 2 ||
            Le32(map, offset + 1) != k + 1)
            Fail("the .id does not lead to the record's point", input);
    }
#ifdef POINTWRIGHT_FUZZ_GDAL
    ReadWithGdal(files, records, input);
#endif
    return 0;
}
