// The driver of an export: turns the host's arguments into calls on the
// interchange writer and, on commit, the conversion step; cleans column
// names, converts colours and assembles attribute rows.
//
// An export is one Export object: its pair, its columns and the row it
// assembles. Handles are Exports of their own, any number at once, each
// used by one thread at a time; a registry of them, touched at Open and
// Close only, lets the unload close what the host left open. The classic
// Begin, Append and End drive one module-level Export and are not safe to
// call from two threads at once by themselves: the entry points serialise
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/ExportToMapinfo.h"
#include "interchange/field_kind.h"
#include "interchange/map_point.h"
#include "mapinfo/charsets.h"
#include "mapinfo/coordsys.h"
#include "platform/platform.h"

namespace pointwright::exporting {

void InitializeExportLogDataToMapInfo(platform::Platform &os);
// Closes the classic export and every open handle, keeping their files as
// far as they were written and converting nothing, and frees the handles.
// exiting: the process is ending, and other threads may have been stopped
// anywhere.
void FinalizeExportLogDataToMapInfo(bool exiting);

// Removes \ / : * ? " < > | ( ) - and turns bytes up to 0x20, 0x7F and ","
// into "_", keeping every double-byte character whole; a lead byte not
// followed by a trail byte also becomes "_". An empty result becomes "COL"
// and the 1-based column number.
std::string CleanFieldName(std::string_view Name, std::int32_t Column);
// The same with the characters of a charset's byte rule: a lead byte
// followed by one of its trail bytes is one character, whatever the host's
// code page.
std::string CleanFieldName(std::string_view Name, std::int32_t Column, mapinfo::ByteRule Rule);

// Host colour 0x00BBGGRR to interchange colour 0xRRGGBB.
std::int32_t SwapRedBlue(std::uint32_t Color);

// The values joined by ", "; a count of 1 or less gives exactly one value.
// Writes at out, which has room for MaxValueRow(ValueCount) bytes, and
// returns the row's length.
std::size_t FormatValueRow(const double *Values, std::int32_t ValueCount, char *out);
// Raises std::bad_alloc for a row longer than memory can hold.
std::size_t MaxValueRow(std::int32_t ValueCount);

// Width of a Char column: room for the name and for any number's text.
std::int32_t ColumnWidth(std::size_t nameLength);

// A column as the host declares it; the layout of the public TColumn.
struct HostColumn {
    const char *Name;
    std::int32_t Kind;
    std::int32_t Width;
};

// The host's export options; the layout of the public TExportOptions in
// this version. Each later version appends fields, and a host built
// against an older one passes the smaller Size it knows.
struct HostOptions {
    std::int32_t Size;
    const char *Charset;
    const char *CoordSys;
    std::int32_t SymbolShape;
    std::int32_t SymbolSize;
};

struct ColumnFormat {
    TFieldKind Kind;
    std::int32_t Width;  // char columns
};

// Writes one value of each column at out, separated by "," alone, char
// values cut at their width without splitting a character of Rule, and
// returns the row's length. out has room for MaxTypedRow(Columns) bytes.
// Raises 87 for a value its column's kind refuses, with part of a row
// then written at out.
std::size_t FormatTypedRow(const std::vector<ColumnFormat> &Columns, const double *Numbers,
                           const char *const *Texts, char *out,
                           mapinfo::ByteRule Rule = mapinfo::ByteRule::kCp936);
// The longest row FormatTypedRow writes for Columns; raises std::bad_alloc
// for one longer than memory can hold.
std::size_t MaxTypedRow(const std::vector<ColumnFormat> &Columns);

struct Export {
    interchange::ExportState Pair;
    std::vector<ColumnFormat> Columns;
    // Each column's name as the pair and the table declare it (the handle
    // interface's; the classic export keeps none).
    std::vector<std::string> ColumnNames;
    bool NeedsNumbers = false;
    bool NeedsTexts = false;
    // The characters of the export's charset.
    mapinfo::ByteRule Rule = mapinfo::ByteRule::kCp936;
    // The clause's Bounds: the table's coordinate space, outside which no
    // point is taken.
    std::optional<mapinfo::Bounds> Bounds;
    // MaxTypedRow(Columns): the room a record's row is given in the .mid's
    // buffer.
    std::size_t MaxRow = 0;
    // The registry of open handles.
    Export *Previous = nullptr;
    Export *Next = nullptr;
};

// The three steps of the classic export; each raises EInOutError.
void Begin(std::string_view FileName, const char *const *FieldNames, std::int32_t FieldCount);
void Append(const TMapPoint *Point, std::uint32_t Color, const double *Values,
            std::int32_t ValueCount);
void End(bool Commit, bool RemoveInterchange);

// The handle interface; each raises EInOutError. Open returns a registered
// export; nothing of it is left after a failure but the files it created.
// Null Options is the export of ExportToMapInfoOpen: the defaults of every
// option, and names cleaned by the host's code page as Begin cleans them.
// The cleaned names then become the table's (mapinfo::TableColumnNames),
// in the pair as well: cut to 31 bytes, and numbered where two are equal
// without regard to case.
// Options are checked with the columns, before anything is created; a bad
// one raises 87 with a reason that names the field. Names says how the
// bytes of FileName are read (UTF-8 for ExportToMapInfoOpenExW); every
// file call of the export, its conversion included, reads them so.
Export *Open(std::string_view FileName, const HostColumn *Columns, std::int32_t ColumnCount,
             const HostOptions *Options = nullptr,
             platform::NameCoding Names = platform::NameCoding::kAnsi);
void Write(Export &Handle, const TMapPoint *Point, std::uint32_t Color, const double *Numbers,
           const char *const *Texts);
// Written counts the records written, also when one fails.
void WriteMany(Export &Handle, std::int32_t Count, const TMapPoint *Points,
               const std::uint32_t *Colors, const double *Numbers, const char *const *Texts,
               std::int32_t &Written);
// Copies Handle.ColumnNames[Column] and its NUL to Buffer; raises 87 for a
// column it does not have or a buffer the name does not fit, changing
// nothing.
void CopyColumnName(const Export &Handle, std::int32_t Column, char *Buffer,
                    std::int32_t BufferSize);
// Ends the export as End does and frees it, whatever happens.
void Close(Export *Handle, bool Commit, bool RemoveInterchange);

}  // namespace pointwright::exporting
