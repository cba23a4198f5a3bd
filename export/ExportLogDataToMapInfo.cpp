#include "export/ExportLogDataToMapInfo.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "common/lock.h"
#include "common/module_state.h"
#include "conversion/tabtomif_api.h"
#include "interchange/ExportToMapinfo.h"
#include "interchange/io_error.h"
#include "interchange/number_format.h"
#include "mapinfo/column_names.h"

namespace pointwright::exporting {

namespace {

constinit platform::Platform *os = nullptr;

// The export of the classic entry points.
POINTWRIGHT_MODULE_STATE ModuleState<Export> keptClassic;
constinit Export &classic = keptClassic.value;

// Every open handle, newest first.
constinit Lock registryLock;
constinit Export *registry = nullptr;

constexpr std::string_view kForbiddenNameChars = "\\/:*?\"<>|()-";

// Second bytes of every double-byte code page (932, 936, 949, 950) lie in
// 0x40-0xFE without 0x7F: never a blank, control byte, "(", ")" or ",".
// The names of the classic export and of ExportToMapInfoOpen follow the
// host's code page, whichever of these it is.
bool IsAnyTrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

// Every number's text fits, with the space that follows each ", ".
constexpr std::int32_t kMinColumnWidth = static_cast<std::int32_t>(interchange::kMaxNumberText) + 1;
constexpr std::int32_t kMaxColumnWidth = 254;

void Register(Export *handle) {
    const LockGuard guard(registryLock);
    handle->Next = registry;
    if (registry) registry->Previous = handle;
    registry = handle;
}

void Unregister(Export *handle) {
    const LockGuard guard(registryLock);
    if (handle->Previous) {
        handle->Previous->Next = handle->Next;
    } else {
        registry = handle->Next;
    }
    if (handle->Next) handle->Next->Previous = handle->Previous;
    handle->Previous = handle->Next = nullptr;
}

void ReleaseEveryHandle(bool exiting) {
    // At process exit a stopped thread may have held the lock; the other
    // threads are gone, so the list is read without it.
    bool locked = true;
    if (exiting) {
        locked = registryLock.try_lock();
    } else {
        registryLock.lock();
    }
    Export *handle = registry;
    registry = nullptr;
    if (locked) registryLock.unlock();
    while (handle) {
        Export *next = handle->Next;
        interchange::ReleaseInterchangePair(handle->Pair);
        delete handle;
        handle = next;
    }
}

// Creates the pair for FileName and writes its header with one declaration
// per column of Handle.Columns, named by names.
void CreatePair(Export &Handle, std::string_view FileName, const std::vector<std::string> &names,
                const interchange::PairStyle &style = {}) {
    const platform::PathStyle &paths = os->Paths(style.Names);
    const std::string mifPath = platform::ChangeExtension(FileName, ".mif", paths);
    platform::ForceDirectories(platform::FolderPart(FileName, paths), *os, style.Names);
    interchange::OpenInterchangePair(Handle.Pair, mifPath, style);
    const auto count = static_cast<std::int32_t>(Handle.Columns.size());
    interchange::WriteColumnsHeader(Handle.Pair, count);
    for (std::size_t i = 0; i < Handle.Columns.size(); ++i) {
        interchange::WriteColumnDeclaration(Handle.Pair, names[i], Handle.Columns[i].Kind,
                                            Handle.Columns[i].Width);
    }
    interchange::WriteDataHeader(Handle.Pair);
}

void EndPair(Export &Handle, bool Commit, bool RemoveInterchange) {
    interchange::CloseInterchangePair(Handle.Pair, Commit);
    if (Commit) {
        conversion::ConvertToNativeTable(Handle.Pair.MifName, Handle.Pair.MidName,
                                         RemoveInterchange, Handle.Pair.Names);
    }
}

[[noreturn]] void Refuse() { throw EInOutError(platform::kInvalidParameter); }

// 87 with the field of the options or the argument at fault and why.
[[noreturn]] void Refuse(std::string_view field, std::string_view why) {
    std::string reason(field);
    reason.append(": ");
    reason.append(why);
    throw EInOutError(platform::kInvalidParameter, std::move(reason));
}

std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    quoted.append(text);
    quoted.push_back('"');
    return quoted;
}

// Every Size a host may pass: each version of TExportOptions is the one
// before with fields appended, and each version's size stays accepted,
// its missing fields taking their defaults. This is the first version.
constexpr std::int32_t kOptionSizes[] = {static_cast<std::int32_t>(sizeof(HostOptions))};

// The options of one export, every one checked: what the pair declares,
// and the rules its records follow.
struct Style {
    interchange::PairStyle pair;
    mapinfo::ByteRule rule = mapinfo::ByteRule::kCp936;
    std::optional<mapinfo::Bounds> bounds;
};

// A number of the options: 0 is the default, else it must lie in
// [low, high].
std::int32_t OptionNumber(std::string_view field, std::int32_t value, std::int32_t byDefault,
                          std::int32_t low, std::int32_t high) {
    if (value == 0) return byDefault;
    if (value < low || value > high) {
        std::string why;
        interchange::AppendInteger(why, value);
        why.append(" is not from ");
        interchange::AppendInteger(why, low);
        why.append(" to ");
        interchange::AppendInteger(why, high);
        Refuse(field, why);
    }
    return value;
}

Style ReadOptions(const HostOptions &options) {
    if (std::find(std::begin(kOptionSizes), std::end(kOptionSizes), options.Size) ==
        std::end(kOptionSizes)) {
        std::string why;
        interchange::AppendInteger(why, options.Size);
        why.append(" is not the size of TExportOptions (");
        interchange::AppendInteger(why, kOptionSizes[std::size(kOptionSizes) - 1]);
        why.push_back(')');
        Refuse("Size", why);
    }
    Style style;
    const mapinfo::Charset *charset = &mapinfo::DefaultCharset();
    if (options.Charset) {
        charset = mapinfo::FindCharset(options.Charset);
        if (!charset)
            Refuse("Charset", Quoted(options.Charset) + " is not a charset a table can hold");
    }
    style.pair.Charset = charset->name;
    style.rule = charset->rule;
    if (options.CoordSys) {
        const std::string_view clause = options.CoordSys;
        // Written as given on the header's CoordSys line: a line break
        // would end it, and readers split words at blanks alone.
        for (const char c : clause) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F) {
                Refuse("CoordSys",
                       "a line break, tab or other control byte cannot stand in the "
                       "header's CoordSys line");
            }
        }
        mapinfo::CoordSys parsed;
        std::string why;
        if (!mapinfo::ParseCoordSys(clause, parsed, why)) Refuse("CoordSys", why);
        style.pair.Clause = clause;
        style.bounds = parsed.bounds;
    }
    style.pair.SymbolShape = OptionNumber("SymbolShape", options.SymbolShape, 39, 31, 67);
    style.pair.SymbolSize = OptionNumber("SymbolSize", options.SymbolSize, 8, 1, 48);
    return style;
}

