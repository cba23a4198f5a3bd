/*
 * Pins the texts of the vocabulary tables together with their positions, because the tables are
 * read by index and a moved entry is as wrong as a misspelled one. The display format and edit
 * masks are different: InitializeGisbaseUnit builds them and FinalizeGisbaseUnit empties them, and
 * they are shared by the whole process. The fixture pairs the two calls around each of its tests,
 * and the last test reaches the same texts through the library's own load and unload.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "conversion/tabtomif_api.h"
#include "export/Pointwright.h"
#include "tests/support/comma_locale.h"
#include "tests/support/export_fixture.h"
#include "vocabulary/PropertyFields.h"
#include "vocabulary/UnitConverter.h"
#include "vocabulary/gisbaseUnit.h"

namespace pointwright::vocabulary {
namespace {

TEST(UnitConverterTables, EveryCategoryFromMassOnHasItsOwnUnitList) {
    ASSERT_EQ(CategoryNames.size(), 19u);
    EXPECT_EQ(CategoryNames[0], "Unknown");
    // Category 0 has no units, and an index just past the last category gives an empty list
    // instead of reading beyond the table.
    EXPECT_TRUE(UnitNames(0).empty());
    EXPECT_TRUE(UnitNames(CategoryNames.size()).empty());

    struct Row {
        std::string_view category;
        std::span<const std::string_view> list;
        std::size_t count;
        std::string_view first;
    };
    const Row rows[] = {
        {"Mass", MassUnits, 16, "Kilogram"},
        {"Distance", DistanceUnits, 25, "Meter"},
        {"Time", TimeUnits, 14, "Second"},
        {"Force", ForceUnits, 12, "Newton"},
        {"Temperature", TemperatureUnits, 3, "Kelvin"},
        {"Angle", AngleUnits, 5, "Degree"},
        {"RadioActivity", RadioActivityUnits, 6, "Curie"},
        {"Energy", EnergyUnits, 26, "Joule"},
        {"Area", AreaUnits, 18, "SquareMeter"},
        {"Volume", VolumeUnits, 27, "Liter"},
        {"Flow", FlowUnits, 8, "LiterPerSecond"},
        {"MassFlow", MassFlowUnits, 6, "KilogramPerSecond"},
        {"Pressure", PressureUnits, 31, "NewtonPerSquareMeter"},
        {"Velocity", VelocityUnits, 20, "MeterPerSecond"},
        {"Accelleration", AccelerationUnits, 5, "MeterPerSecondSquared"},
        {"Power", PowerUnits, 21, "JoulePerSecond"},
        {"FuelConsumption", FuelConsumptionUnits, 4, "KilometersPerLiter"},
        {"Torque", TorqueUnits, 13, "NewtonMeter"},
    };
    // The 18 rows and "Unknown" make up the 19 categories, so a new category fails here until it
    // gets a row.
    ASSERT_EQ(std::size(rows) + 1, CategoryNames.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row &row = rows[i];
        // Row 0 is "Mass", which is category 1.
        const std::size_t category = i + 1;
        SCOPED_TRACE(row.category);
        EXPECT_EQ(CategoryNames[category], row.category);
        // Stops the test on a wrong size, because front() on an empty list is undefined.
        ASSERT_EQ(row.list.size(), row.count);
        EXPECT_EQ(row.list.front(), row.first);
        // Compares addresses, not texts: UnitNames must hand out the named table itself, so a
        // category wired to another list fails even if the sizes match.
        EXPECT_EQ(UnitNames(category).data(), row.list.data());
        EXPECT_EQ(UnitNames(category).size(), row.count);
    }
}

// Positions count from 0 and the odd spellings are the expected values, so tidying one of them in
// a table fails this test.
TEST(UnitConverterTables, MisspelledNamesStayAsHostsStoreThem) {
    struct Row {
        std::span<const std::string_view> list;
        std::size_t position;
        std::string_view text;
    };
    const Row rows[] = {
        {CategoryNames, 15, "Accelleration"}, {MassUnits, 5, "CaratMmetric"},
        {VelocityUnits, 14, "MilesPerour"},   {VelocityUnits, 15, "veMilesPerMinute"},
        {VolumeUnits, 19, "Litres1901_1964"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        // Indexing a span is unchecked, so the position is tested against the size first.
        ASSERT_LT(row.position, row.list.size());
        EXPECT_EQ(row.list[row.position], row.text);
    }
}

TEST(GisbaseTables, PositionsPairUp) {
    ASSERT_EQ(CoordDisplayNames.size(), 3u);
    ASSERT_EQ(AxisNames.size(), 6u);
    struct Display {
        std::string_view name, firstAxis, secondAxis;
    };
    const Display displays[] = {
        {"Easting-Northing", "Easting", "Northing"},
        {"Decimal Long-Lat", "Longitude", "Latitude"},
        {"D M S Long-Lat", "Longitude", "Latitude"},
    };
    for (std::size_t i = 0; i < std::size(displays); ++i) {
        SCOPED_TRACE(displays[i].name);
        EXPECT_EQ(CoordDisplayNames[i], displays[i].name);
        // Each display owns two neighbouring axis names: display 1, "Decimal Long-Lat", has its
        // axes at positions 2 and 3.
        EXPECT_EQ(AxisNames[2 * i], displays[i].firstAxis);
        EXPECT_EQ(AxisNames[2 * i + 1], displays[i].secondAxis);
    }

    ASSERT_EQ(HemisphereLetters.size(), 4u);
    // HemisphereLetters and AxisLetters run in parallel: west and east at positions 0 and 1 go
    // with X, south and north at 2 and 3 with Y.
    const std::string_view hemispheres[][2] = {{"W", "X"}, {"E", "X"}, {"S", "Y"}, {"N", "Y"}};
    for (std::size_t i = 0; i < std::size(hemispheres); ++i) {
        EXPECT_EQ(HemisphereLetters[i], hemispheres[i][0]);
        EXPECT_EQ(AxisLetters[i], hemispheres[i][1]);
    }

    // Checking the first, the last and one entry between them shows up a shift in the order.
    ASSERT_EQ(LayerThemeIds.size(), 6u);
    EXPECT_EQ(LayerThemeIds[0], "HLNR_Layer_Theme_Vector_ENTITY_ID");
    EXPECT_EQ(LayerThemeIds[2], "HLNR_Layer_Theme_SPGrid_ENTITY_ID");
    EXPECT_EQ(LayerThemeIds[5], "HLNR_Layer_Theme_GPSVector_ENTITY_ID");
}

TEST(PropertyFieldTables, EntriesFollowTheFieldKind) {
    struct Row {
        TFieldKind kind;
        std::string_view name, format;
    };
    const Row rows[] = {
        {TFieldKind::Char, "char", "  %s %s(%d)"},
        {TFieldKind::Integer, "integer", "  %s %s"},
        {TFieldKind::Smallint, "smallint", "  %s %s"},
        {TFieldKind::Decimal, "decimal", "  %s %s(%d,%d)"},
        {TFieldKind::Float, "float", "  %s %s"},
        {TFieldKind::Date, "date", "  %s %s"},
        {TFieldKind::Logical, "logical", "  %s %s"},
        {TFieldKind::Binary, "binary", "  %s %s(%d)"},
    };
    // A field kind added without a row here stops the build.
    static_assert(std::size(rows) == kFieldKindCount);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FieldKindName(row.kind), row.name);
        // The formats differ in the numbers they take after the two strings: one for char and
        // binary, two for decimal, none for the rest. Code that fills them in has to pass
        // arguments to match.
        EXPECT_EQ(FieldDeclFormat(row.kind), row.format);
    }
    // A value outside the known kinds gives an empty name.
    EXPECT_TRUE(FieldKindName(static_cast<TFieldKind>(kFieldKindCount)).empty());

    ASSERT_EQ(BooleanNames.size(), 2u);
    EXPECT_EQ(BooleanName(false), "False");
    EXPECT_EQ(BooleanName(true), "True");
}

class GisbaseBuiltTexts : public ::testing::Test {
protected:
    void SetUp() override { InitializeGisbaseUnit(); }
    void TearDown() override { FinalizeGisbaseUnit(); }

    // Compares the complete texts, so a leftover doubled percent sign or an unreplaced mark shows.
    // The longitude mask has three 9s before its first mark and the latitude mask two, as degrees
    // run to 180 and to 90.
    static void ExpectBuilt() {
        EXPECT_EQ(DmsDisplayFormat(), "%1C%d*%0.2d'%5.2f\"");
        EXPECT_EQ(LongitudeEditMask(), "!>L999*99'99.99\";1;0");
        EXPECT_EQ(LatitudeEditMask(), "!>L99*99'99.99\";1;0");
    }
};

TEST_F(GisbaseBuiltTexts, MarksAreSubstitutedAndPercentSignsHalved) {
    ExpectBuilt();
    // SetUp has already built the texts; building again without a finalize between must give the
    // same texts, not longer ones.
    InitializeGisbaseUnit();
    ExpectBuilt();
}

TEST_F(GisbaseBuiltTexts, FinalizeEmptiesAndInitializeRebuilds) {
    FinalizeGisbaseUnit();
    EXPECT_TRUE(DmsDisplayFormat().empty());
    EXPECT_TRUE(LongitudeEditMask().empty());
    EXPECT_TRUE(LatitudeEditMask().empty());
    InitializeGisbaseUnit();
    ExpectBuilt();
}

TEST_F(GisbaseBuiltTexts, CommaDecimalLocaleLeavesTextsUnchanged) {
    // The texts from SetUp were built under the earlier locale. They are emptied first so that the
    // comparison sees texts built while the comma locale is active.
    FinalizeGisbaseUnit();
    testing::CommaDecimalLocale locale;
    if (!locale.active()) {
        // Skipping here leaves the texts emptied, so TearDown finalizes a second time, which has
        // to be harmless.
        GTEST_SKIP() << "no locale with a comma decimal separator";
    }
    InitializeGisbaseUnit();
    ExpectBuilt();
}

}  // namespace
}  // namespace pointwright::vocabulary

namespace pointwright {
namespace {

// The library's load builds the masks beside binding the converter, and
// touches no file; its unload releases them with everything else.
TEST(LoadSequence, BuildsTheMasksAtLoadAndReleasesThemAtUnload) {
    testing::FaultPlatform os;
    os.converterFile = testing::kRecordingConverter;
    // Empty before the load, which proves that the masks checked next come from LibraryInitialize.
    // It also relies on earlier tests in the same process having released theirs.
    EXPECT_EQ(vocabulary::LongitudeEditMask(), "");
    LibraryInitialize(os);
    EXPECT_EQ(vocabulary::LongitudeEditMask(), "!>L999*99'99.99\";1;0");
    EXPECT_EQ(vocabulary::LatitudeEditMask(), "!>L99*99'99.99\";1;0");
    EXPECT_TRUE(conversion::Converter().ConverterLoaded);
    EXPECT_EQ(os.Count(testing::FaultPlatform::Call::Create), 0);
    LibraryFinalize(false);
    EXPECT_EQ(vocabulary::DmsDisplayFormat(), "");
    EXPECT_EQ(vocabulary::LongitudeEditMask(), "");
    // The flag and the handle are both checked, so an unload that resets only one of them fails.
    EXPECT_FALSE(conversion::Converter().ConverterLoaded);
    EXPECT_EQ(conversion::Converter().ConverterHandle, nullptr);
}

}  // namespace
}  // namespace pointwright
