/*
 * Parses a coordinate system clause into a CoordSys and answers lookups in the constant tables of
 * projections, units, ellipsoids and datums. ParseCoordSys resets the result, then passes one
 * Reader to ReadEarth or ReadNonEarth and on to ReadBounds, each continuing where the last one
 * stopped. The first mismatch throws a Fault, which ParseCoordSys turns into a false result and a
 * reason. HeaderParameters and DefaultBounds work on a CoordSys that is already filled in.
 */
#include "mapinfo/coordsys.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "mapinfo/reasons.h"

namespace pointwright::mapinfo {
namespace {

constexpr ProjectionType kProjections[] = {
#include "mapinfo/projections.inc"
};

constexpr Unit kUnits[] = {
#include "mapinfo/units.inc"
};

constexpr Ellipsoid kEllipsoids[] = {
#include "mapinfo/ellipsoids.inc"
};

constexpr Datum kDatums[] = {
#include "mapinfo/datums.inc"
};

// What the header of a NonEarth table holds for datum and ellipsoid (WGS
// 84), though readers take neither into account for it.
constexpr int kNonEarthDatum = 104;
constexpr int kNonEarthEllipsoid = 28;

constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Text of the clause, for a reason.
std::string Shown(std::string_view text) { return mapinfo::Shown(text, 20); }

// The clause, read front to back. Each Take consumes what it matched and
// leaves the rest alone when it did not match.
class Reader {
public:
    // Only a view is kept, so the clause must outlive the Reader and the texts TakeQuoted returns.
    explicit Reader(std::string_view text) : rest_(text) {}

    bool AtEnd() {
        SkipBlanks();
        return rest_.empty();
    }