// A point no table can hold, or outside the export's Bounds, is refused.
// A coordinate as the pair holds it, read back from its text: 15
// significant digits can take a point on the edge of Bounds of more digits
// across it.
double AsWritten(double value) {
    char text[interchange::kMaxNumberText];
    const std::size_t size = interchange::FormatNumber(value, text);
    double written = value;
    std::from_chars(text, text + size, written);
    return written;
}

// Whether value, as written, lies from low to high. Its text is within
// |value| * 5e-15 of it, so only a value that near an edge needs it.
bool InsideAsWritten(double value, double low, double high) {
    const double slack = std::abs(value) * 1e-14;
    if (value - low > slack && high - value > slack) return true;
    const double written = AsWritten(value);
    return written >= low && written <= high;
}

void CheckPoint(const Export &Handle, const TMapPoint &Point) {
    if (!std::isfinite(Point.X) || !std::isfinite(Point.Y)) {
        Refuse("Point", "a coordinate is not a finite number");
    }
    if (!Handle.Bounds) return;
    const mapinfo::Bounds &bounds = *Handle.Bounds;
    if (!InsideAsWritten(Point.X, bounds.xmin, bounds.xmax) ||
        !InsideAsWritten(Point.Y, bounds.ymin, bounds.ymax)) {
        std::string why = "(";
        interchange::AppendNumber(why, Point.X);
        why.append(", ");
        interchange::AppendNumber(why, Point.Y);
        why.append(") is outside the Bounds");
        Refuse("Point", why);
    }
}

