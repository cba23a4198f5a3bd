// pointwright: exports the points of any vector layer GDAL reads to a
// MapInfo Interchange pair and table, through the Pointwright library.
#include <gdal.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/export_run.h"
#include "cli/failure.h"
#include "cli/gdal_messages.h"
#include "cli/options.h"
#include "mapinfo/charsets.h"

namespace {

using pointwright::cli::ExportOptions;

// Stands at the foot of both the program's help and the export subcommand's, so the list is kept
// in one place. main returns kBadInput itself for bad arguments and passes on whatever RunExport
// returns, so a new status has to be added here as well.
constexpr const char *kExitStatus = R"(Exit status:
  0  done
  1  the library reported an error (its code and message are printed)
  2  bad arguments or bad input: a missing file, an unknown field, a bad
     colour, a geometry that is not a point, a value the kind --type
     chose cannot hold
With several inputs, the status of the worst failure (2 over 1).)";

// Ends with an empty line because main appends kExitStatus to it, and that text has no leading
// line break of its own. The limits and defaults quoted here are also spelled out in the option
// texts and messages below, so a change to one needs the others.
constexpr const char *kExportFooter = R"(
OUTPUT is the file name handed to the library: its extension becomes .mif,
the .mid and the table (.tab, .dat, .map, .id) go beside it, and what stands
there under those names is replaced. Missing folders are created. With
--output-dir, every INPUT's layer goes to DIR/<layer name>, all of them at
once, each on a handle of its own; a failure rolls back that input only.
The input is checked before OUTPUT is touched; an export that fails or is
interrupted after it started is rolled back, which deletes the new pair,
and an older table at OUTPUT is left as it was.

How the export ends:
  (default)             commit: make the table and keep the .mif/.mid pair
                        (ExportToMapInfoClose(h, 1, 0), or with --classic
                        ExportToMapInfoEnd(1, 0))
  --remove-interchange  commit, make the table and delete the pair (1, 1)
  --dry-run             read and export every point under a temporary name
                        beside OUTPUT, then roll it back (0, 0); OUTPUT is
                        not touched

Every field is a column of its own kind: text is Char (as wide as the
layer declares, else as its longest value in the charset, at most 254
bytes, longer values cut with a warning), integers Integer (Integer64 too
when every value fits in 32 bits, else Float where a float holds every
value exactly, else Char), reals Float, dates Date, booleans Logical,
date-times and times Char in ISO 8601. A CSV's columns are text, which the
host types over the whole file: a column is Integer, Float, Date or Logical
only when every value reads back from it as written, else Char with a
warning that says why (a leading zero, more than 15 significant digits, a
whole number beyond 64 bits). --type FIELD=KIND chooses a kind instead;
a value it cannot hold is an error before anything is written. Lists and
binary fields are skipped with a warning. A null is an empty value (NAN in a
Float column; readers take an empty Integer for 0, with a warning). --classic writes the layout of the four classic entry
points instead: numeric fields only, each a Char column, a null NAN.

