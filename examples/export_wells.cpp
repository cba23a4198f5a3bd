// Two wells through the C++ wrapper, each column of its kind, committed to
// a table.
#include <cstdio>

#include "pointwright.hpp"

int main() {
    using pointwright::Column;
    try {
        pointwright::Export wells("out/wells", {Column::Char("Well", 8), Column::Float("Depth (m)"),
                                                Column::Integer("Grade"), Column::Date("Drilled"),
                                                Column::Logical("Dry")});
        // Numbers for the numeric columns, texts for the char columns.
        wells.Write({116.5, 39.9}, 0x0000FF /* red, as 0x00BBGGRR */, {0, 12.5, 3, 20240131, 0},
                    {"W-1", nullptr, nullptr, nullptr, nullptr});
        wells.Write({116.6, 39.8}, 0xFF0000 /* blue */, {0, 20, 1, 20231102, 1},
                    {"W-2", nullptr, nullptr, nullptr, nullptr});
        wells.Commit();  // out/wells.tab; Commit(true) then deletes the pair
    } catch (const pointwright::Error &error) {
        std::fprintf(stderr, "%s\n", error.what());  // an export left open is rolled back
        return 1;
    }
    std::puts("2 wells in out/wells.tab");
    return 0;
}
