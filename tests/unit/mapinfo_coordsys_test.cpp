// The CoordSys grammar: the clauses our exports and GDAL's MIF writer
// declare, read into the .map header's fields, and the clauses refused,
// each with its reason.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "mapinfo/coordsys.h"

namespace pointwright::mapinfo {
namespace {

// Rows fill these fields by position, so a new or reordered field shifts every row of kAccepted.
// Empty braces mean all zeros, or no bounds for the last field.
struct Accepted {
    const char *clause;
    // A projection of 0 stands for a NonEarth clause, whose rows expect datum 104 and ellipsoid 28
    // although the clause names neither. The projection 1 rows name no unit and expect unit 13.
    int projection, datum, ellipsoid, unitId;
    // Six slots whatever the projection takes. Projection 8 gives five numbers, so its sixth slot
    // must come back as zero.
    std::array<double, 6> params;
    // Expected even where the clause gives only a datum number: "79" alone must yield 375, -111,
    // 431, taken from the datum's row.
    std::array<double, 3> shift;
    std::array<double, 5> datumParams;
    // Empty when the clause declares no Bounds. Otherwise the four numbers stand in the clause's
    // order: (400000, 3000000) (600000, 5000000) is written 4e5, 3e6, 6e5, 5e6.
    std::optional<Bounds> bounds;
};

// The first rows fix the loose spelling a clause may have: a leading blank, any letter case, no
// blank after a comma. "survey ft" and "survey foot" must both give unit 8. Datum 999 is followed
// by an ellipsoid and three shifts, datum 9999 by five more parameters. The match with a numbered
// datum is close: a first shift of -31.4 turns 999 into 154, while -31.5 leaves it 999.
const Accepted kAccepted[] = {
    {" Earth Projection 1, 0", 1, 0, 29, 13, {}, {}, {}, {}},
    {"Earth Projection 1, 104", 1, 104, 28, 13, {}, {}, {}, {}},
    {"earth projection 1,104", 1, 104, 28, 13, {}, {}, {}, {}},
    {"Earth Projection 8, 104, \"m\", 117, 0, 0.9996, 500000, 0",
     8,
     104,
     28,
     7,
     {117, 0, 0.9996, 500000, 0, 0},
     {},
     {},
     {}},
    {"Earth Projection 10, 157, \"m\", 0", 10, 157, 54, 7, {}, {}, {}, {}},
    {"Earth Projection 8, 79, \"m\", -2, 49, 0.9996012717, 400000, -100000",
     8,
     79,
     9,
     7,
     {-2, 49, 0.9996012717, 400000, -100000, 0},
     {375, -111, 431},
     {},
     {}},
    {"Earth Projection 3, 33, \"m\", 3, 46.5, 44, 49, 700000, 6600000",
     3,
     33,
     0,
     7,
     {3, 46.5, 44, 49, 700000, 6600000},
     {},
     {},
     {}},
    {"Earth Projection 25, 158, \"m\", 7.43958333333333, 46.9524055555556, 2600000, 1200000",
     25,
     158,
     10,
     7,
     {7.43958333333333, 46.9524055555556, 2600000, 1200000, 0, 0},
     {674.374, 15.056, 405.346},
     {},
     {}},
    {"Earth Projection 3, 74, \"survey ft\", -74, 40.1666666666667, 40.6666666666667, "
     "41.0333333333333, 984250, 0",
     3,
     74,
     0,
     8,
     {-74, 40.1666666666667, 40.6666666666667, 41.0333333333333, 984250, 0},
     {},
     {},
     {}},
    {"Earth Projection 3, 74, \"survey foot\", 0, 0, 1, 2, 0, 0",
     3,
     74,
     0,
     8,
     {0, 0, 1, 2, 0, 0},
     {},
     {},
     {}},
    {"Earth Projection 1, 1017",
     1,
     1017,
     53,
     13,
     {},
     {24, -123, -94},
     {-0.02, -0.25, 0.13, 1.1, 0},
     {}},
    {"Earth Projection 1, 1002",
     1,
     1002,
     30,
     13,
     {},
     {-168, -60, 320},
     {0, 0, 0, 0, 2.337229166667},
     {}},
    // Custom datums carry ellipsoid and shifts (and the five parameters).
    // (These values are datum 154's, which the clause declares.)
    {"Earth Projection 8, 999, 3, -31.4, 144.3, 81.2, \"m\", 117, 0, 1, 500000, 0",
     8,
     154,
     3,
     7,
     {117, 0, 1, 500000, 0, 0},
     {-31.4, 144.3, 81.2},
     {},
     {}},
    // A custom datum equal to a numbered one is that one, as readers take
    // it: ED 50, NAD 83 (before GRS 80, as GDAL's table has it), WGS 84.
    {"Earth Projection 8, 999, 4, -87, -98, -121, \"m\", 9, 0, 0.9996, 500000, 0",
     8,
     28,
     4,
     7,
     {9, 0, 0.9996, 500000, 0, 0},
     {-87, -98, -121},
     {},
     {}},
    {"Earth Projection 1, 999, 0, 0, 0, 0", 1, 74, 0, 13, {}, {}, {}, {}},
    {"Earth Projection 8, 999, 3, -31.5, 144.3, 81.2, \"m\", 117, 0, 1, 500000, 0",
     8,
     999,
     3,
     7,
     {117, 0, 1, 500000, 0, 0},
     {-31.5, 144.3, 81.2},
     {},
     {}},
    {"Earth Projection 1, 9999, 28, 0, 0, 0, 0, 0, 0, 0, 0", 1, 104, 28, 13, {}, {}, {}, {}},
    {"Earth Projection 1, 9999, 28, 1, 2, 3, 0.5, -0.25, 1.5, 8.3, 0",
     1,
     9999,
     28,
     13,
     {},
     {1, 2, 3},
     {0.5, -0.25, 1.5, 8.3, 0},
     {}},
    // Bounds, after a blank or a comma.
    {"Earth Projection 8, 104, \"m\", 117, 0, 0.9996, 500000, 0 Bounds (400000, 3000000) "
     "(600000, 5000000)",
     8,
     104,
     28,
     7,
     {117, 0, 0.9996, 500000, 0, 0},
     {},
     {},
     Bounds{4e5, 3e6, 6e5, 5e6}},
    {"Earth Projection 1, 104, Bounds (-180, -90) (180, 90)",
     1,
     104,
     28,
     13,
     {},
     {},
     {},
     Bounds{-180, -90, 180, 90}},
    {"Earth Projection 20, 104, \"m\", 0, -90, 0.972769012892, 0, 0 Bounds(-3e6,-3e6)(3e6,3e6)",
     20,
     104,
     28,
     7,
     {0, -90, 0.972769012892, 0, 0, 0},
     {},
     {},
     Bounds{-3e6, -3e6, 3e6, 3e6}},
    {"NonEarth Units \"m\" Bounds (0, 0) (1000, 2000)",
     0,
     104,
     28,
     7,
     {},
     {},
     {},
     Bounds{0, 0, 1000, 2000}},
    {"NonEarth Units \"ft\" Bounds (-1.5, -2.5) (1e6, 2e6)  ",
     0,
     104,
     28,
     3,
     {},
     {},
     {},
     Bounds{-1.5, -2.5, 1e6, 2e6}},
    {"Earth Projection 33, 104, \"km\", 0, 0, 0, 0", 33, 104, 28, 1, {}, {}, {}, {}},
};

TEST(MapinfoCoordSys, AcceptedClauses) {
    for (const Accepted &c : kAccepted) {
        SCOPED_TRACE(c.clause);
        // Fresh for each clause, so a field the parser failed to set can't pass on a value left by
        // the row before.
        CoordSys parsed;
        std::string reason;
        // A refused clause ends the whole test here, because the fields below would mean nothing.
        // The rows after it are then not run.
        ASSERT_TRUE(ParseCoordSys(c.clause, parsed, reason)) << reason;
        // Zero can double as the NonEarth mark because an Earth clause with projection type 0 is
        // refused, as kRefused checks.
        EXPECT_EQ(parsed.earth, c.projection != 0);
        EXPECT_EQ(parsed.projection, c.projection);
        EXPECT_EQ(parsed.datum, c.datum);
        EXPECT_EQ(parsed.ellipsoid, c.ellipsoid);
        EXPECT_EQ(parsed.unitId, c.unitId);
        // Compared exactly, unused slots included, so the parser must give the same double the
        // compiler makes of the same decimal text.
        EXPECT_EQ(parsed.params, c.params);
        // Compared one by one so that a failure names the index.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(parsed.shift[i], c.shift[i]) << i;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(parsed.datumParams[i], c.datumParams[i]) << i;
        // This has to be an ASSERT: the branch below looks only at the expected bounds, and
        // reading parsed.bounds while it is empty would be undefined behaviour.
        ASSERT_EQ(parsed.bounds.has_value(), c.bounds.has_value());
        if (c.bounds) {
            // Exact again: the parser must hand on the declared bounds as written, neither rounded
            // nor widened.
            EXPECT_EQ(parsed.bounds->xmin, c.bounds->xmin);
            EXPECT_EQ(parsed.bounds->ymin, c.bounds->ymin);
            EXPECT_EQ(parsed.bounds->xmax, c.bounds->xmax);
            EXPECT_EQ(parsed.bounds->ymax, c.bounds->ymax);
        }
    }
}

struct Refused {
    const char *clause;
    // The whole message, not a part of it, so rewording a reason in the parser means changing its
    // rows here.
    const char *reason;
};

// Several rows sit on a limit. Bounds need a minimum strictly below the maximum on both axes, so
// (0, 0) (0, 1) fails on x and (0, 5) (1, 1) on y. Bounds from -1e308 to 1e308 hold finite
// numbers, but their width of 2e308 overflows a double; a width of 1e-300 is refused at the other
// end. "inf" and "1e999" are refused as parameters since neither gives a finite double. Ellipsoid
// 53 is refused in a custom datum, though datum 1017, which uses it, is accepted by number.
const Refused kRefused[] = {
    {"NonEarth Units \"m\"", "NonEarth needs Bounds"},
    {"Earth Projection 35, 104, \"m\", 0, 0, 0, 0, 1, 0, 0", "projection type 35 is not supported"},
    {"Earth Projection 34, 104, \"m\", 0, 0, 1, 0, 0", "projection type 34 is not supported"},
    {"Earth Projection 0, 104", "projection type 0 is not supported"},
    {"Earth Projection 1008, 104, \"m\", 0, 0, 1, 0, 0", "projection type 1008 is not supported"},
    {"Earth Projection 1, 1234", "unknown datum 1234"},
    {"Earth Projection 1, 160", "unknown datum 160"},
    {"Earth Projection 1, -1", "unknown datum -1"},
    {"Earth Projection 1, 999, 53, 0, 0, 0", "unknown ellipsoid 53"},
    {"Earth Projection 8, 104, \"m\", 117, 0, 0.9996, 500000, 0 Affine Units \"m\", 1, 0, 0, 0, 1, "
     "0",
     "Affine is not supported"},
    {"NonEarth Affine Units \"m\", 1, 0, 0, 0, 1, 0 Units \"m\" Bounds (0, 0) (1, 1)",
     "Affine is not supported"},
    {"NonEarth Units \"m\" Bounds (0, 0) (0, 1)", "Bounds minimum not below maximum"},
    {"NonEarth Units \"m\" Bounds (0, 5) (1, 1)", "Bounds minimum not below maximum"},
    {"NonEarth Units \"m\" Bounds (0, 0) (1e-300, 1)",
     "Bounds beyond what a table's grid can span"},
    {"NonEarth Units \"m\" Bounds (-1e308, 0) (1e308, 1)",
     "Bounds beyond what a table's grid can span"},
    {"Earth Projection 1, 104 Bounds (10, 0) (-10, 1)", "Bounds minimum not below maximum"},
    {"Earth Projection 8, 104, \"m\", 117, 0, 0.9996, 500000",
     "projection type 8 takes 5 parameters, not 4"},
    {"Earth Projection 10, 104, \"m\", 0, 0, 1", "projection type 10 takes 1 parameters, not 3"},
    {"Earth Projection 8, 104", "projection type 8 needs a unit"},
    {"Earth Projection 8, 104, \"furlong\", 117, 0, 0.9996, 500000, 0", "unknown unit \"furlong\""},
    {"NonEarth Units \"metres\" Bounds (0, 0) (1, 1)", "unknown unit \"metres\""},
    // A reason shows at most 20 bytes of the clause, printable ASCII.
    {"NonEarth Units \"metres\x10 of the local mine grid\" Bounds (0, 0) (1, 1)",
     "unknown unit \"metres? of the local...\""},
    {"Earth Projection 1, 104, \"m\"", "expected the end of the clause, found \"\"m\"\""},
    {"Earth Projection 8, 104, \"m\", 117, 0, inf, 500000, 0",
     "expected a parameter, found \"inf, 500000, 0\""},
    {"Earth Projection 8, 104, \"m\", 117, 0, 1e999, 500000, 0",
     "expected a parameter, found \"1e999, 500000, 0\""},
    {"", "expected Earth or NonEarth, found the end of the clause"},
    {"Earthly Projection 1, 104", "expected Earth or NonEarth, found \"Earthly Projection 1...\""},
    {"Earth Projection 1.5, 104", "expected a projection type, found \"1.5, 104\""},
    {"Earth Projection 1 104", "expected \",\" and a datum, found \"104\""},
    {"NonEarth Units \"m\" Bounds (0, 0) (1, 1) Bounds (0, 0) (1, 1)",
     "expected the end of the clause, found \"Bounds (0, 0) (1, 1)\""},
    {"NonEarth Units \"m\" Bounds (0, 0)", "expected \"(\", found the end of the clause"},
    {"Earth Projection 1, 999, 28, 1, 2",
     "expected \",\" and a datum shift, found the end of "
     "the clause"},
    {"Earth Projection 1, 9999, 28, 1, 2, 3, 0, 0, 0, 1",
     "expected \",\" and a datum parameter, found the end of the clause"},
    {"NonEarth Units m Bounds (0, 0) (1, 1)",
     "expected a unit in quotes, found \"m Bounds (0, 0) (1, ...\""},
};

TEST(MapinfoCoordSys, RefusedClauses) {
    for (const Refused &c : kRefused) {
        SCOPED_TRACE(c.clause);
        CoordSys parsed;
        std::string reason;
        // Not an ASSERT, so one clause wrongly accepted doesn't hide the rows after it. What a
        // refusal leaves in parsed is not checked.
        EXPECT_FALSE(ParseCoordSys(c.clause, parsed, reason));
        EXPECT_EQ(reason, c.reason);
    }
}

// Every datum row names an ellipsoid of the table, but for the two whose
// ellipsoids (53, 55) have no known axes; numbers are unique.
TEST(MapinfoCoordSys, DatumRowsNameKnownEllipsoids) {
    // Adding or removing a datum row means changing this count.
    EXPECT_EQ(Datums().size(), 189u);
    for (const Datum &datum : Datums()) {
        SCOPED_TRACE(datum.number);
        // Comparing addresses is what proves numbers unique: if two rows shared a number, the
        // lookup would return one of them and the check would fail for the other.
        EXPECT_EQ(FindDatum(datum.number), &datum);
        // Skipped only after the lookup check, so these two rows are still tested for uniqueness.
        if (datum.number == 1017 || datum.number == 161) continue;
        EXPECT_NE(FindEllipsoid(datum.ellipsoid), nullptr);
    }
    // 999 and 9999 introduce custom datums in a clause and stay as the parsed datum when no
    // numbered one matches, so no row may carry them.
    EXPECT_EQ(FindDatum(999), nullptr);
    EXPECT_EQ(FindDatum(9999), nullptr);
    // The same address check makes unit ids unique.
    for (const Unit &unit : Units()) EXPECT_EQ(FindUnitById(unit.id), &unit);
    // Degrees have an id but no row among the units, so code that looks up a unit by id must be
    // ready for null.
    EXPECT_EQ(FindUnitById(kDegreesUnitId), nullptr);
}

}  // namespace
}  // namespace pointwright::mapinfo

