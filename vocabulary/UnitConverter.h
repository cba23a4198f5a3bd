// Names of the physical quantities a host can convert between and of the
// units within each. Hosts store and exchange a category or unit as its
// position in these lists, and some match the texts themselves, so both the
// order and the exact spelling are fixed; misspellings such as
// "Accelleration" and "MilesPerour" stay, because hosts match them as written.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace pointwright::vocabulary {

// The position here is also the index into UnitLists, so both must keep the same order: "Torque"
// is 18 and UnitLists[18] is TorqueUnits. The length of this list sets the length of UnitLists, so
// a name appended without its unit list still compiles and gives that category an empty span.
inline constexpr auto CategoryNames = std::to_array<std::string_view>({
    "Unknown",       "Mass",  "Distance",        "Time",     "Force",
    "Temperature",   "Angle", "RadioActivity",   "Energy",   "Area",
    "Volume",        "Flow",  "MassFlow",        "Pressure", "Velocity",
    "Accelleration", "Power", "FuelConsumption", "Torque",
});

// Positions count from 0, so "Kilogram" is 0 and "Tonnes" 15. A new unit belongs at the end,
// because an insertion would shift the positions hosts have stored.
inline constexpr auto MassUnits = std::to_array<std::string_view>({
    "Kilogram",
    "Quarter",
    "gram",
    "milligram",
    "Grain",
    "CaratMmetric",
    "HundredweightLong",
    "HundredweightShort",
    "OunceAvoirdupois",
    "OunceTroy",
    "Pound",
    "Slug",
    "Stone",
    "TonsUK",
    "TonsUS",
    "Tonnes",
});

// Positions run across each row, five to a row: "Furlong" opens the third row and is 10, "Yard" is
// 24. Rewrapping the rows is harmless, reordering is not.
inline constexpr auto DistanceUnits = std::to_array<std::string_view>({
    "Meter",          "Centimetre",  "Millimetre",    "SurveyorsChain", "Cubit",
    "EllUK",          "Em",          "Fathoms",       "FootUKandUS",    "FootUSsurvey",
    "Furlong",        "Hand",        "Inch",          "Kilometre",      "Leagues",
    "SurveyorsLinks", "Micron",      "MileUKandUS",   "MileNautical",   "Perch",
    "PicaComputer",   "PicaPrinter", "PointComputer", "PointPrinter",   "Yard",
});

// "Second" and "Minute" also appear in AngleUnits, at other positions: "Minute" is 4 here and 2
// there. A unit's text or position therefore identifies it only together with its category.
inline constexpr auto TimeUnits = std::to_array<std::string_view>({
    "Second",
    "Day",
    "FortNight",
    "Hour",
    "Minute",
    "Month28",
    "Month30",
    "MonthSynodic",
    "Week",
    "Year360",
    "Year365",
    "YearGregorian",
    "YearJulian",
    "YearTropical",
});

// These are forces, kept apart from the like-named masses: "PoundForce" is 6 here, while "Pound"
// is 10 in MassUnits.
inline constexpr auto ForceUnits = std::to_array<std::string_view>({
    "Newton",
    "Dyne",
    "KilogramForce",
    "KiloNewtons",
    "Kip",
    "MegaNewtons",
    "PoundForce",
    "Poundal",
    "Sthenes",
    "TonneForce",
    "TonUKForce",
    "TonUSForce",
});

// These scales differ in their zero as well as their step, so no single factor converts them: 0
// Celsius is 273.15 Kelvin and 32 Fahrenheit.
inline constexpr auto TemperatureUnits = std::to_array<std::string_view>({
    "Kelvin",
    "Celsius",
    "Fahrenheit",
});

// "Minute" and "Second" are arc measures here, 1/60 and 1/3600 of a degree, not the times of the
// same name.
inline constexpr auto AngleUnits = std::to_array<std::string_view>({
    "Degree",
    "Grad",
    "Minute",
    "Radian",
    "Second",
});

// Position does not follow size: "Curie" at 0 is 37 "GigaBecquerel", which is at 2.
inline constexpr auto RadioActivityUnits = std::to_array<std::string_view>({
    "Curie",
    "Becquerel",
    "GigaBecquerel",
    "KiloBecquerel",
    "MegaBecquerel",
    "MilliCurie",
});

