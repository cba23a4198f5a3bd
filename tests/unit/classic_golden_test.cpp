// The files of the three classic entry points, byte for byte: each case is
// an export whose .mif and .mid were captured from the library and are held
// here as they stand, so that no change inside the library alters what the
// classic calls write.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/export_fixture.h"

namespace pointwright::testing {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct GoldenPoint {
    double x;
    double y;
    std::uint32_t color;
    std::vector<double> values;
    std::int32_t count;  // ValueCount as the host passes it
    bool nullValues = false;
};

struct GoldenCase {
    const char *name;
    std::vector<std::string> fields;
    std::vector<GoldenPoint> points;
    const char *mif;
    const char *mid;
};

#define PW_HEADER                         \
    "Version 300\r\n"                     \
    "Charset \"WindowsSimpChinese\"\r\n"  \
    "Delimiter \",\"\r\n"                 \
    "CoordSys  Earth Projection 1, 0\r\n"

const GoldenCase kCases[] = {
    {"none", {}, {}, PW_HEADER "\r\nColumns 0\r\n\r\nData\r\n", ""},
    {"numbers",
     {"Depth (m)", "Grade", "x,y", std::string(30, 'L')},
     {
         {116.5, 39.9, 0x0000FF, {12.5, 3, 1.0 / 3, 2.0 / 3}, 4},
         {-0.125, 51.5, 0x00FF00, {1e15, 999999999999999.0, 1e-5, 0.0001}, 4},
         {1e20, -1e-300, 0xFF0000, {-2.5, 1.25e-7, 1.5e20, -0.0}, 4},
         {kNan, kInf, 0xFF000005, {kNan, kInf, -kInf, 4.9406564584124654e-324}, 4},
         {0, 0, 0x123456, {1.7976931348623157e308, 2.2250738585072014e-308, 123456789012345678.0,
                          0.1},
          4},
     },
     PW_HEADER "\r\nColumns 4\r\n  Depth_m Char(23)\r\n  Grade Char(23)\r\n  x_y Char(23)\r\n"
               "  LLLLLLLLLLLLLLLLLLLLLLLLLLLLLL Char(30)\r\n\r\nData\r\n"
               "Point 116.5 39.9 \r\n  Symbol (39, 16711680, 8)\r\n"
               "Point -0.125 51.5 \r\n  Symbol (39, 65280, 8)\r\n"
               "Point 1E20 -1E-300 \r\n  Symbol (39, 255, 8)\r\n"
               "Point NAN INF \r\n  Symbol (39, 327680, 8)\r\n"
               "Point 0 0 \r\n  Symbol (39, 5649426, 8)\r\n",
     "12.5, 3, 0.333333333333333, 0.666666666666667\r\n"
     "1E15, 999999999999999, 1E-5, 0.0001\r\n"
     "-2.5, 1.25E-7, 1.5E20, 0\r\n"
     "NAN, INF, -INF, 4.94065645841247E-324\r\n"
     "1.79769313486232E308, 2.2250738585072E-308, 1.23456789012346E17, 0.1\r\n"},
    {"counts",
     {"A", "B"},
     {
         {1, 2, 0, {7.25}, 0},
         {3, 4, 0, {1, 2}, 2, true},
         {5, 6, 0, {8, 9, 10}, 3},
         {7, 8, 0, {-1}, -5},
     },
     PW_HEADER "\r\nColumns 2\r\n  A Char(23)\r\n  B Char(23)\r\n\r\nData\r\n"
               "Point 1 2 \r\n  Symbol (39, 0, 8)\r\n"
               "Point 5 6 \r\n  Symbol (39, 0, 8)\r\n"
               "Point 7 8 \r\n  Symbol (39, 0, 8)\r\n",
     "7.25\r\n8, 9, 10\r\n-1\r\n"},
    {"double_byte",
     // 品位(%), 深度, a lead byte before "(", a lone lead byte at the end,
     // control bytes, an empty name and one of only removed bytes.
     {"\xC6\xB7\xCE\xBB(%)", "\xC9\xEE\xB6\xC8", "A\x81(B", "Z\x81", "a\tb\x7F" "c d", "",
      "\\/:*?\"<>|()-"},
     {{116.5, 39.9, 0x808080, {1, 2, 3, 4, 5, 6, 7}, 7}},
     PW_HEADER "\r\nColumns 7\r\n  \xC6\xB7\xCE\xBB% Char(23)\r\n  \xC9\xEE\xB6\xC8 Char(23)\r\n"
               "  A_B Char(23)\r\n  Z_ Char(23)\r\n  a_b_c_d Char(23)\r\n  COL6 Char(23)\r\n"
               "  COL7 Char(23)\r\n\r\nData\r\n"
               "Point 116.5 39.9 \r\n  Symbol (39, 8421504, 8)\r\n",
     "1, 2, 3, 4, 5, 6, 7\r\n"},
};

class ClassicGolden : public ExportTest {
protected:
    void Run(const GoldenCase &c) {
        ASSERT_EQ(Begin(Path(c.name), c.fields), 0) << c.name;
        for (const GoldenPoint &p : c.points) {
            const TMapPoint point{p.x, p.y};
            ASSERT_EQ(ExportToMapInfoAppend(&point, p.color, p.nullValues ? nullptr : p.values.data(),
                                            p.count),
                      0)
                << c.name;
        }
        ASSERT_EQ(ExportToMapInfoEnd(1, 0), 0) << c.name;
    }
};

TEST_F(ClassicGolden, FilesStayByteForByte) {
    // Under the code page 936 rule, whatever the host's code page.
    os_.leadByte = [](unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; };
    for (const GoldenCase &c : kCases) {
        Run(c);
        EXPECT_EQ(ReadFileBytes(Path(std::string(c.name) + ".mif")), c.mif) << c.name;
        EXPECT_EQ(ReadFileBytes(Path(std::string(c.name) + ".mid")), c.mid) << c.name;
    }
}

}  // namespace
}  // namespace pointwright::testing
