// Exports the example's wells through the C++ wrapper, each column with its
// kind, and commits them, then prints where the files are.
//
//   export_sample_cpp [path]     (default: sample-output/wells-typed)
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pointwright.hpp"

int main(int argc, char **argv) {
    const std::string target = argc > 1 ? argv[1] : "sample-output/wells-typed";
    const int wellCount = 36;
    const std::uint32_t palette[] = {0x000000FF, 0x0000A5FF, 0x0000FF00, 0x00FF0000, 0x00800080};
    using pointwright::Column;
    try {
        pointwright::Export wells(
            target, {Column::Char("Well", 8), Column::Float("Depth (m)"), Column::Integer("Grade"),
                     Column::Float("Yield l/s"), Column::Date("Drilled"), Column::Logical("Dry")});
        // A ring of wells around Beijing, coloured by depth class; the
        // numbers of the Well column are ignored, as are the texts of the
        // others.
        for (int i = 0; i < wellCount; ++i) {
            const double angle = 2.0 * 3.14159265358979323846 * i / wellCount;
            const std::string name = "W-" + std::to_string(i + 1);
            const double yield = i % 7 == 0 ? 0.0 : 0.35 * i;
            wells.Write({116.4 + 0.25 * std::cos(angle), 39.9 + 0.2 * std::sin(angle)},
                        palette[i % 5],
                        {0, 40.0 + 7.5 * i, static_cast<double>(1 + i % 5), yield,
                         (1990.0 + i) * 10000 + 601, yield == 0 ? 1.0 : 0.0},
                        {name.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr});
        }
        wells.Commit();
    } catch (const pointwright::Error &error) {
        // An export left open is rolled back as it goes out of scope.
        std::fprintf(stderr, "export_sample_cpp: %s\n", error.what());
        return 1;
    }
    // The library names the files after the target, with its extension
    // replaced.
    std::string base = target;
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && base.find_first_of("/\\:", dot) == std::string::npos)
        base.erase(dot);
    std::printf("exported %d points\n", wellCount);
    std::printf("  interchange: %s.mif\n", base.c_str());
    std::printf("               %s.mid\n", base.c_str());
    std::printf("  table:       %s.tab\n", base.c_str());
    return 0;
}