bool IsKnownKind(std::int32_t kind) {
    constexpr TFieldKind kKinds[] = {TFieldKind::Char, TFieldKind::Integer, TFieldKind::Float,
                                     TFieldKind::Date, TFieldKind::Logical};
    for (const TFieldKind known : kKinds) {
        if (kind == static_cast<std::int32_t>(known)) return true;
    }
    return false;
}

// The text quoted, with " doubled and control bytes as blanks, cut to
// width bytes without splitting a double-byte character. Characters are
// those of the charset the pair declares, in both builds, whatever the
// host's code page is. Writes at out (room for 2 * width + 2 bytes) and
// returns the end.
char *WriteCharValue(char *out, const char *text, std::int32_t width, mapinfo::ByteRule rule) {
    *out++ = '"';
    const auto *in = reinterpret_cast<const unsigned char *>(text ? text : "");
    std::int32_t room = width;
    while (room > 0 && *in != 0) {
        // Most text is bytes written as they stand: copied a run at a time.
        const unsigned char *run = in;
        while (room > 0 && *in >= 0x20 && *in < 0x7F && *in != '"') {
            ++in;
            --room;
        }
        const auto length = static_cast<std::size_t>(in - run);
        std::memcpy(out, run, length);
        out += length;
        if (room == 0 || *in == 0) break;
        if (mapinfo::IsLeadByte(rule, *in) && mapinfo::IsTrailByte(rule, in[1])) {
            if (room < 2) break;
            out[0] = static_cast<char>(in[0]);
            out[1] = static_cast<char>(in[1]);
            out += 2;
            in += 2;
            room -= 2;
            continue;
        }
        if (*in == '"') {
            out[0] = '"';
            out[1] = '"';
            out += 2;
        } else if (*in < 0x20 || *in == 0x7F) {
            // No reader of the line-based .mid keeps a line break in a value.
            *out++ = ' ';
        } else {
            // A single byte of the charset, or a lead byte without its
            // trail byte: one byte.
            *out++ = static_cast<char>(*in);
        }
        ++in;
        --room;
    }
    *out++ = '"';
    return out;
}

bool IsWhole(double value) { return std::trunc(value) == value; }

// Longest text of an Integer value: -2147483648.
constexpr std::size_t kMaxIntegerText = 11;

char *WriteIntegerValue(char *out, double value) {
    if (std::isnan(value)) return out;
    if (!(value >= -2147483648.0 && value <= 2147483647.0) || !IsWhole(value)) Refuse();
    return out + interchange::FormatInteger(static_cast<std::int64_t>(value), out);
}

