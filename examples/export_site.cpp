// A site in a local grid of metres, names in Latin-1, through the C++
// wrapper's options (C++20, which names the members it sets).
#include <cstdio>

#include "pointwright.hpp"

int main() {
    using pointwright::Column;
    try {
        pointwright::Export site("out/site", {Column::Char("Name", 20)},
                                 pointwright::ExportOptions{
                                     .charset = "WindowsLatin1",
                                     .coordsys = "NonEarth Units \"m\" Bounds (0, 0) (1000, 500)",
                                     .symbolShape = 33});
        site.Write({250, 125}, 0x00FF00 /* green, as 0x00BBGGRR */, {}, {"Gate"});
        site.Commit();
    } catch (const pointwright::Error &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::puts("1 point in out/site.tab");
    return 0;
}