namespace pointwright::mapinfo {
namespace {

// The grid readers give a table whose clause and data bound nothing, as
// GDAL 3.6 chose it; and Mercator's header parameters.
TEST(MapinfoCoordSys, DefaultBoundsAndHeaderParameters) {
    // The projected rows span 3e7 either side of the false easting and 1.5e7 either side of the
    // false northing. For projection 8, 39500000 gives 9500000 to 69500000 in x. For projection 3,
    // 700000 and 6600000 give -29300000 to 30700000 and -8400000 to 21600000. The last row
    // declares Bounds of its own and still expects the default grid: DefaultBounds doesn't return
    // the declared ones.
    const struct {
        const char *clause;
        Bounds bounds;
    } cases[] = {
        {"Earth Projection 1, 104", {-1000, -1000, 1000, 1000}},
        {"Earth Projection 8, 104, \"m\", 117, 0, 1, 39500000, 0",
         {9500000, -15e6, 69500000, 15e6}},
        {"Earth Projection 3, 33, \"m\", 3, 46.5, 44, 49, 700000, 6600000",
         {-29300000, -8400000, 30700000, 21600000}},
        {"Earth Projection 10, 157, \"m\", 0", {-3e7, -1.5e7, 3e7, 1.5e7}},
        {"NonEarth Units \"m\" Bounds (0, 0) (1, 1)", {-3e7, -1.5e7, 3e7, 1.5e7}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.clause);
        CoordSys parsed;
        std::string reason;
        ASSERT_TRUE(ParseCoordSys(c.clause, parsed, reason)) << reason;
        const Bounds b = DefaultBounds(parsed);
        // Exact comparison is fair here, since these limits are whole numbers that a double holds
        // exactly.
        EXPECT_EQ(b.xmin, c.bounds.xmin);
        EXPECT_EQ(b.ymin, c.bounds.ymin);
        EXPECT_EQ(b.xmax, c.bounds.xmax);
        EXPECT_EQ(b.ymax, c.bounds.ymax);
    }
    // Used for both clauses below, so the second parse must also replace what the first one left.
    CoordSys mercator;
    std::string reason;
    ASSERT_TRUE(ParseCoordSys("Earth Projection 10, 104, \"m\", 12.5", mercator, reason));
    // The clause gives one parameter, and the 1 in the third slot comes from HeaderParameters: the
    // parser leaves that slot zero, as the projection 10 row of kAccepted shows. The parentheses
    // around the array keep the macro from splitting it at its commas.
    EXPECT_EQ(HeaderParameters(mercator), (std::array<double, 6>{12.5, 0, 1, 0, 0, 0}));
    ASSERT_TRUE(ParseCoordSys("Earth Projection 26, 104, \"m\", 12.5, 3", mercator, reason));
    // Projection 26 gives its second parameter itself, and its third slot stays 0: the added 1
    // belongs to projection 10 and must not carry over.
    EXPECT_EQ(HeaderParameters(mercator), (std::array<double, 6>{12.5, 3, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace pointwright::mapinfo
