// The one open export of the library and the writer of its interchange
// pair: the .mif (header, column declarations, one point object per record)
// and the .mid (one attribute row per record). Every routine raises
// EInOutError when the platform reports an error; writing to or closing a
// file that is not open raises 103.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interchange/field_kind.h"
#include "interchange/map_point.h"
#include "interchange/text_file.h"
#include "platform/platform.h"

namespace pointwright::interchange {

struct ExportState {
    TextFile MifFile;
    TextFile MidFile;
    std::string MifName;  // exactly the path given to OpenInterchangePair
    std::string MidName;  // MifName with the extension .mid
};

void InitializeExportToMapinfo(platform::Platform &os);
// Closes an export the host left open (its files are kept, complete) and
// releases the names.
void FinalizeExportToMapinfo();

const ExportState &CurrentExport();
// True from OpenInterchangePair's first creation until CloseInterchangePair,
// including the half-open state in which only the .mif could be created.
bool ExportIsOpen();

// " Earth Projection 1, 0": longitude/latitude on WGS 84.
std::string_view CoordSysClause();

void OpenInterchangePair(std::string_view MifPath, std::string_view Clause);
void WriteColumnsHeader(std::int32_t Count);
void WriteColumnDeclaration(std::string_view Name, TFieldKind Kind, std::int32_t Width);
void WriteDataHeader();

// The Point line and the Symbol line; Colour is 0xRRGGBB. Returns where
// they begin in the .mif's buffer.
TextFile::Mark WritePointObject(const TMapPoint &Point, std::int32_t Colour);
void WriteRow(std::string_view Row);
// WritePointObject and WriteRow as one record: when the row cannot be
// written the point object is taken back, so the two files never disagree
// on the number of records.
void WriteRecord(const TMapPoint &Point, std::int32_t Colour, std::string_view Row);

// Closes the .mif, then the .mid (the .mid even when closing the .mif
// failed); raises the first error, and only then, without Commit, deletes
// both files.
void CloseInterchangePair(bool Commit);

}  // namespace pointwright::interchange
