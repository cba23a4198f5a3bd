// The driver of an export: turns the host's arguments into calls on the
// interchange writer and, on commit, the conversion step; cleans column
// names, converts colours and assembles attribute rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interchange/map_point.h"
#include "platform/platform.h"

namespace pointwright::exporting {

void InitializeExportLogDataToMapInfo(platform::Platform &os);
void FinalizeExportLogDataToMapInfo();

// Removes \ / : * ? " < > | ( ) - and turns bytes up to 0x20, 0x7F and ","
// into "_", keeping every double-byte character whole; a lead byte not
// followed by a trail byte also becomes "_". An empty result becomes "COL"
// and the 1-based column number.
std::string CleanFieldName(std::string_view Name, std::int32_t Column);

// Host colour 0x00BBGGRR to interchange colour 0xRRGGBB.
std::int32_t SwapRedBlue(std::uint32_t Color);

// The values joined by ", "; a count of 1 or less gives exactly one value.
void FormatValueRow(const double *Values, std::int32_t ValueCount, std::string &Row);

// Width of a Char column: room for the name and for any number's text.
std::int32_t ColumnWidth(std::size_t nameLength);

// The three steps of an export; each raises EInOutError.
void Begin(std::string_view FileName, const char *const *FieldNames, std::int32_t FieldCount);
void Append(const TMapPoint *Point, std::uint32_t Color, const double *Values,
            std::int32_t ValueCount);
void End(bool Commit, bool RemoveInterchange);

}  // namespace pointwright::exporting
