// The writer of an interchange pair: the .mif (header, column declarations,
// one point object per record) and the .mid (one attribute row per record).
// Each routine works on the ExportState it is handed, so any number of
// pairs can be written at once; one state is written by one thread at a
// time. Every routine raises EInOutError when the platform reports an
// error; writing to or closing a file that is not open raises 103.
#pragma once

#include <cstddef>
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
    // How the bytes of both names are read.
    platform::NameCoding Names = platform::NameCoding::kAnsi;
    // Every point's symbol: MapInfo's shape number and its size in points.
    std::int32_t SymbolShape = 39;
    std::int32_t SymbolSize = 8;

    // True from OpenInterchangePair's first creation until
    // CloseInterchangePair, including the half-open state in which only the
    // .mif could be created.
    bool IsOpen() const { return MifFile.IsOpen() || MidFile.IsOpen(); }
};

void InitializeExportToMapinfo(platform::Platform &os);
void FinalizeExportToMapinfo();

// What a pair declares in its header beyond its columns, and the symbol of
// its points. The defaults are the classic export's: WindowsSimpChinese,
// longitude/latitude on WGS 84 (" Earth Projection 1, 0"), symbol 39 at 8
// points.
struct PairStyle {
    std::string_view Charset = "WindowsSimpChinese";
    // The clause after "CoordSys ", written as it stands.
    std::string_view Clause = " Earth Projection 1, 0";
    std::int32_t SymbolShape = 39;
    std::int32_t SymbolSize = 8;
    // How the bytes of the pair's file name are read.
    platform::NameCoding Names = platform::NameCoding::kAnsi;
};

void OpenInterchangePair(ExportState &Pair, std::string_view MifPath, const PairStyle &Style);
void WriteColumnsHeader(ExportState &Pair, std::int32_t Count);
void WriteColumnDeclaration(ExportState &Pair, std::string_view Name, TFieldKind Kind,
                            std::int32_t Width);
void WriteDataHeader(ExportState &Pair);

// The Point line and the Symbol line with the pair's symbol; Colour is
// 0xRRGGBB. Returns where
// they begin in the .mif's buffer.
TextFile::Mark WritePointObject(ExportState &Pair, const TMapPoint &Point, std::int32_t Colour);
// A record whose row is written in place: BeginRecord writes the point
// object and returns room for a row of up to maxRow bytes in the .mid's
// buffer, and EndRecord ends the row of size bytes written there. When the
// room cannot be made the point object is taken back, so the two files
// never disagree on the number of records. Nothing else may write to the
// pair between the two.
char *BeginRecord(ExportState &Pair, const TMapPoint &Point, std::int32_t Colour,
                  std::size_t maxRow);
void EndRecord(ExportState &Pair, char *row, std::size_t size);
// A record whose row is written in place before its point object:
// ReserveRow returns room for a row of up to maxRow bytes in the .mid's
// buffer, counted in neither file, and WriteRecordAround writes the point
// object and then counts the row of size bytes written there. A row
// abandoned before WriteRecordAround, or a point object that cannot be
// written, leaves both files as they were. Nothing else may write to the
// .mid between the two.
char *ReserveRow(ExportState &Pair, std::size_t maxRow);
void WriteRecordAround(ExportState &Pair, const TMapPoint &Point, std::int32_t Colour, char *row,
                       std::size_t size);

// Closes the .mif, then the .mid (the .mid even when closing the .mif
// failed); raises the first error, and only then, without Commit, deletes
// both files.
void CloseInterchangePair(ExportState &Pair, bool Commit);
// Closes whatever of the pair is open and keeps both files as far as they
// were written; errors cannot be reported (unload, or an export that could
// not be opened whole).
void ReleaseInterchangePair(ExportState &Pair) noexcept;

}  // namespace pointwright::interchange