// Units of equal size keep separate entries, since each has its own position and text: "Joule" at
// 0, "NewtonMetre" at 22 and "WattSecond" at 24 are the same amount of energy.
inline constexpr auto EnergyUnits = std::to_array<std::string_view>({
    "Joule",
    "BtuIT",
    "BtuTh",
    "BtuMean",
    "calIT",
    "calTh",
    "calMean",
    "cal15C",
    "cal20C",
    "CalorieFood",
    "CentigradeHeatUnit",
    "Erg",
    "FootPoundForce",
    "FootPoundal",
    "GigaJoule",
    "HorsePowerHour",
    "KiloCalorieIT",
    "KiloCalorieTh",
    "KilogramForceMetre",
    "KiloJoules",
    "KilowattHour",
    "MegaJoule",
    "NewtonMetre",
    "Therm",
    "WattSecond",
    "WattHours",
});

// The two square feet differ by only about four parts in a million, yet they are distinct entries
// at 8 and 9 and cannot stand in for each other.
inline constexpr auto AreaUnits = std::to_array<std::string_view>({
    "SquareMeter",
    "Acre",
    "Are",
    "CircularInch",
    "Hectare",
    "Hide",
    "Rood",
    "SquareCentimetres",
    "SquareFootUKandUS",
    "SquareFootUSsurvey",
    "SquareInch",
    "SquareKilometre",
    "SquareMile",
    "SquareMillimetres",
    "SquaresOfTimber",
    "SquareRod",
    "SquareYard",
    "Township",
});

// Positions run across rows of four. "CubicDecimetres" at 6 and "CubicDecametres" at 7 differ by
// one letter but a millionfold in size: 1 litre against 1,000,000.
inline constexpr auto VolumeUnits = std::to_array<std::string_view>({
    "Liter",       "BarrelsOil",       "BushelsUK",       "BushelsUS",
    "Centilitres", "CubicCentimetres", "CubicDecimetres", "CubicDecametres",
    "CubicFeet",   "CubicInches",      "CubicMetres",     "CubicMillimetres",
    "CubicYards",  "Decilitres",       "FluidOuncesUK",   "FluidOuncesUS",
    "GallonsUK",   "GallonsDryUS",     "GallonsLiquidUS", "Litres1901_1964",
    "Millilitres", "PintsUK",          "PintsDryUS",      "PintsLiquidUS",
    "QuartsUK",    "QuartsDryUS",      "QuartsLiquidUS",
});

// The hourly units repeat the order of the four per-second ones, so "GallonsUKPerSecond" at 2 has
// its hourly form at 6.
inline constexpr auto FlowUnits = std::to_array<std::string_view>({
    "LiterPerSecond",
    "CubicMeterPerSecond",
    "GallonsUKPerSecond",
    "GallonsUSPerSecond",
    "LiterPerHour",
    "CubicMeterPerHour",
    "GallonsUKPerHour",
    "GallonsUSPerHour",
});

// Laid out like FlowUnits but with three units to a group: "GramPerSecond" is 1 and "GramPerHour"
// 4.
inline constexpr auto MassFlowUnits = std::to_array<std::string_view>({
    "KilogramPerSecond",
    "GramPerSecond",
    "PoundPerSecond",
    "KilogramPerHour",
    "GramPerHour",
    "PoundPerHour",
});

// Equal pressures appear under several names, such as "NewtonPerSquareMeter" at 0 and "Pascal" at
// 17, or "HectoPascals" at 6 and "Millibars" at 16. Merging a pair would move every later
// position.
inline constexpr auto PressureUnits = std::to_array<std::string_view>({
    "NewtonPerSquareMeter",
    "Atmosphere",
    "Bar",
    "CentimetresOfMercury",
    "CentimetresOfWater",
    "FeetOfWater",
    "HectoPascals",
    "InchesOfWater",
    "InchesOfMercury",
    "KgForcePerSqCentimetre",
    "KgForcePerSqMetre",
    "KiloNewtonPerSqMetre",
    "KiloPascal",
    "KipsPerSqInch",
    "MegaNewtonsPerSqMetre",
    "MetresOfWater",
    "Millibars",
    "Pascal",
    "MillimetresOfMercury",
    "MillimetresOfWater",
    "NewtonsPerSqCentimetre",
    "NewtonsPerSqMillimetre",
    "PoundsForcePerSqFoot",
    "PoundsForcePerSqInch",
    "PoundalsPerSqFoot",
    "TonsUKForcePerSqFoot",
    "TonsUKForcePerSqInch",
    "TonsUSForcePerSqFoot",
    "TonsUSForcePerSqInch",
    "TonnesForcePerSqCm",
    "TonnesForcePerSqMetre",
});

