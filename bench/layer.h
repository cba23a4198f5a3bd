// The generated layer every way of the benchmark writes: seeded, so two
// runs with the same options write the same bytes, and streamed, so a
// layer of ten million points can be exported without holding it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pointwright.h"

namespace pointwright::bench {

struct LayerShape {
    std::size_t points = 1'000'000;
    int values = 4;
    int palette = 200;
    std::uint64_t seed = 1;
};

// The column names, already in the form the library keeps, so that GDAL's
// writer declares the very same columns.
std::vector<std::string> ColumnNames(int values);

// Distinct host colours (0x00BBGGRR), as many as shape.palette.
std::vector<std::uint32_t> Palette(const LayerShape &shape);

// Yields the points of a layer in order. Coordinates have six decimals
// over the extent of China; each value is an integer (30 %), a decimal of
// one to three places (30 %), a ratio such as 1/3 that takes all fifteen
// digits (18 %), a full-precision real (17 %) or a tiny or huge magnitude
// (5 %).
class PointStream {
public:
    explicit PointStream(const LayerShape &shape);

    // values receives shape.values doubles; colour is an index into the
    // palette.
    void Next(TMapPoint &point, std::uint16_t &colour, double *values);

private:
    std::uint64_t Below(std::uint64_t bound);
    double Unit();
    double Value();

    std::mt19937_64 random_;
    int values_;
    int palette_;
};

// A whole layer in memory, for the ways that write the same points in
// turn.
struct Layer {
    LayerShape shape;
    std::vector<std::string> columns;
    std::vector<std::uint32_t> palette;
    std::vector<TMapPoint> points;
    std::vector<std::uint16_t> colours;  // palette indices
    std::vector<double> values;          // shape.values per point

    const double *ValuesOf(std::size_t point) const {
        return values.data() + point * static_cast<std::size_t>(shape.values);
    }
};

Layer GenerateLayer(const LayerShape &shape);

}  // namespace pointwright::bench