bool IsLeapYear(std::int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::int32_t DaysInMonth(std::int32_t year, std::int32_t month) {
    constexpr std::int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Eight digits: a reader takes 5000101 for no date.
constexpr std::size_t kDateText = 8;

char *WriteDateValue(char *out, double value) {
    if (std::isnan(value)) return out;
    // From 0001-01-01 to 9999-12-31.
    if (!(value >= 10101 && value <= 99991231) || !IsWhole(value)) Refuse();
    const auto date = static_cast<std::int32_t>(value);
    const std::int32_t year = date / 10000;
    const std::int32_t month = date / 100 % 100;
    const std::int32_t day = date % 100;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) Refuse();
    for (auto i = static_cast<std::int32_t>(kDateText) - 1, rest = date; i >= 0; --i, rest /= 10) {
        out[i] = static_cast<char>('0' + rest % 10);
    }
    return out + kDateText;
}

char *WriteLogicalValue(char *out, double value) {
    if (std::isnan(value)) return out;
    *out++ = value == 0 ? 'F' : 'T';
    return out;
}

void WriteOne(Export &Handle, const TMapPoint &Point, std::uint32_t Color, const double *Numbers,
              const char *const *Texts) {
    // The row is formatted straight into room in the .mid's buffer, and
    // counted there only once its point object has been written too: a
    // record refused on its point or on a value leaves both files as they
    // were.
    CheckPoint(Handle, Point);
    char *const row = interchange::ReserveRow(Handle.Pair, Handle.MaxRow);
    const std::size_t size = FormatTypedRow(Handle.Columns, Numbers, Texts, row, Handle.Rule);
    interchange::WriteRecordAround(Handle.Pair, Point, SwapRedBlue(Color), row, size);
}

// Cleans a name as CleanFieldName says, with the lead and trail bytes
// given.
template <typename IsLead, typename IsTrail>
std::string CleanName(std::string_view Name, std::int32_t Column, IsLead isLead, IsTrail isTrail) {
    std::string clean;
    clean.reserve(Name.size());
    for (std::size_t i = 0; i < Name.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(Name[i]);
        if (isLead(byte)) {
            if (i + 1 < Name.size() && isTrail(static_cast<unsigned char>(Name[i + 1]))) {
                // A trail byte may look like "\" or "|"; it belongs to its
                // character.
                clean.push_back(Name[i]);
                clean.push_back(Name[++i]);
            } else {
                // Without a trail byte the lead byte is no character, and
                // left alone it would take the byte after it, a blank, a
                // "(" or the blank before the type, into one.
                clean.push_back('_');
            }
        } else if (kForbiddenNameChars.find(Name[i]) != std::string_view::npos) {
            continue;
        } else if (byte <= 0x20 || byte == 0x7F || byte == ',') {
            // Readers split declarations at spaces and rows at commas, and a
            // line break would end the header line.
            clean.push_back('_');
        } else {
            clean.push_back(Name[i]);
        }
    }
    if (clean.empty()) {
        clean = "COL";
        interchange::AppendInteger(clean, Column);
    }
    return clean;
}

}  // namespace

void InitializeExportLogDataToMapInfo(platform::Platform &platform) { os = &platform; }

void FinalizeExportLogDataToMapInfo(bool exiting) {
    // Buffered rows would otherwise never reach the disk. Errors cannot be
    // reported from here; the files stay as far as they were written.
    interchange::ReleaseInterchangePair(classic.Pair);
    keptClassic.Reset();
    ReleaseEveryHandle(exiting);
}

std::string CleanFieldName(std::string_view Name, std::int32_t Column) {
    return CleanName(
        Name, Column, [](unsigned char byte) { return os->IsAnsiLeadByte(byte); }, IsAnyTrailByte);
}

std::string CleanFieldName(std::string_view Name, std::int32_t Column, mapinfo::ByteRule Rule) {
    return CleanName(
        Name, Column, [Rule](unsigned char byte) { return mapinfo::IsLeadByte(Rule, byte); },
        [Rule](unsigned char byte) { return mapinfo::IsTrailByte(Rule, byte); });
}

std::int32_t SwapRedBlue(std::uint32_t Color) {
    const std::uint32_t red = Color & 0xFF;
    const std::uint32_t green = (Color >> 8) & 0xFF;
    const std::uint32_t blue = (Color >> 16) & 0xFF;
    return static_cast<std::int32_t>(red << 16 | green << 8 | blue);
}

std::size_t FormatValueRow(const double *Values, std::int32_t ValueCount, char *out) {
    char *at = out + interchange::FormatNumber(Values[0], out);
    for (std::int32_t i = 1; i < ValueCount; ++i) {
        at[0] = ',';
        at[1] = ' ';
        at += 2;
        at += interchange::FormatNumber(Values[i], at);
    }
    return static_cast<std::size_t>(at - out);
}

std::size_t MaxValueRow(std::int32_t ValueCount) {
    constexpr std::size_t kPerValue = interchange::kMaxNumberText + 2;  // and ", "
    const std::size_t count = ValueCount > 1 ? static_cast<std::size_t>(ValueCount) : 1;
    // A 32-bit size cannot count the bytes of two billion values.
    if (count > (SIZE_MAX - 2) / kPerValue) throw std::bad_alloc();
    return count * kPerValue - 2;
}