// "MachNumber" is a ratio to the local speed of sound, so unlike its neighbours it has no fixed
// size in metres per second.
inline constexpr auto VelocityUnits = std::to_array<std::string_view>({
    "MeterPerSecond",
    "CentimetresPerMinute",
    "CentimetresPerSecond",
    "FeetPerHour",
    "FeetPerMinute",
    "FeetPerSecond",
    "InchesPerMinute",
    "InchesPerSecond",
    "KilometresPerHour",
    "KilometresPerSecond",
    "Knots",
    "MachNumber",
    "MetresHour",
    "MetresPerMinute",
    "MilesPerour",
    "veMilesPerMinute",
    "MilesPerSecond",
    "YardsPerHour",
    "YardsPerMinute",
    "YardsPerSecond",
});

// Only the quoted texts reach hosts, so this identifier can be spelled differently from its
// category name at position 15.
inline constexpr auto AccelerationUnits = std::to_array<std::string_view>({
    "MeterPerSecondSquared",
    "CentimeterPerSecondSquared",
    "FeetPerSecondSquared",
    "Gravity",
    "InchPerSecondSquared",
});

// Letter case is part of the spelling: "BtuPerhour" and "CaloriesPerMinute" differ in style, and
// an exact match depends on it. "JoulePerSecond" at 0 and "Watt" at 12 are the same power.
inline constexpr auto PowerUnits = std::to_array<std::string_view>({
    "JoulePerSecond",
    "BtuPerhour",
    "BtuPerminute",
    "BtuPersecond",
    "CaloriesPerhour",
    "CaloriesPerMinute",
    "CaloriesPerSecond",
    "FtLbForcePerMinute",
    "FtLbForcePerSecond",
    "GigaWatt",
    "HorsePowerElectric",
    "HorsePowerMetric",
    "Watt",
    "JoulesPerHour",
    "JoulesPerMinute",
    "KiloCaloriesPerHour",
    "KiloCaloriesPerMinute",
    "KgForceMetresPerHour",
    "KgForceMetresPerMinute",
    "KiloWatts",
    "MegaWatts",
});

// Each unit is distance per volume, so a larger number means less fuel used.
inline constexpr auto FuelConsumptionUnits = std::to_array<std::string_view>({
    "KilometersPerLiter",
    "MilesPerGallonUK",
    "MilesPerGallonUS",
    "MilesPerLitre",
});

// "NewtonMeter" here and "NewtonMetre" in EnergyUnits are spelled differently, so a text search
// must use the spelling of its own category.
inline constexpr auto TorqueUnits = std::to_array<std::string_view>({
    "NewtonMeter",
    "DyneCentimetre",
    "GramForceCentimetre",
    "KgForceCentimetre",
    "KgForceMetre",
    "NewtonCentimetre",
    "OunceForceInch",
    "PoundForceInch",
    "PoundForceFoot",
    "PoundalFoot",
    "TonUKForceFoot",
    "TonUSForceFoot",
    "TonneForceMetre",
});

// The unit lists by category position. "Unknown" has no units of its own.
inline constexpr std::array<std::span<const std::string_view>, CategoryNames.size()> UnitLists{{
    {},
    MassUnits,
    DistanceUnits,
    TimeUnits,
    ForceUnits,
    TemperatureUnits,
    AngleUnits,
    RadioActivityUnits,
    EnergyUnits,
    AreaUnits,
    VolumeUnits,
    FlowUnits,
    MassFlowUnits,
    PressureUnits,
    VelocityUnits,
    AccelerationUnits,
    PowerUnits,
    FuelConsumptionUnits,
    TorqueUnits,
}};

// Category positions come from hosts, so one past the end gives no units
// rather than undefined behaviour.
constexpr std::span<const std::string_view> UnitNames(std::size_t category) {
    // Category 18 gives TorqueUnits and 19 an empty span. Category 0 is empty too, so an empty
    // result does not tell "Unknown" from a position out of range. A negative code converted to
    // std::size_t becomes huge and fails the same test. The span refers to static arrays, so
    // callers may keep it.
    return category < UnitLists.size() ? UnitLists[category] : std::span<const std::string_view>{};
}

// Present so that the load and unload sequence can treat every vocabulary
// unit alike; the tables need no preparation.
void InitializeUnitConverter();
// Releases nothing, so spans and names obtained earlier stay valid after the call.
void FinalizeUnitConverter();

}  // namespace pointwright::vocabulary
