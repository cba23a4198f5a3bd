#include "bench/layer.h"

#include <array>
#include <cmath>
#include <unordered_set>

namespace pointwright::bench {

namespace {

// The seed of the palette differs from that of the points, so that the
// palette does not change when the number of values does.
constexpr std::uint64_t kPaletteSalt = 0x9E3779B97F4A7C15;

// Longitude 73.5 to 134.8, latitude 18.2 to 53.6, in millionths.
constexpr std::int64_t kWest = 73'500'000, kEastSpan = 61'300'000;
constexpr std::int64_t kSouth = 18'200'000, kNorthSpan = 35'400'000;

// Denominators whose ratios never terminate, so the fifteenth digit counts.
constexpr std::array<int, 8> kDenominators = {3, 7, 9, 11, 13, 17, 19, 21};

}  // namespace

std::vector<std::string> ColumnNames(int values) {
    static const char *const kNamed[] = {"Depth_m", "Grade", "Porosity", "Density"};
    std::vector<std::string> names;
    for (int i = 0; i < values; ++i) {
        names.emplace_back(i < 4 ? std::string(kNamed[i]) : "Value_" + std::to_string(i + 1));
    }
    return names;
}

std::vector<std::uint32_t> Palette(const LayerShape &shape) {
    std::mt19937_64 random(shape.seed ^ kPaletteSalt);
    std::vector<std::uint32_t> colours;
    std::unordered_set<std::uint32_t> seen;
    while (colours.size() < static_cast<std::size_t>(shape.palette)) {
        const auto colour = static_cast<std::uint32_t>(random() & 0xFFFFFF);
        if (seen.insert(colour).second) colours.push_back(colour);
    }
    return colours;
}

PointStream::PointStream(const LayerShape &shape)
    : random_(shape.seed), values_(shape.values), palette_(shape.palette) {}

// Plain modulo: the bias is far below anything a benchmark can notice, and
// unlike std::uniform_int_distribution the result is the same with every
// standard library.
std::uint64_t PointStream::Below(std::uint64_t bound) { return random_() % bound; }

double PointStream::Unit() { return static_cast<double>(random_() >> 11) * 0x1p-53; }

double PointStream::Value() {
    const std::uint64_t kind = Below(100);
    if (kind < 30) return static_cast<double>(static_cast<std::int64_t>(Below(200'001)) - 100'000);
    if (kind < 60) {
        static constexpr double kScale[] = {10, 100, 1000};
        return static_cast<double>(static_cast<std::int64_t>(Below(2'000'001)) - 1'000'000) /
               kScale[Below(3)];
    }
    if (kind < 78) {
        return static_cast<double>(1 + Below(9'999)) / kDenominators[Below(kDenominators.size())];
    }
    if (kind < 95) return Unit() * 1000;
    // ldexp is exact, so these too are the same everywhere.
    const int exponent = static_cast<int>(70 + Below(930));
    return std::ldexp(1 + Unit(), Below(2) ? exponent : -exponent);
}

void PointStream::Next(TMapPoint &point, std::uint16_t &colour, double *values) {
    point.X = static_cast<double>(kWest + static_cast<std::int64_t>(Below(kEastSpan))) / 1e6;
    point.Y = static_cast<double>(kSouth + static_cast<std::int64_t>(Below(kNorthSpan))) / 1e6;
    colour = static_cast<std::uint16_t>(Below(static_cast<std::uint64_t>(palette_)));
    for (int i = 0; i < values_; ++i) values[i] = Value();
}

Layer GenerateLayer(const LayerShape &shape) {
    Layer layer;
    layer.shape = shape;
    layer.columns = ColumnNames(shape.values);
    layer.palette = Palette(shape);
    layer.points.resize(shape.points);
    layer.colours.resize(shape.points);
    layer.values.resize(shape.points * static_cast<std::size_t>(shape.values));
    PointStream stream(shape);
    for (std::size_t i = 0; i < shape.points; ++i) {
        stream.Next(layer.points[i], layer.colours[i],
                    layer.values.data() + i * static_cast<std::size_t>(shape.values));
    }
    return layer;
}

}  // namespace pointwright::bench