std::int32_t ColumnWidth(std::size_t nameLength) {
    return static_cast<std::int32_t>(
        std::clamp<std::size_t>(nameLength, kMinColumnWidth, kMaxColumnWidth));
}

std::size_t MaxTypedRow(const std::vector<ColumnFormat> &Columns) {
    std::size_t longest = 0;
    for (const ColumnFormat &column : Columns) {
        std::size_t value = 0;
        switch (column.Kind) {
            case TFieldKind::Integer:
                value = kMaxIntegerText;
                break;
            case TFieldKind::Float:
                value = interchange::kMaxNumberText;
                break;
            case TFieldKind::Date:
                value = kDateText;
                break;
            case TFieldKind::Logical:
                value = 1;
                break;
            default:
                // Every byte may be a doubled quote.
                value = 2 * static_cast<std::size_t>(column.Width) + 2;
                break;
        }
        // And its ",". A 32-bit size cannot count the bytes of two billion
        // columns.
        if (longest > SIZE_MAX - 3 - value) throw std::bad_alloc();
        longest += value + 1;
    }
    return longest > 0 ? longest - 1 : 0;
}

std::size_t FormatTypedRow(const std::vector<ColumnFormat> &Columns, const double *Numbers,
                           const char *const *Texts, char *out, mapinfo::ByteRule Rule) {
    char *at = out;
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        if (i > 0) *at++ = ',';
        switch (Columns[i].Kind) {
            case TFieldKind::Integer:
                at = WriteIntegerValue(at, Numbers[i]);
                break;
            case TFieldKind::Float:
                at += interchange::FormatNumber(Numbers[i], at);
                break;
            case TFieldKind::Date:
                at = WriteDateValue(at, Numbers[i]);
                break;
            case TFieldKind::Logical:
                at = WriteLogicalValue(at, Numbers[i]);
                break;
            default:
                at = WriteCharValue(at, Texts[i], Columns[i].Width, Rule);
                break;
        }
    }
    return static_cast<std::size_t>(at - out);
}

void Begin(std::string_view FileName, const char *const *FieldNames, std::int32_t FieldCount) {
    // Checked before anything is created, so a bad call changes nothing.
    if (FieldCount < 0 || (FieldCount > 0 && !FieldNames)) Refuse();
    for (std::int32_t i = 0; i < FieldCount; ++i) {
        if (!FieldNames[i]) Refuse();
    }
    if (classic.Pair.IsOpen()) throw EInOutError(platform::kBusy);

    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(FieldCount));
    classic.Columns.clear();
    for (std::int32_t i = 0; i < FieldCount; ++i) {
        names.push_back(CleanFieldName(FieldNames[i], i + 1));
        classic.Columns.push_back({TFieldKind::Char, ColumnWidth(names.back().size())});
    }
    CreatePair(classic, FileName, names);
}

void Append(const TMapPoint *Point, std::uint32_t Color, const double *Values,
            std::int32_t ValueCount) {
    if (!Values) return;
    if (!Point) Refuse();
    const std::int32_t colour = SwapRedBlue(Color);
    // Formatted straight into the .mid's buffer, without a copy.
    char *const row =
        interchange::BeginRecord(classic.Pair, *Point, colour, MaxValueRow(ValueCount));
    interchange::EndRecord(classic.Pair, row, FormatValueRow(Values, ValueCount, row));
}

void End(bool Commit, bool RemoveInterchange) { EndPair(classic, Commit, RemoveInterchange); }

