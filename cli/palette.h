// The colours of a layer, counted before anything is written: a table's
// symbols index at most 255 of them, and --reduce-colors maps more onto
// that many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "cli/colors.h"

namespace pointwright::cli {

// The most distinct colours a table holds.
constexpr std::size_t kMaxColors = 255;

// How many points have each colour.
using ColorCounts = std::unordered_map<Rgb, std::int64_t>;

struct ColorReduction {
    // Every colour of the layer to the one written for it.
    std::unordered_map<Rgb, Rgb> replacement;
    std::size_t colors = 0;
    // The largest change, as the distance between the two colours in RGB
    // space (0 to 441.7), with the colour that moved most.
    double largestChange = 0;
    Rgb from = 0;
    Rgb to = 0;
};

// Median cut (Heckbert, 1982): the colours, each weighted by its points,
// start as one box in RGB space; the box with the widest range along one
// channel is split there at the weighted median, until there are
// maxColors boxes (or every box holds one colour). Each colour becomes the
// weighted mean of its box, rounded.
ColorReduction ReduceColors(const ColorCounts &counts, std::size_t maxColors = kMaxColors);

}  // namespace pointwright::cli
