/*
 * Writes a map export as two parallel text files, a .mif of header and point objects and a .mid of
 * attribute rows. Control runs from opening the pair through the column declarations and the data
 * header to the records, and ends in a close or a release. Header text goes out line by line,
 * while records are formatted directly in buffer room that is reserved, filled and then committed.
 * Records correspond across the two files by position alone, so every point object needs exactly
 * one row.
 */
#include "interchange/ExportToMapinfo.h"

#include <cstring>

#include "interchange/io_error.h"
#include "interchange/number_format.h"

namespace pointwright::interchange {

namespace {

// Borrowed, not owned: opening a pair and closing one without Commit both dereference it, so they
// must run between the initialize and finalize calls.
constinit platform::Platform *os = nullptr;

// Longest point object: "Point X Y " and "  Symbol (shape, colour, size)",
// each with its CR LF; shape and size take at most 11 characters each.
constexpr std::size_t kMaxPointObject =
    6 + 2 * (kMaxNumberText + 1) + 2 + 10 + 11 + 2 + 11 + 2 + 11 + 1 + 2;

// Adds no NUL and checks no bounds; the caller's reservation has to cover the text.
char *Append(char *out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

char *AppendLineEnd(char *out) {
    out[0] = '\r';
    out[1] = '\n';
    return out + 2;
}

void WriteLine(TextFile &file, std::string_view text) { CheckIoResult(file.WriteLine(text)); }

}  // namespace

void InitializeExportToMapinfo(platform::Platform &platform) { os = &platform; }

void FinalizeExportToMapinfo() { os = nullptr; }

void OpenInterchangePair(ExportState &state, std::string_view MifPath, const PairStyle &Style) {
    state.MifName = std::string(MifPath);
    state.SymbolShape = Style.SymbolShape;
    state.SymbolSize = Style.SymbolSize;
    state.Names = Style.Names;
    state.MidName = platform::ChangeExtension(MifPath, ".mid", os->Paths(state.Names));
    CheckIoResult(state.MifFile.Create(*os, state.MifName.c_str(), state.Names));
    // If this creation fails, the exception leaves the .mif open, and ReleaseInterchangePair is
    // what closes it.
    CheckIoResult(state.MidFile.Create(*os, state.MidName.c_str(), state.Names));
    WriteLine(state.MifFile, "Version 300");
    std::string line = "Charset \"";
    line.append(Style.Charset);
    line.push_back('"');
    WriteLine(state.MifFile, line);
    WriteLine(state.MifFile, "Delimiter \",\"");
    line = "CoordSys ";
    line.append(Style.Clause);
    WriteLine(state.MifFile, line);
}

void WriteColumnsHeader(ExportState &state, std::int32_t Count) {
    WriteLine(state.MifFile, "");
    std::string line = "Columns ";
    AppendInteger(line, Count);
    WriteLine(state.MifFile, line);
}

void WriteColumnDeclaration(ExportState &state, std::string_view Name, TFieldKind Kind,
                            std::int32_t Width) {
    std::string line = "  ";
    line.append(Name);
    switch (Kind) {
        case TFieldKind::Integer:
            line.append(" Integer");
            break;
        case TFieldKind::Float:
            line.append(" Float");
            break;
        case TFieldKind::Date:
            line.append(" Date");
            break;
        case TFieldKind::Logical:
            line.append(" Logical");
            break;
        // Char, Smallint, Decimal and Binary all arrive here: a Decimal of width 12 is declared as
        // Char(12). The kinds above ignore Width.
        default:
            line.append(" Char(");
            AppendInteger(line, Width);
            line.append(")");
            break;
    }
    WriteLine(state.MifFile, line);
}

void WriteDataHeader(ExportState &state) {
    WriteLine(state.MifFile, "");
    WriteLine(state.MifFile, "Data");
}

TextFile::Mark WritePointObject(ExportState &state, const TMapPoint &Point, std::int32_t Colour) {
    int error;
    char *const start = state.MifFile.Reserve(kMaxPointObject, &error);
    CheckIoResult(error);
    // Taken after Reserve, since making room may flush the buffer and a mark from before that
    // would no longer fit.
    const TextFile::Mark mark = state.MifFile.GetMark();
    char *out = Append(start, "Point ");
    // FormatNumber may write past the length it returns: 116.5 is stored as "116.500000" with
    // length 5, and the following space overwrites the first spare zero. The pieces must therefore
    // be written left to right.
    out += FormatNumber(Point.X, out);
    *out++ = ' ';
    out += FormatNumber(Point.Y, out);
    *out++ = ' ';
    out = AppendLineEnd(out);
    out = Append(out, "  Symbol (");
    out += FormatInteger(state.SymbolShape, out);
    out = Append(out, ", ");
    // Goes out in decimal, so 0xFF0000 becomes 16711680.
    out += FormatInteger(Colour, out);
    out = Append(out, ", ");
    out += FormatInteger(state.SymbolSize, out);
    *out++ = ')';
    out = AppendLineEnd(out);
    state.MifFile.Commit(static_cast<std::size_t>(out - start));
    return mark;
}

char *BeginRecord(ExportState &state, const TMapPoint &Point, std::int32_t Colour,
                  std::size_t maxRow) {
    const TextFile::Mark mark = WritePointObject(state, Point, Colour);
    int error = 0;
    char *row = nullptr;
    try {
        row = state.MidFile.Reserve(maxRow + 2, &error);
    } catch (...) {
        // No memory for a row longer than the buffer. The point object is
        // still in the buffer: it was appended after the last flush of the
        // .mif.
        state.MifFile.Rewind(mark);
        throw;
    }
    if (!row) {
        // Rewinding comes first because CheckIoResult throws on the error and would leave a point
        // without a row.
        state.MifFile.Rewind(mark);
        CheckIoResult(error);
    }
    return row;
}

// Needs size to be at most the maxRow reserved; the CR LF then fits in the two extra bytes
// requested with it.
void EndRecord(ExportState &state, char *row, std::size_t size) {
    AppendLineEnd(row + size);
    state.MidFile.Commit(size + 2);
}

char *ReserveRow(ExportState &state, std::size_t maxRow) {
    int error = 0;
    char *const row = state.MidFile.Reserve(maxRow + 2, &error);
    CheckIoResult(error);
    return row;
}

void WriteRecordAround(ExportState &state, const TMapPoint &Point, std::int32_t Colour, char *row,
                       std::size_t size) {
    // The .mif's buffer is another: the row's room stays where it was.
    WritePointObject(state, Point, Colour);
    // Counted last, so an exception from the point object leaves the row uncommitted.
    EndRecord(state, row, size);
}

void CloseInterchangePair(ExportState &state, bool Commit) {
    const int mifError = state.MifFile.Close();
    const int midError = state.MidFile.Close();
    // Checked only after both closes, so a failing .mif cannot leave the .mid open.
    CheckIoResult(mifError != 0 ? mifError : midError);
    if (!Commit) {
        os->DeleteFile(state.Names, state.MifName.c_str());
        os->DeleteFile(state.Names, state.MidName.c_str());
    }
}

void ReleaseInterchangePair(ExportState &state) noexcept {
    // Buffered rows would otherwise never reach the disk.
    if (state.MifFile.IsOpen()) state.MifFile.Close();
    if (state.MidFile.IsOpen()) state.MidFile.Close();
}

}  // namespace pointwright::interchange