    // A keyword, in any case, not followed by a letter.
    bool PeekWord(std::string_view word) {
        SkipBlanks();
        if (rest_.size() < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (AsciiUpper(rest_[i]) != AsciiUpper(word[i])) return false;
        // The letter test keeps "Earth" from matching the start of "Earthly", while "Bounds("
        // still matches because "(" is no letter.
        return rest_.size() == word.size() || !IsLetter(rest_[word.size()]);
    }

    bool TakeWord(std::string_view word) {
        if (!PeekWord(word)) return false;
        // PeekWord has already dropped the blanks, so the word is at the very front.
        rest_.remove_prefix(word.size());
        return true;
    }

    bool Take(char c) {
        SkipBlanks();
        if (rest_.empty() || rest_.front() != c) return false;
        rest_.remove_prefix(1);
        return true;
    }

    bool TakeInt(int &value) {
        SkipBlanks();
        const char *begin = rest_.data();
        const char *const end = begin + rest_.size();
        // from_chars accepts "-" but not "+", so a plus sign is stepped over by hand.
        if (begin != end && *begin == '+') ++begin;
        const auto [stop, ec] = std::from_chars(begin, end, value);
        // from_chars would read "3.5" as 3 and stop at the point. Such text is refused whole,
        // though value may have been overwritten by then. A number too large for int is refused
        // through ec.
        if (ec != std::errc() || stop == begin ||
            (stop != end && (*stop == '.' || *stop == 'e' || *stop == 'E' || IsLetter(*stop))))
            return false;
        // Counted from rest_ and not from begin, so that a skipped "+" is removed too: "+12,"
        // loses three characters.
        rest_.remove_prefix(static_cast<std::size_t>(stop - rest_.data()));
        return true;
    }

    bool TakeNumber(double &value) {
        SkipBlanks();
        const char *begin = rest_.data();
        const char *const end = begin + rest_.size();
        if (begin != end && *begin == '+') ++begin;
        // Digits, a point or a sign only: from_chars would also take "inf"
        // and "nan", which no clause holds.
        if (begin == end || !((*begin >= '0' && *begin <= '9') || *begin == '.' || *begin == '-'))
            return false;
        const auto [stop, ec] = std::from_chars(begin, end, value);
        if (ec != std::errc() || stop == begin || (stop != end && IsLetter(*stop))) return false;
        rest_.remove_prefix(static_cast<std::size_t>(stop - rest_.data()));
        // "-inf" gets past the first-character test because of its sign, so it is refused here.
        return std::isfinite(value);
    }

    bool TakeQuoted(std::string_view &text) {
        SkipBlanks();
        if (rest_.empty() || rest_.front() != '"') return false;
        // There is no escape for a quote: the next one ends the text. An empty pair gives close =
        // 1 and an empty name.
        const std::size_t close = rest_.find('"', 1);
        if (close == rest_.npos) return false;
        text = rest_.substr(1, close - 1);
        rest_.remove_prefix(close + 1);
        return true;
    }

    // What comes next, for a reason.
    std::string Next() {
        SkipBlanks();
        if (rest_.empty()) return "the end of the clause";
        return Shown(rest_);
    }

private:
    void SkipBlanks() {
        while (!rest_.empty() && IsBlank(rest_.front())) rest_.remove_prefix(1);
    }

    std::string_view rest_;
};

// Parsing stops at the first fault; its reason is kept here.
struct Fault {
    std::string reason;
};

std::string Expected(Reader &in, std::string_view what) {
    return "expected " + std::string(what) + ", found " + in.Next();
}

// The take runs as an argument, before this body, so after a mismatch the reason shows the text
// that failed to match.
void Require(bool taken, Reader &in, std::string_view what) {
    if (!taken) throw Fault{Expected(in, what)};
}

double Number(Reader &in, std::string_view what) {
    double value = 0;
    Require(in.TakeNumber(value), in, what);
    return value;
}

const Unit &UnitOf(Reader &in) {
    std::string_view name;
    Require(in.TakeQuoted(name), in, "a unit in quotes");
    const Unit *unit = FindUnit(name);
    if (!unit) throw Fault{"unknown unit " + Shown(name)};
    return *unit;
}

void RefuseAffine(Reader &in) {
    if (in.TakeWord("Affine")) throw Fault{"Affine is not supported"};
}

void ReadBounds(Reader &in, CoordSys &out) {
    // Bounds are optional here and out.bounds is then left unset; ParseCoordSys refuses that for
    // NonEarth.
    if (!in.TakeWord("Bounds")) return;
    Bounds b{};
    Require(in.Take('('), in, "\"(\" after Bounds");
    b.xmin = Number(in, "a number");
    Require(in.Take(','), in, "\",\"");
    b.ymin = Number(in, "a number");
    Require(in.Take(')'), in, "\")\"");
    Require(in.Take('('), in, "\"(\"");
    b.xmax = Number(in, "a number");
    Require(in.Take(','), in, "\",\"");
    b.ymax = Number(in, "a number");
    Require(in.Take(')'), in, "\")\"");
    // Written as negated "<" so that equal limits, which would give a zero span, are refused as
    // well.
    if (!(b.xmin < b.xmax) || !(b.ymin < b.ymax)) throw Fault{"Bounds minimum not below maximum"};
    // The grid maps the bounds onto 2e9 integer steps: its scale and
    // displacement must be numbers, and a step wider than nothing.
    const auto spans = [](double min, double max) {
        // Limits 0 and 100 give a scale of 2e7 and a displacement of 1e9. Limits -1e308 and 1e308
        // overflow the difference to infinity, so the scale becomes 0 and fails. A span as small
        // as 1e-300 makes the scale itself infinite.
        const double scale = 2e9 / (max - min);
        return std::isfinite(scale) && scale > 0 && std::isfinite(scale * (min + max) / 2);
    };
    if (!spans(b.xmin, b.xmax) || !spans(b.ymin, b.ymax))
        throw Fault{"Bounds beyond what a table's grid can span"};
    out.bounds = b;
}

void ReadCustomDatum(Reader &in, CoordSys &out) {
    Require(in.Take(','), in, "the custom datum's ellipsoid");
    Require(in.TakeInt(out.ellipsoid), in, "the custom datum's ellipsoid");
    if (!FindEllipsoid(out.ellipsoid))
        throw Fault{"unknown ellipsoid " + std::to_string(out.ellipsoid)};
    for (double &shift : out.shift) {
        Require(in.Take(','), in, "\",\" and a datum shift");
        shift = Number(in, "a datum shift");
    }
    // The plain custom datum ends after its shifts. Its datumParams keep the values
    // ParseCoordSys's reset gave them, and NumberedDatum compares those.
    if (out.datum != kCustomDatumWithParameters) return;
    for (double &parameter : out.datumParams) {
        Require(in.Take(','), in, "\",\" and a datum parameter");
        parameter = Number(in, "a datum parameter");
    }
}

// The datum MapInfo numbers whose values a custom datum's equal (within
// 1e-10, the ellipsoid the same), or null: readers take such a clause for
// that datum, so the table declares its number. GDAL matches in the order
// of its own table, WGS 84 and NAD 83 first, then by number.
const Datum *NumberedDatum(const CoordSys &out) {
    auto same = [&](const Datum &datum) {
        if (datum.ellipsoid != out.ellipsoid) return false;
        for (int i = 0; i < 3; ++i)
            if (std::abs(datum.shift[i] - out.shift[i]) > 1e-10) return false;
        for (int i = 0; i < 5; ++i)
            if (std::abs(datum.parameters[i] - out.datumParams[i]) > 1e-10) return false;
        return true;
    };
    // The first match wins, so these two take precedence over any other datum with the same
    // values.
    for (const int first : {104, 74}) {
        const Datum *datum = FindDatum(first);
        if (datum && same(*datum)) return datum;
    }
    for (const Datum &datum : Datums())
        if (same(datum)) return &datum;
    return nullptr;
}

void ReadEarth(Reader &in, CoordSys &out) {
    Require(in.TakeWord("Projection"), in, "Projection");
    int type = 0;
    Require(in.TakeInt(type), in, "a projection type");
    const ProjectionType *projection = FindProjection(type);
    if (!projection) throw Fault{"projection type " + std::to_string(type) + " is not supported"};
    Require(in.Take(','), in, "\",\" and a datum");
    Require(in.TakeInt(out.datum), in, "a datum number");
    out.earth = true;
    out.projection = type;
    if (out.datum == kCustomDatum || out.datum == kCustomDatumWithParameters) {
        ReadCustomDatum(in, out);
        // Only the number is replaced; ellipsoid, shifts and parameters stay as the clause gave
        // them.
        if (const Datum *numbered = NumberedDatum(out)) out.datum = numbered->number;
    } else {
        const Datum *datum = FindDatum(out.datum);
        if (!datum) throw Fault{"unknown datum " + std::to_string(out.datum)};
        // The table's values are copied in, so a CoordSys holds its ellipsoid, shifts and
        // parameters whether its datum was numbered or custom.
        out.ellipsoid = datum->ellipsoid;
        for (int i = 0; i < 3; ++i) out.shift[i] = datum->shift[i];
        for (int i = 0; i < 5; ++i) out.datumParams[i] = datum->parameters[i];
    }
    // Type 1 takes neither unit nor parameters from the clause. If some follow anyway, they are
    // left unread and ParseCoordSys reports them as text after the expected end.
    if (type == 1) {
        out.unitId = kDegreesUnitId;
        return;
    }
    const std::string named = "projection type " + std::to_string(type);
    if (!in.Take(',')) throw Fault{named + " needs a unit"};
    out.unitId = UnitOf(in).id;
    int count = 0;
    // Each comma is consumed before it is known what follows. When Bounds or Affine comes next the
    // loop ends with the comma already gone, which is why ParseCoordSys treats its own comma as
    // optional.
    while (in.Take(',')) {
        double value = 0;
        if (!in.TakeNumber(value)) {
            // ", Bounds" or ", Affine": the parameters have ended.
            if (in.PeekWord("Bounds") || in.PeekWord("Affine")) break;
            throw Fault{Expected(in, "a parameter")};
        }
        // Surplus parameters are counted but not stored, which keeps the index within what the
        // projection uses and lets the reason give the real number. Six values for a projection of
        // four store four and report "takes 4 parameters, not 6".
        if (count < projection->parameters) out.params[static_cast<std::size_t>(count)] = value;
        ++count;
    }
    if (count != projection->parameters)
        throw Fault{named + " takes " + std::to_string(projection->parameters) +
                    " parameters, not " + std::to_string(count)};
}

void ReadNonEarth(Reader &in, CoordSys &out) {
    out.earth = false;
    out.projection = 0;
    out.datum = kNonEarthDatum;
    out.ellipsoid = kNonEarthEllipsoid;
    // Tested before Units as well as after the whole system, so that Affine in either place gets
    // its own reason and not a general "expected Units".
    RefuseAffine(in);
    Require(in.TakeWord("Units"), in, "Units");
    out.unitId = UnitOf(in).id;
}

}  // namespace

const ProjectionType *FindProjection(int type) {
    for (const ProjectionType &projection : kProjections)
        if (projection.type == type) return &projection;
    return nullptr;
}

std::span<const ProjectionType> Projections() { return kProjections; }

const Unit *FindUnit(std::string_view name) {
    // An alias for the table's spelling. Unit names, unlike keywords, are compared with case.
    if (name == "survey foot") name = "survey ft";
    for (const Unit &unit : kUnits)
        if (unit.name == name) return &unit;
    return nullptr;
}

const Unit *FindUnitById(int id) {
    for (const Unit &unit : kUnits)
        if (unit.id == id) return &unit;
    return nullptr;
}

std::span<const Unit> Units() { return kUnits; }

const Ellipsoid *FindEllipsoid(int id) {
    for (const Ellipsoid &ellipsoid : kEllipsoids)
        if (ellipsoid.id == id) return &ellipsoid;
    return nullptr;
}

std::span<const Ellipsoid> Ellipsoids() { return kEllipsoids; }

const Datum *FindDatum(int number) {
    for (const Datum &datum : kDatums)
        if (datum.number == number) return &datum;
    return nullptr;
}

std::span<const Datum> Datums() { return kDatums; }

std::array<double, 6> HeaderParameters(const CoordSys &coordSys) {
    std::array<double, 6> params = coordSys.params;
    // Changes the copy only, so coordSys keeps what the clause gave: {105, 0, 0, 0, 0, 0} is
    // returned as {105, 0, 1, 0, 0, 0}.
    if (coordSys.earth && coordSys.projection == 10) params[2] = 1;
    return params;
}

Bounds DefaultBounds(const CoordSys &coordSys) {
    if (coordSys.earth && coordSys.projection == 1) return {-1000, -1000, 1000, 1000};
    double x = 0, y = 0;
    const ProjectionType *projection =
        coordSys.earth ? FindProjection(coordSys.projection) : nullptr;
    // falseEasting is an index into params, negative when the projection has none, and the
    // northing is the element after it. An easting of 500000 and a northing of 0 give x from
    // -29500000 to 30500000 and y from -15000000 to 15000000. NonEarth systems are centred on 0,
    // 0.
    if (projection && projection->falseEasting >= 0) {
        x = coordSys.params[static_cast<std::size_t>(projection->falseEasting)];
        y = coordSys.params[static_cast<std::size_t>(projection->falseEasting) + 1];
    }
    return {x - 3e7, y - 1.5e7, x + 3e7, y + 1.5e7};
}

bool ParseCoordSys(std::string_view clause, CoordSys &out, std::string &reason) {
    // Clears what an earlier parse left, since the readers fill in only what the clause holds.
    // After a false result out may be partly filled and should not be used.
    out = CoordSys{};
    Reader in(clause);
    try {
        if (in.TakeWord("Earth")) {
            ReadEarth(in, out);
        } else if (in.TakeWord("NonEarth")) {
            ReadNonEarth(in, out);
        } else {
            throw Fault{Expected(in, "Earth or NonEarth")};
        }
        // The separator before these is a blank; a comma as well is
        // harmless to every reader.
        in.Take(',');
        RefuseAffine(in);
        ReadBounds(in, out);
        if (!out.earth && !out.bounds) throw Fault{"NonEarth needs Bounds"};
        // Anything left over fails the parse, so a misspelt keyword after a valid system is not
        // silently ignored.
        if (!in.AtEnd()) throw Fault{Expected(in, "the end of the clause")};
    } catch (const Fault &fault) {
        // Only Fault is turned into a reason; other exceptions, such as std::bad_alloc from
        // building a string, pass through to the caller.
        reason = fault.reason;
        return false;
    }
    return true;
}

}  // namespace pointwright::mapinfo
