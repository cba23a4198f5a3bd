#include "export/ExportLogDataToMapInfo.h"

#include <algorithm>

#include "conversion/tabtomif_api.h"
#include "interchange/ExportToMapinfo.h"
#include "interchange/io_error.h"
#include "interchange/number_format.h"
#include "platform/module_state.h"

namespace pointwright::exporting {

namespace {

constinit platform::Platform *os = nullptr;

// Reused for every row, so appending points allocates nothing once the
// longest row has been seen.
POINTWRIGHT_MODULE_STATE platform::ModuleState<std::string> keptRow;
constinit std::string &row = keptRow.value;

constexpr std::string_view kForbiddenNameChars = "\\/:*?\"<>|()-";

// Second bytes of every double-byte code page (932, 936, 949, 950) lie in
// 0x40-0xFE without 0x7F: never a blank, control byte, "(", ")" or ",".
bool IsTrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

// Every number's text fits, with the space that follows each ", ".
constexpr std::int32_t kMinColumnWidth = static_cast<std::int32_t>(interchange::kMaxNumberText) + 1;
constexpr std::int32_t kMaxColumnWidth = 254;

}  // namespace

void InitializeExportLogDataToMapInfo(platform::Platform &platform) { os = &platform; }

void FinalizeExportLogDataToMapInfo() { keptRow.Reset(); }

std::string CleanFieldName(std::string_view Name, std::int32_t Column) {
    std::string clean;
    clean.reserve(Name.size());
    for (std::size_t i = 0; i < Name.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(Name[i]);
        if (os->IsAnsiLeadByte(byte)) {
            if (i + 1 < Name.size() && IsTrailByte(static_cast<unsigned char>(Name[i + 1]))) {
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

std::int32_t SwapRedBlue(std::uint32_t Color) {
    const std::uint32_t red = Color & 0xFF;
    const std::uint32_t green = (Color >> 8) & 0xFF;
    const std::uint32_t blue = (Color >> 16) & 0xFF;
    return static_cast<std::int32_t>(red << 16 | green << 8 | blue);
}

void FormatValueRow(const double *Values, std::int32_t ValueCount, std::string &Row) {
    Row.clear();
    interchange::AppendNumber(Row, Values[0]);
    for (std::int32_t i = 1; i < ValueCount; ++i) {
        Row.append(", ");
        interchange::AppendNumber(Row, Values[i]);
    }
}

std::int32_t ColumnWidth(std::size_t nameLength) {
    return static_cast<std::int32_t>(
        std::clamp<std::size_t>(nameLength, kMinColumnWidth, kMaxColumnWidth));
}

void Begin(std::string_view FileName, const char *const *FieldNames, std::int32_t FieldCount) {
    // Checked before anything is created, so a bad call changes nothing.
    if (FieldCount < 0 || (FieldCount > 0 && !FieldNames)) {
        throw EInOutError(platform::kInvalidParameter);
    }
    for (std::int32_t i = 0; i < FieldCount; ++i) {
        if (!FieldNames[i]) throw EInOutError(platform::kInvalidParameter);
    }
    if (interchange::ExportIsOpen()) throw EInOutError(platform::kBusy);

    const platform::PathStyle &paths = os->Paths();
    const std::string mifPath = platform::ChangeExtension(FileName, ".mif", paths);
    platform::ForceDirectories(platform::FolderPart(FileName, paths), *os);
    interchange::OpenInterchangePair(mifPath, interchange::CoordSysClause());
    interchange::WriteColumnsHeader(FieldCount);
    for (std::int32_t i = 0; i < FieldCount; ++i) {
        const std::string name = CleanFieldName(FieldNames[i], i + 1);
        interchange::WriteColumnDeclaration(name, TFieldKind::Char, ColumnWidth(name.size()));
    }
    interchange::WriteDataHeader();
}

void Append(const TMapPoint *Point, std::uint32_t Color, const double *Values,
            std::int32_t ValueCount) {
    if (!Values) return;
    if (!Point) throw EInOutError(platform::kInvalidParameter);
    const std::int32_t colour = SwapRedBlue(Color);
    FormatValueRow(Values, ValueCount, row);
    interchange::WriteRecord(*Point, colour, row);
}

void End(bool Commit, bool RemoveInterchange) {
    interchange::CloseInterchangePair(Commit);
    if (Commit) conversion::ConvertToNativeTable(RemoveInterchange);
}

}  // namespace pointwright::exporting