The table keeps the layer's coordinate system, as GDAL declares it for
MapInfo (polar stereographic as MapInfo's stereographic at the pole): the
points are written as they are. A system MapInfo has no form for is
reprojected to WGS 84 longitude/latitude, and a datum MapInfo has no number
for (CGCS2000, SIRGAS 2000...) is declared as WGS 84, each with a warning.
--t-srs reprojects to a system of your choice; --coordsys declares a clause
as given, e.g. 'NonEarth Units "m"' for a local grid (without Bounds it gets
the layer's extent). A layer without a reference system is taken as
longitude/latitude. A multipoint gives one point per member, each with the
feature's row. Names and text are recoded from UTF-8 to the charset the files
declare (--charset, default WindowsSimpChinese, code page 936); when a
character is lost, a warning names a charset that keeps them all. A table
holds at most 255 colours: more are an error before anything is written,
unless --reduce-colors maps them onto 255 (median cut).

Examples:
  pointwright export stations.csv out/stations --color-field colour
  pointwright export wells.gpkg out/wells --layer wells --fields name,depth
  pointwright export survey.csv out/survey --x E --y N --srs EPSG:32650
  pointwright export cities.shp out/cities --charset WindowsLatin1
  pointwright export mine.csv out/mine --coordsys 'NonEarth Units "m"'
  pointwright export wells.gpkg out/wells --t-srs EPSG:4326 --symbol 34,12
  pointwright export parcels.csv out/parcels --type id=char -oo GEOM_POSSIBLE_NAMES=wkt
  pointwright export a.csv b.gpkg c.shp --output-dir out

)";

// "XMIN,YMIN,XMAX,YMAX": four finite numbers, each minimum below its
// maximum.
std::optional<pointwright::cli::Extent> ParseBounds(const std::string &text) {
    // Filled in the order of the text, so 0 and 2 are the x pair and 1 and 3 the y pair.
    double values[4];
    const char *at = text.c_str();
    for (int i = 0; i < 4; ++i) {
        // strtod skips blanks before a number by itself; the loop after it skips those behind one,
        // so "0 , 0, 10, 5" is read like "0,0,10,5".
        char *end = nullptr;
        values[i] = std::strtod(at, &end);
        // end stays at the start when no number was read, as for an empty part in "1,,3,4". strtod
        // also accepts "inf" and "nan" and gives an infinity for "1e999"; isfinite turns all of
        // these away.
        if (end == at || !std::isfinite(values[i])) return std::nullopt;
        while (*end == ' ') ++end;
        // The comparison uses the character before the step, so on success end stands just past
        // the comma, where the next number starts. At the end of a text that is too short it meets
        // the closing null and returns without reading further.
        if (i < 3 && *end++ != ',') return std::nullopt;
        // After the fourth number only blanks may follow: "0,0,10,5,7" is refused here.
        if (i == 3 && *end != '\0') return std::nullopt;
        at = end;
    }
    // Strictly below, so a box without width or height such as "0,0,0,5" is refused.
    if (!(values[0] < values[2]) || !(values[1] < values[3])) return std::nullopt;
    return pointwright::cli::Extent{values[0], values[1], values[2], values[3]};
}

// "SHAPE[,SIZE]": a shape from 31 to 67 and a size from 1 to 48 points.
bool ParseSymbol(const std::string &text, ExportOptions &options) {
    char *end = nullptr;
    // Base 10 only: "0x22" reads as 0 and stops at the x, which the last check refuses. A number
    // too long for a long comes back as its largest or smallest value and fails the range check.
    const long shape = std::strtol(text.c_str(), &end, 10);
    // Kept when the text has a shape alone: "34" gives shape 34 at 8 points, "34,12" shape 34 at
    // 12.
    long size = 8;
    if (end == text.c_str()) return false;
    if (*end == ',') {
        const char *sizeText = end + 1;
        // Reuses end, so that the one check for trailing text below serves both forms. "34," has
        // no digits after the comma and fails on the next line.
        size = std::strtol(sizeText, &end, 10);
        if (end == sizeText) return false;
    }
    // Both ranges are checked before the casts to 32 bits, which therefore lose nothing, and
    // before options is touched: a refused text leaves the symbol in options as it was.
    if (*end != '\0' || shape < 31 || shape > 67 || size < 1 || size > 48) return false;
    options.symbolShape = static_cast<std::int32_t>(shape);
    options.symbolSize = static_cast<std::int32_t>(size);
    return true;
}

// The two forms of the command, which one positional list cannot show.
class ExportFormatter : public CLI::Formatter {
public:
    // Replaces the usage line CLI11 would build from the declared options, so another positional
    // would have to be added here by hand. The seven blanks set the second form under the first,
    // past "Usage: ".
    std::string make_usage(const CLI::App *, std::string name) const override {
        return "Usage: " + name + " [OPTIONS] INPUT OUTPUT\n       " + name +
               " [OPTIONS] INPUT... --output-dir DIR\n";
    }
};

}  // namespace

