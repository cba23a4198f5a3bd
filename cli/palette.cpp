/*
 * Cuts a set of counted colours into boxes in RGB space and gives each box one mean colour. The
 * counts become one sorted vector and a box is a run of it, so a cut reorders only its own run and
 * then divides it. Each new box goes through Measure before it joins the list, since the next cut
 * is chosen by the stored range and made along the stored channel. The last pass turns the boxes
 * into the replacement map and finds the colour that moved most.
 */
#include "cli/palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace pointwright::cli {
namespace {

struct Entry {
    Rgb rgb;
    std::int64_t count;
};

// Channel 0 is the highest of the three bytes: for 0x0080FF, channel 1 shifts right by 8 and gives
// 0x80, 128.
int Channel(Rgb rgb, int channel) { return static_cast<int>(rgb >> (16 - 8 * channel) & 0xFF); }

// A box: a run of entries, with the channel of its widest range.
struct Box {
    std::size_t begin, end;
    int channel = 0;
    int range = 0;
};

void Measure(const std::vector<Entry> &entries, Box &box) {
    std::array<int, 3> low = {255, 255, 255}, high = {0, 0, 0};
    for (std::size_t i = box.begin; i < box.end; ++i) {
        for (int c = 0; c < 3; ++c) {
            low[c] = std::min(low[c], Channel(entries[i].rgb, c));
            high[c] = std::max(high[c], Channel(entries[i].rgb, c));
        }
    }
    // Below the smallest possible range, so that a box of one colour still gets range 0 and
    // channel 0; on equal ranges the earlier channel stays.
    box.range = -1;
    for (int c = 0; c < 3; ++c) {
        if (high[c] - low[c] > box.range) {
            box.range = high[c] - low[c];
            box.channel = c;
        }
    }
}

double Distance(Rgb a, Rgb b) {
    double sum = 0;
    for (int c = 0; c < 3; ++c) {
        const double d = Channel(a, c) - Channel(b, c);
        sum += d * d;
    }
    return std::sqrt(sum);
}

}  // namespace

ColorReduction ReduceColors(const ColorCounts &counts, std::size_t maxColors) {
    std::vector<Entry> entries;
    entries.reserve(counts.size());
    // A count below 1 is raised to 1, which keeps the weight of a box above zero for the division
    // in the mean.
    for (const auto &[rgb, count] : counts)
        entries.push_back({rgb, std::max<std::int64_t>(count, 1)});
    // The same boxes whatever the order the counts came in.
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.rgb < b.rgb; });

    std::vector<Box> boxes;
    if (!entries.empty()) {
        boxes.push_back({0, entries.size()});
        Measure(entries, boxes.back());
    }
    while (boxes.size() < maxColors) {
        const auto widest =
            std::max_element(boxes.begin(), boxes.end(),
                             [](const Box &a, const Box &b) { return a.range < b.range; });
        // Nothing is left to cut: there are no entries, or the widest box has no range in any
        // channel.
        if (widest == boxes.end() || widest->range <= 0) break;
        Box box = *widest;
        const int channel = box.channel;
        std::sort(entries.begin() + box.begin, entries.begin() + box.end,
                  [channel](const Entry &a, const Entry &b) {
                      return Channel(a.rgb, channel) < Channel(b.rgb, channel) ||
                             (Channel(a.rgb, channel) == Channel(b.rgb, channel) && a.rgb < b.rgb);
                  });
        std::int64_t total = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) total += entries[i].count;
        // The weighted median, moved to where the channel's value changes so
        // that equal values stay together, and never leaving a half empty.
        std::size_t split = box.begin;
        // With four entries of count 1 the total is 4; the loop stops once seen reaches 2, so
        // split lies two entries past begin.
        for (std::int64_t seen = 0; split < box.end && seen * 2 < total; ++split)
            seen += entries[split].count;
        while (split < box.end &&
               Channel(entries[split].rgb, channel) == Channel(entries[split - 1].rgb, channel))
            ++split;
        if (split == box.end) {
            // The median's value runs to the end of the box, so the cut moves back to where that
            // value starts. The range is above 0, so a smaller value stops the loop before begin.
            split = box.end - 1;
            while (Channel(entries[split].rgb, channel) == Channel(entries[split - 1].rgb, channel))
                --split;
        }
        Box first{box.begin, split}, second{split, box.end};
        Measure(entries, first);
        Measure(entries, second);
        *widest = first;
        boxes.push_back(second);
    }

    ColorReduction reduction;
    reduction.colors = boxes.size();
    for (const Box &box : boxes) {
        std::array<double, 3> sum = {};
        double weight = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) {
            for (int c = 0; c < 3; ++c)
                sum[c] += static_cast<double>(entries[i].count) * Channel(entries[i].rgb, c);
            weight += static_cast<double>(entries[i].count);
        }
        Rgb mean = 0;
        for (int c = 0; c < 3; ++c)
            mean = mean << 8 | static_cast<Rgb>(std::clamp(std::lround(sum[c] / weight), 0L, 255L));
        for (std::size_t i = box.begin; i < box.end; ++i) {
            reduction.replacement[entries[i].rgb] = mean;
            const double change = Distance(entries[i].rgb, mean);
            if (change > reduction.largestChange) {
                reduction.largestChange = change;
                reduction.from = entries[i].rgb;
                reduction.to = mean;
            }
        }
    }
    return reduction;
}

}  // namespace pointwright::cli