Export *Open(std::string_view FileName, const HostColumn *Columns, std::int32_t ColumnCount,
             const HostOptions *Options, platform::NameCoding Names) {
    // Checked before anything is created, so a bad call changes nothing.
    if (ColumnCount < 0 || (ColumnCount > 0 && !Columns)) Refuse();
    for (std::int32_t i = 0; i < ColumnCount; ++i) {
        const HostColumn &column = Columns[i];
        if (!column.Name || !IsKnownKind(column.Kind)) Refuse();
        if (column.Kind == static_cast<std::int32_t>(TFieldKind::Char) &&
            (column.Width < 1 || column.Width > kMaxColumnWidth)) {
            Refuse();
        }
    }
    Style style = Options ? ReadOptions(*Options) : Style{};
    style.pair.Names = Names;

    auto handle = std::make_unique<Export>();
    handle->Rule = style.rule;
    handle->Bounds = style.bounds;
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(ColumnCount));
    handle->Columns.reserve(static_cast<std::size_t>(ColumnCount));
    for (std::int32_t i = 0; i < ColumnCount; ++i) {
        const auto kind = static_cast<TFieldKind>(Columns[i].Kind);
        const bool isChar = kind == TFieldKind::Char;
        names.push_back(Options ? CleanFieldName(Columns[i].Name, i + 1, style.rule)
                                : CleanFieldName(Columns[i].Name, i + 1));
        handle->Columns.push_back({kind, isChar ? Columns[i].Width : 0});
        (isChar ? handle->NeedsTexts : handle->NeedsNumbers) = true;
    }
    // The pair declares the names the table will hold, so that no reader
    // of either file renames a column and both name it alike. The table's
    // rule reads the names by the charset the pair declares.
    handle->ColumnNames = mapinfo::TableColumnNames(names, style.rule);
    handle->MaxRow = MaxTypedRow(handle->Columns);
    try {
        CreatePair(*handle, FileName, handle->ColumnNames, style.pair);
    } catch (...) {
        // What was created stays, closed, as the host would find it after a
        // failed Begin and an End.
        interchange::ReleaseInterchangePair(handle->Pair);
        throw;
    }
    Register(handle.get());
    return handle.release();
}

void Write(Export &Handle, const TMapPoint *Point, std::uint32_t Color, const double *Numbers,
           const char *const *Texts) {
    if (!Point || (Handle.NeedsNumbers && !Numbers) || (Handle.NeedsTexts && !Texts)) Refuse();
    WriteOne(Handle, *Point, Color, Numbers, Texts);
}

void WriteMany(Export &Handle, std::int32_t Count, const TMapPoint *Points,
               const std::uint32_t *Colors, const double *Numbers, const char *const *Texts,
               std::int32_t &Written) {
    Written = 0;
    if (Count < 0) Refuse();
    if (Count == 0) return;
    if (!Points || (Handle.NeedsNumbers && !Numbers) || (Handle.NeedsTexts && !Texts)) Refuse();
    const std::size_t columns = Handle.Columns.size();
    for (std::int32_t i = 0; i < Count; ++i) {
        const std::size_t first = static_cast<std::size_t>(i) * columns;
        WriteOne(Handle, Points[i], Colors ? Colors[i] : 0, Numbers ? Numbers + first : nullptr,
                 Texts ? Texts + first : nullptr);
        ++Written;
    }
}

void CopyColumnName(const Export &Handle, std::int32_t Column, char *Buffer,
                    std::int32_t BufferSize) {
    if (Column < 0 || static_cast<std::size_t>(Column) >= Handle.ColumnNames.size()) {
        std::string why;
        interchange::AppendInteger(why, Column);
        if (Handle.ColumnNames.empty()) {
            why.append(": the export has no columns");
        } else {
            why.append(" is not from 0 to ");
            interchange::AppendInteger(why,
                                       static_cast<std::int64_t>(Handle.ColumnNames.size()) - 1);
        }
        Refuse("Column", why);
    }
    const std::string &name = Handle.ColumnNames[static_cast<std::size_t>(Column)];
    // A name cut short would name another column, or none.
    if (!Buffer || BufferSize < 0 || static_cast<std::size_t>(BufferSize) <= name.size()) {
        std::string why = "the name needs ";
        interchange::AppendInteger(why, static_cast<std::int64_t>(name.size()) + 1);
        why.append(" bytes with its NUL");
        Refuse("Buffer", why);
    }
    std::memcpy(Buffer, name.data(), name.size());
    Buffer[name.size()] = '\0';
}

void Close(Export *Handle, bool Commit, bool RemoveInterchange) {
    const std::unique_ptr<Export> owned(Handle);
    Unregister(Handle);
    EndPair(*owned, Commit, RemoveInterchange);
}

}  // namespace pointwright::exporting