// Declares the options, parses the arguments into ExportOptions, then checks what CLI11 cannot:
// the forms of the values and which options go together. The first failed check prints one message
// and returns kBadInput, so RunExport gets only options that passed them all.
int main(int argc, char **argv) {
    // Comes before the other GDAL calls that main makes or leads to.
    pointwright::cli::RouteGdalMessages();

    CLI::App app("Exports map points to MapInfo through the Pointwright library.", "pointwright");
    // GDALVersionInfo asks the GDAL library the program runs with, which may differ from the
    // headers it was built against.
    app.set_version_flag("--version", std::string("pointwright ") + POINTWRIGHT_VERSION +
                                          " (GDAL " + GDALVersionInfo("RELEASE_NAME") + ")");
    // Exactly one subcommand: a bare "pointwright" is a parse error and ends in kBadInput.
    app.require_subcommand(1);
    app.footer(kExitStatus);

    // add_option and add_flag keep references to these members, and app.parse writes through them.
    // So options, like paths, bounds, symbol and types below, has to be declared before the parse
    // and live on past it.
    ExportOptions options;
    CLI::App *exporting =
        app.add_subcommand("export",
                           "Export the points of a vector layer GDAL reads (CSV, GeoJSON,\n"
                           "GeoPackage, Shapefile, MapInfo...) to OUTPUT.mif/.mid and the\n"
                           "MapInfo table OUTPUT.tab.");
    auto formatter = std::make_shared<ExportFormatter>();
    // The width of the column holding the option names. The formatter belongs to the export
    // subcommand alone; the program's own help keeps CLI11's layout.
    formatter->column_width(26);
    exporting->formatter(formatter);
    std::vector<std::string> paths;
    // One list takes both forms of the command. How many paths are right depends on --output-dir,
    // so required() only asks for one and the count is checked after the parse. The blank option
    // text suppresses the type label CLI11 would print.
    exporting
        ->add_option("INPUT", paths,
                     "the vector dataset to read, then OUTPUT: the\n"
                     "file name handed to the library, e.g.\n"
                     "out/wells; what stands there is replaced.\n"
                     "With --output-dir, every path is an INPUT")
        ->required()
        ->option_text(" ");
    exporting
        ->add_option("--output-dir", options.outputDir,
                     "export every INPUT at once, each to\n"
                     "DIR/<layer name>")
        ->option_text("DIR");
    exporting->add_option("--layer", options.layer, "the layer to export, where INPUT has several")
        ->option_text("NAME");
    CLI::Option *x = exporting
                         ->add_option("--x", options.xColumn,
                                      "the CSV column of x (with --y); found\n"
                                      "without it when the columns are named x/y,\n"
                                      "lon/lat, longitude/latitude or easting/\n"
                                      "northing, in any case")
                         ->option_text("COL");
    CLI::Option *y = exporting->add_option("--y", options.yColumn, "the CSV column of y (with --x)")
                         ->option_text("COL");
    // needs works one way only, so both calls are made: --x without --y and --y without --x are
    // each a parse error.
    x->needs(y);
    y->needs(x);
    // The pointer is kept so that the count can be asked after the parse.
    CLI::Option *fields = exporting
                              ->add_option("--fields", options.fields,
                                           "the fields to export, in this order\n"
                                           "(default: every field but the colour field;\n"
                                           "with --classic every integer and real field\n"
                                           "but the colour field)")
                              ->delimiter(',')
                              // One argument, so that the paths after it stay paths.
                              ->allow_extra_args(false)
                              ->option_text("A,B,...");
    exporting
        ->add_option("--color", options.color,
                     "one colour for every point, #RRGGBB or R,G,B\n"
                     "(default: the colour of the feature's OGR\n"
                     "symbol style, else black)")
        ->option_text("#RRGGBB");
    exporting
        ->add_option("--color-field", options.colorField,
                     "the field holding each feature's colour:\n"
                     "#RRGGBB, R,G,B or an integer 0xRRGGBB; an empty\n"
                     "value falls back to the style, else black")
        ->option_text("FIELD");
    exporting
        ->add_option("--srs", options.srs,
                     "the reference system of INPUT where it declares\n"
                     "none or a wrong one (EPSG:32650, WKT, PROJ)")
        ->option_text("SRS");
    exporting
        ->add_option("--t-srs", options.targetSrs,
                     "reproject to this reference system and declare\n"
                     "it (EPSG:4326, WKT, PROJ); default: keep the\n"
                     "layer's")
        ->option_text("SRS");
    exporting
        ->add_option("--coordsys", options.coordsys,
                     "declare this MapInfo clause (what follows\n"
                     "CoordSys in a .mif) and write the coordinates\n"
                     "as they are, e.g. 'NonEarth Units \"m\"'")
        ->option_text("CLAUSE");
    // Taken as text and parsed by ParseBounds after the parse, so that the error can quote what
    // was given.
    std::string bounds;
    exporting
        ->add_option("--bounds", bounds,
                     "the table's coordinate space, in the declared\n"
                     "system's units; points outside are an error")
        ->option_text("XMIN,YMIN,XMAX,YMAX");
    exporting
        ->add_option("--charset", options.charset,
                     "the MapInfo charset of names and text\n"
                     "(default WindowsSimpChinese, code page 936)")
        ->option_text("NAME");
    // Kept as text beside the parsed shape and size, because the check for --classic asks whether
    // --symbol was given at all, even with the default values.
    std::string symbol;
    exporting
        ->add_option("--symbol", symbol,
                     "every point's MapInfo symbol, 31 to 67, and\n"
                     "size, 1 to 48 points (default 39,8)")
        ->option_text("SHAPE[,SIZE]");
    exporting->add_flag("--reduce-colors", options.reduceColors,
                        "map more than 255 colours onto 255 (median\n"
                        "cut) instead of refusing them");
    exporting->add_flag("--skip-non-points", options.skipNonPoints,
                        "skip and count the features that are not points\n"
                        "(or have a null or empty geometry) instead of\n"
                        "stopping");
    exporting->add_flag("--remove-interchange", options.removeInterchange, "keep only the table");
    exporting->add_flag("--dry-run", options.dryRun, "export and roll back, leaving nothing");
    exporting->add_flag("--classic", options.classic,
                        "through the four classic entry points:\n"
                        "numeric fields only, each a Char column");
    std::vector<std::string> types;
    // A vector option would otherwise take the arguments after it too. With one value for each
    // --type, "--type id=char in.csv out/wells" leaves both paths to INPUT.
    exporting
        ->add_option("--type", types,
                     "the kind of FIELD's column: char, char(N),\n"
                     "integer, float, date or logical (repeatable);\n"
                     "a value it cannot hold is an error")
        ->allow_extra_args(false)
        ->option_text("FIELD=KIND");
    // One value for each use, for the same reason as --type. Only the form NAME=VALUE is checked
    // below.
    exporting
        ->add_option("--open-option", options.openOptions,
                     "hand GDAL this open option for every INPUT\n"
                     "(repeatable; -oo as in ogr2ogr), e.g.\n"
                     "AUTODETECT_TYPE=YES")
        ->allow_extra_args(false)
        ->option_text("NAME=VALUE");
    exporting->footer(std::string(kExportFooter) + kExitStatus);

    // CLI11 has no option of two letters after one dash: ogr2ogr's -oo is
    // taken as --open-option.
    std::vector<std::string> arguments;
    // CLI11's parse of a string vector expects the last argument first, hence the loop backwards:
    // "export a.csv out/a" is handed over as out/a, a.csv, export. argv[0] is left out. An
    // argument that is exactly "-oo" is replaced wherever it stands, even as another option's
    // value.
    for (int i = argc - 1; i >= 1; --i)
        arguments.push_back(std::string(argv[i]) == "-oo" ? "--open-option" : argv[i]);
    try {
        app.parse(arguments);
    } catch (const CLI::ParseError &error) {
        // --help and --version come this way too, as successes.
        if (error.get_exit_code() == 0) return app.exit(error);
        // Printed here rather than through app.exit, whose status would be CLI11's own error
        // number and not one of those in kExitStatus.
        std::fprintf(stderr,
                     "pointwright: error: %s\nRun 'pointwright export --help' for the options.\n",
                     error.what());
        return pointwright::cli::kBadInput;
    }
    // Taken from the option's count rather than from the list, so that what was asked for is known
    // apart from what the list holds.
    options.fieldsGiven = fields->count() > 0;
    // "--fields 'depth, yield'" names "yield", not " yield".
    for (std::string &name : options.fields) {
        // For a name of blanks only, find_first_not_of gives npos and the whole name is erased.
        // The next line then adds 1 to npos, which wraps to 0, and erases nothing from an empty
        // string.
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
    }
    if (options.outputDir.empty()) {
        // Without --output-dir a third path is an error and not a second input, since the last
        // path would be taken as OUTPUT and replaced.
        if (paths.size() != 2) {
            std::fprintf(stderr,
                         "pointwright: error: give INPUT OUTPUT, or INPUT... --output-dir DIR\n"
                         "Run 'pointwright export --help' for the options.\n");
            return pointwright::cli::kBadInput;
        }
        options.inputs = {paths[0]};
        options.output = paths[1];
    } else {
        options.inputs = paths;
    }
    // Returns the status as well as printing, so a check can report and leave main in one
    // statement.
    auto bad = [](const std::string &message) {
        std::fprintf(stderr, "pointwright: error: %s\n", message.c_str());
        return pointwright::cli::kBadInput;
    };
    if (!bounds.empty()) {
        // Set only when --bounds has a text, so an empty optional means that none was given; the
        // check for --classic relies on that.
        options.bounds = ParseBounds(bounds);
        if (!options.bounds) {
            return bad("--bounds \"" + bounds +
                       "\" is not XMIN,YMIN,XMAX,YMAX: four numbers, each minimum below its "
                       "maximum");
        }
    }
    if (!symbol.empty()) {
        if (!ParseSymbol(symbol, options)) {
            return bad("--symbol \"" + symbol +
                       "\" is not SHAPE[,SIZE]: a shape from 31 to 67 and a size from 1 to 48 "
                       "points");
        }
    }
    // An empty name means the default and is not looked up. An unknown one is answered with the
    // list of every name Charsets() holds.
    if (!options.charset.empty() && !pointwright::mapinfo::FindCharset(options.charset)) {
        std::string names;
        for (const auto &charset : pointwright::mapinfo::Charsets())
            names += (names.empty() ? "" : ", ") + std::string(charset.name);
        return bad("--charset \"" + options.charset +
                   "\" is not a MapInfo charset; one of: " + names);
    }
    for (const std::string &given : types) {
        // Splits at the last equals sign, so a field name may contain one: "a=b=float" is the
        // field "a=b" with the kind "float".
        const std::size_t equals = given.rfind('=');
        // The case without an equals sign has to be caught first: npos + 1 wraps to 0, so substr
        // would take the whole text, and a lone "char" would pass as a kind.
        const std::optional<pointwright::cli::ColumnType> type =
            equals == std::string::npos
                ? std::nullopt
                : pointwright::cli::ParseColumnType(given.substr(equals + 1));
        // An equals sign in first place leaves no field name, as in "=char". Past this check
        // equals is a real position, which the substr below depends on.
        if (!type || equals == 0) {
            return bad("--type \"" + given +
                       "\" is not FIELD=KIND, KIND one of char, char(N) with N from 1 to 254, "
                       "integer, float, date, logical");
        }
        const std::string field = given.substr(0, equals);
        // Names are compared exactly, letter case included: "Id=char" and "id=float" count as two
        // fields here.
        for (const auto &earlier : options.types) {
            if (earlier.field == field) return bad("--type names field \"" + field + "\" twice");
        }
        // Keeps the kind as the user spelled it next to its parsed form.
        options.types.push_back({field, given.substr(equals + 1), *type});
    }
    for (const std::string &option : options.openOptions) {
        // An empty option has no equals sign, so the first test ends the condition before front(),
        // which needs at least one character. "NAME=" with an empty value passes.
        if (option.find('=') == std::string::npos || option.front() == '=') {
            return bad("--open-option \"" + option + "\" is not NAME=VALUE");
        }
    }
    // Each check overwrites the one before, so with several conflicts only the last pair in this
    // order is named.
    const char *conflict = nullptr;
    if (options.dryRun && options.removeInterchange)
        conflict = "--dry-run and --remove-interchange";
    if (!options.color.empty() && !options.colorField.empty())
        conflict = "--color and --color-field";
    if (!options.coordsys.empty() && !options.targetSrs.empty())
        conflict = "--coordsys and --t-srs";
    if (!options.coordsys.empty() && !options.srs.empty()) conflict = "--coordsys and --srs";
    if (conflict) {
        std::fprintf(stderr, "pointwright: error: %s exclude each other\n", conflict);
        return pointwright::cli::kBadInput;
    }
    if (options.classic) {
        // The values behind these switches have been checked by now, so an unknown charset is
        // reported as such even with --classic. The first option given, in this order, is the one
        // named. Each pair deduces to a bool and a const char pointer, as the braced list needs a
        // single type.
        for (const auto &[given, name] : {std::pair{!options.targetSrs.empty(), "--t-srs"},
                                          std::pair{!options.coordsys.empty(), "--coordsys"},
                                          std::pair{options.bounds.has_value(), "--bounds"},
                                          std::pair{!options.charset.empty(), "--charset"},
                                          std::pair{!symbol.empty(), "--symbol"}}) {
            if (given) {
                return bad(std::string(name) +
                           " is not for --classic: the four classic entry points write WGS 84 "
                           "longitude/latitude, code page 936 and symbol 39 at 8 points");
            }
        }
    }
    // Apart from the list above because its reason is another one: the kind of the columns, not
    // the system, charset or symbol.
    if (options.classic && !options.types.empty()) {
        return bad(
            "--type is not for --classic: the four classic entry points write every "
            "column as Char, numbers only");
    }
    // Its result becomes the exit status unchanged.
    return pointwright::cli::RunExport(options);
}
