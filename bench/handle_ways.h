// The ways of writing a typed layer that the handle benchmark sets side by
// side: the handle interface with one Write per point or one WriteMany for
// the layer, on one thread or on several at once, and GDAL's MIF writer
// given the same typed fields. Each returns the seconds it took, or throws
// std::runtime_error saying what failed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pointwright.h"

namespace pointwright::bench {

// A typed layer in memory: two char columns of 12 bytes (a station code and
// a name, a fifth of the names in code page 936 double-byte characters),
// two integers (an elevation and a count), two floats (a temperature of one
// decimal and a full-precision real), a colour per point from a palette of
// 200. Numbers and Texts are the row-major matrices WriteMany takes.
struct TypedLayer {
    static constexpr int kColumns = 6;
    static constexpr int kCharWidth = 12;

    std::vector<std::string> names;
    std::vector<TColumn> columns;
    std::vector<TMapPoint> points;
    std::vector<std::uint32_t> colours;  // host colours, 0x00BBGGRR
    std::vector<double> numbers;         // kColumns per point; 0 for the char columns
    std::vector<char> text;              // every text, NUL-terminated, one after another
    std::vector<const char *> texts;     // kColumns per point; null for the numeric columns

    std::size_t Size() const { return points.size(); }
    const double *NumbersOf(std::size_t point) const { return numbers.data() + point * kColumns; }
    const char *const *TextsOf(std::size_t point) const { return texts.data() + point * kColumns; }
};

TypedLayer GenerateTypedLayer(std::size_t points, std::uint64_t seed);

// The same layer in a projected system: every point projected by GDAL to
// kProjectedClause's Albers equal-area conic over China, in metres rounded
// to the millimetre, as a surveyed layer holds them.
TypedLayer ProjectTypedLayer(const TypedLayer &lonLat);
// The clause of the projected layer, with Bounds about China so that every
// point is checked against them.
inline constexpr const char *kProjectedClause =
    "Earth Projection 9, 104, \"m\", 105, 0, 25, 47, 0, 0 "
    "Bounds (-4000000, 1000000) (4000000, 7000000)";

// libpointwright.so's handle interface, loaded as a host loads it.
class Handles {
public:
    explicit Handles(const std::string &path);
    ~Handles();
    Handles(const Handles &) = delete;
    Handles &operator=(const Handles &) = delete;

    // With options, through ExportToMapInfoOpenEx.
    TExport *Open(const std::string &fileName, const TypedLayer &layer,
                  const TExportOptions *options = nullptr) const;
    void Write(TExport *handle, const TypedLayer &layer, std::size_t point) const;
    void WriteMany(TExport *handle, const TypedLayer &layer) const;
    void Close(TExport *handle, bool commit, bool removeInterchange) const;

private:
    // Rolls the export back, then throws with the calling thread's message.
    [[noreturn]] void Fail(TExport *handle, const char *call, std::int32_t code) const;

    void *library_ = nullptr;
    decltype(&ExportToMapInfoOpen) open_ = nullptr;
    decltype(&ExportToMapInfoOpenEx) openEx_ = nullptr;
    decltype(&ExportToMapInfoWrite) write_ = nullptr;
    decltype(&ExportToMapInfoWriteMany) writeMany_ = nullptr;
    decltype(&ExportToMapInfoClose) close_ = nullptr;
    decltype(&ExportToMapInfoThreadError) threadError_ = nullptr;
};

// Open (OpenEx with options), one Write per point, Close(0, 0), which
// deletes the pair.
double WriteEachPoint(const Handles &library, const TypedLayer &layer, const std::string &mifPath,
                      const TExportOptions *options = nullptr);

// Open, one WriteMany with the whole layer, Close(0, 0).
double WriteWholeLayer(const Handles &library, const TypedLayer &layer, const std::string &mifPath);

// threads exports at once, each on a thread of its own with its own handle
// and its own pair (stem-1.mif, stem-2.mif, ...), each writing the whole
// layer with one Write per point. The time runs from the moment every
// thread is started and waiting until the last has closed its export.
// use receives what the threads used, summed over them.
struct ThreadUse {
    double cpuSeconds = 0;   // near threads times the wall time when none waited
    double wallSeconds = 0;  // from the start to each thread's own end
    long waits = 0;          // voluntary context switches: a thread blocked
    long preemptions = 0;    // involuntary ones: the CPU was given to another
};
double WriteOnThreads(const Handles &library, const TypedLayer &layer, const std::string &stem,
                      int threads, ThreadUse &use);

// GDAL's "MapInfo File" driver with FORMAT=MIF, the same columns as
// OFTString of width 12, OFTInteger and OFTReal, the same points and
// symbols, one reused feature; the pair is then deleted.
double WriteTypedWithGdal(const TypedLayer &layer, const std::string &mifPath);

}  // namespace pointwright::bench
