// The ways of writing a layer that the benchmark sets side by side. Each
// returns the seconds it took, or throws std::runtime_error saying what
// failed.
#pragma once

#include <cstdint>
#include <string>

#include "bench/layer.h"
#include "pointwright.h"

namespace pointwright::bench {

// libpointwright.so loaded as a host loads it: by file name, once, with its
// converter found beside it.
class Pointwright {
public:
    explicit Pointwright(const std::string &path);
    ~Pointwright();
    Pointwright(const Pointwright &) = delete;
    Pointwright &operator=(const Pointwright &) = delete;

    void Begin(const std::string &fileName, const Layer &layer) const;
    void Append(const TMapPoint &point, std::uint32_t colour, const double *values,
                int count) const;
    // Returns End's code; fails only for codes other than 0 and accepted.
    std::int32_t End(bool commit, bool removeInterchange, std::int32_t accepted = 0) const;

private:
    [[noreturn]] void Fail(const char *call, std::int32_t code) const;

    void *library_ = nullptr;
    decltype(&ExportToMapInfoBegin) begin_ = nullptr;
    decltype(&ExportToMapInfoAppend) append_ = nullptr;
    decltype(&ExportToMapInfoEnd) end_ = nullptr;
    decltype(&ExportToMapInfoLastError) lastError_ = nullptr;
};

// Way 1: Begin, one Append per point, End(0, 0), which deletes the pair.
double ExportWithPointwright(const Pointwright &library, const Layer &layer,
                             const std::string &mifPath);

// Way 2: GDAL's "MapInfo File" driver with FORMAT=MIF, one reused feature,
// values given as the text std::to_chars makes of them; the pair is then
// deleted, as End(0, 0) deletes Pointwright's.
double ExportWithGdal(const Layer &layer, const std::string &mifPath);

// Way 3: the floor. Every double of the layer formatted by std::to_chars
// (shortest) into a buffer, then as many bytes as Pointwright's pair holds
// written with 1 MiB write calls to one file, which is then deleted.
struct FloorTimes {
    double format = 0;
    double write = 0;
    double Total() const { return format + write; }
};
FloorTimes WriteFloor(const Layer &layer, std::uint64_t bytes, const std::string &path);

// Way 4, Pointwright's side: the export committed, End(1, 1): the pair, the
// converter's table, the pair deleted. Returns a negative time when the
// converter refused the layer (End gave 2); *endSeconds gets the time of
// the End(1, 1) call alone (the conversion and the pair's deletion).
double CommitWithPointwright(const Pointwright &library, const Layer &layer,
                             const std::string &mifPath, double *endSeconds = nullptr);

// Way 4, GDAL's side: GDALVectorTranslate of an existing pair to a table,
// as ogr2ogr -f "MapInfo File" does.
double TranslateWithGdal(const std::string &mifPath, const std::string &tabPath);

// The same translation, untimed, leaving the table at tabPath.
void TranslateWithGdalKeeping(const std::string &mifPath, const std::string &tabPath);

// Removes a table: the .tab and its .dat, .map and .id.
void RemoveTable(const std::string &tabPath);

// Registers GDAL's MapInfo driver if the process has not.
void RegisterMapInfoDriver();

}  // namespace pointwright::bench
