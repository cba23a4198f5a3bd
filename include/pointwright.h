/* Pointwright: export a layer of map points to a MapInfo Interchange pair
 * (.mif/.mid) and, on commit, to a native MapInfo table (.tab).
 *
 * A host calls ExportToMapInfoBegin once, ExportToMapInfoAppend once per
 * point and ExportToMapInfoEnd once; the four classic calls share one
 * export and may come from several threads, which they serialise. Each
 * returns 0 on success or a Windows system error code;
 * ExportToMapInfoLastError gives the message of the most recent call. All
 * text is 8-bit, passed as it is; the files declare the WindowsSimpChinese
 * (code page 936) charset, unless ExportToMapInfoOpenEx chose another for
 * its export. File names are in the process's ANSI code page on Windows,
 * or UTF-16 through ExportToMapInfoOpenExW.
 *
 * Codes any call can return:
 *   2    "File not found"       (End, Close: the converter produced no table;
 *                               followed by ": " and the converter's reason
 *                               when it gives one)
 *   3    "Invalid filename"     (a folder of the path is missing)
 *   4    "Too many open files"
 *   5    "File access denied"
 *   8    "Not enough memory"
 *   32   "I/O error 32"         (another writer has the file open)
 *   87   "Invalid parameter"
 *   103  "I/O error 103"        (no export is open)
 *   112  "I/O error 112"        (disk full)
 *   126  "Converter library tabtomif.dll not found" (libtabtomif.so on Linux)
 *   127  "Converter entry Tab_To_Mif not found"
 *   170  "An export is already open"
 *   any other operating-system code, with the message "I/O error <code>".
 */
#ifndef POINTWRIGHT_H
#define POINTWRIGHT_H

#include <stddef.h> /* wchar_t, in C */
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define POINTWRIGHT_CALL __stdcall
#else
#define POINTWRIGHT_CALL
#endif

#if defined(POINTWRIGHT_STATIC)
#define POINTWRIGHT_API
#elif defined(_WIN32)
#if defined(POINTWRIGHT_BUILDING)
/* The export table, names and ordinals, comes from Pointwright.def alone. */
#define POINTWRIGHT_API
#else
#define POINTWRIGHT_API __declspec(dllimport)
#endif
#elif defined(POINTWRIGHT_BUILDING)
#define POINTWRIGHT_API __attribute__((visibility("default")))
#else
#define POINTWRIGHT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TMapPoint {
    double X;
    double Y;
} TMapPoint;

/* Starts an export (ordinal 3). FileName (null means "") gets its extension
 * changed to .mif; the .mid goes beside it. Missing folders are created.
 * FieldNames holds FieldCount names, one column each; every name is cleaned
 * of \ / : * ? " < > | ( ) -, and control bytes, spaces and commas become _.
 * Fails with 170 while an export is open (that export stays intact), 87 for
 * a negative count, a null list with a positive count or a null name, and
 * with the file codes above when the pair cannot be created or written. */
POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoBegin(const char *FileName,
                                                              const char *const *FieldNames,
                                                              int32_t FieldCount);

/* Adds one point with its host colour (0x00BBGGRR) and its attribute row
 * (ordinal 2). Values holds at least max(ValueCount, 1) doubles; a null
 * Values writes nothing and succeeds. Fails with 87 for a null Point, 103
 * when no export is open, and with a file code when a write fails; a failed
 * record is written to neither file. */
POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoAppend(const TMapPoint *Point,
                                                               uint32_t Color, const double *Values,
                                                               int32_t ValueCount);

/* Ends the export (ordinal 1). Both files are closed. Without Commit they
 * are deleted. With Commit the converter turns the pair into a .tab beside
 * it, and RemoveInterchange then deletes the pair. Fails with 103 when no
 * export is open, a file code when closing fails (nothing is then deleted
 * or converted), 126 or 127 when the converter is missing and 2 when it
 * produced no table; in those three cases the pair is kept. */
POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoEnd(uint8_t Commit,
                                                            uint8_t RemoveInterchange);

/* Returns the code of the most recent Begin, Append or End (0 for success)
 * and copies its message, NUL-terminated and cut to BufferSize - 1 bytes,
 * into Buffer, which may be null when BufferSize is 0 (ordinal 4). */
POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoLastError(char *Buffer, int32_t BufferSize);

/* The handle interface (ordinals 5 to 12): typed columns, any number of
 * exports open at once, in one thread or many, and with
 * ExportToMapInfoOpenEx each export's own charset, coordinate system and
 * symbol, and with ExportToMapInfoOpenExW a UTF-16 file name. A handle is
 * used by one thread at a time; two handles never wait on each other.
 * Codes and messages are those listed above;
 * ExportToMapInfoThreadError gives them for the calling thread's most
 * recent call of 5 to 8, 10, 11 or 12.
 *
 * Values by kind (Numbers holds one double per column, in column order;
 * Texts one pointer per column, used for char columns only):
 *   char     Texts[i], quoted with " doubled; a null entry is empty text.
 *            Cut to Width bytes at a character boundary of the export's
 *            charset: code page 936 (a lead byte 0x81-0xFE with a trail
 *            byte 0x40-0xFE other than 0x7F is one character) unless
 *            ExportToMapInfoOpenEx chose another; control bytes (below
 *            0x20, and 0x7F) become blanks.
 *   integer  a whole number from -2147483648 to 2147483647, else 87.
 *   float    up to 15 significant digits, "." always; NaN is NAN, +-INF.
 *   date     a whole number YYYYMMDD that is a real Gregorian date with a
 *            year from 1 to 9999, written as eight digits, else 87.
 *   logical  0 is F, any other value T.
 *   NaN in an integer, date or logical column is no value: an empty field.
 *   Readers of the pair then see 0 for an integer, no date (null) for a
 *   date and an empty text for a logical. The table holds the same but for
 *   the logical: its one byte is true or false, with no empty value, so a
 *   logical without a value reads F from the table. A record refused with
 *   87 is written to neither file, and the export goes on. */

typedef enum TColumnKind {
    PW_COLUMN_CHAR = 0,
    PW_COLUMN_INTEGER = 1,
    PW_COLUMN_FLOAT = 4,
    PW_COLUMN_DATE = 5,
    PW_COLUMN_LOGICAL = 6
} TColumnKind;

typedef struct TColumn {
    const char *Name; /* cleaned as ExportToMapInfoBegin cleans field names,
                       * then made a name the table holds: see
                       * ExportToMapInfoColumnName */
    int32_t Kind;     /* a TColumnKind */
    int32_t Width;    /* char: 1 to 254 bytes; ignored for the other kinds */
} TColumn;

typedef struct TExport TExport; /* opaque */

/* Opens an export with typed columns (ordinal 5). Everything is checked
 * before anything is created: Export non-null, ColumnCount >= 0, Columns
 * non-null when the count is positive, every Name non-null, every Kind one
 * of the above and every char Width from 1 to 254, else 87 and nothing is
 * touched. After any failure *Export is null. The pair is made as
 * ExportToMapInfoBegin makes it: 32 while another export, of either
 * interface, in this process or another, writes the same pair; the file
 * codes above when it cannot be created (what was created stays). */
POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoOpen(const char *FileName,
                                                             const TColumn *Columns,
                                                             int32_t ColumnCount,
                                                             TExport **Export);

/* The options of one export. A zero or null field takes its default. */
typedef struct TExportOptions {
    int32_t Size;        /* sizeof(TExportOptions) */
    const char *Charset; /* a MapInfo charset name; null: "WindowsSimpChinese" */
    /* the clause after "CoordSys " in a .mif; null: " Earth Projection 1, 0" */
    const char *CoordSys;
    int32_t SymbolShape; /* 31 to 67; 0: 39 */
    int32_t SymbolSize;  /* 1 to 48 points; 0: 8 */
} TExportOptions;

/* Opens an export with typed columns and its own options (ordinal 10). A
 * null Options is ExportToMapInfoOpen, whose files it writes byte for byte.
 *
 * Size: sizeof(TExportOptions) as the host's header gives it; a later
 *   version of the struct appends fields and still takes this size.
 * Charset: matched without regard to case among MapInfo's names of the
 *   single-byte charsets (WindowsLatin1, WindowsCyrillic, ISO8859_1,
 *   CodePage437, Neutral, ...) and of the double-byte code pages
 *   WindowsJapanese (932), WindowsSimpChinese (936), WindowsKorean (949) and
 *   WindowsTradChinese (950). The pair declares it. Names and texts are
 *   bytes in it, as the host passes them; nothing is recoded. Its
 *   characters decide where char values are cut and what cleaning a name
 *   keeps together: a trail byte belongs to its character and is never a
 *   forbidden one, a lead byte without its trail byte counts alone (in a
 *   name it becomes _).
 * CoordSys: the clause as a .mif carries it after "CoordSys ": "Earth
 *   Projection <type>, <datum>, ..." with a type from 1 to 33, or "NonEarth
 *   Units "<unit>" Bounds (<xmin>, <ymin>) (<xmax>, <ymax>)". Written as
 *   given. Its Bounds, when it has them, are the table's coordinate space:
 *   Write and WriteMany refuse a point outside them with 87.
 * SymbolShape, SymbolSize: every point's MapInfo symbol and its size.
 *
 * Returns what ExportToMapInfoOpen returns, and 87 when an option is bad:
 * Size not this version's, a charset unknown or not one of the above, a
 * clause the converter cannot make a table of (a projection type outside
 * 1 to 33, a datum unknown to MapInfo, NonEarth without Bounds, Bounds
 * whose minimum is not below their maximum, Affine), a shape or size out of
 * range. As with every 87 of Open, nothing is touched and *Export is null;
 * the message says which field and why, e.g. "Invalid parameter: CoordSys:
 * NonEarth needs Bounds". */
POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoOpenEx(const char *FileName,
                                                               const TColumn *Columns,
                                                               int32_t ColumnCount,
                                                               const TExportOptions *Options,
                                                               TExport **Export);

/* A UTF-16 code unit, as hosts pass wide text: wchar_t on Windows (so that
 * L"..." and Delphi's PWideChar and C#'s LPWStr pass as they are), char16_t
 * elsewhere in C++ and its C form, uint16_t, in C (u"..." in both). */
#if defined(_WIN32)
typedef wchar_t PW_WCHAR;
#elif defined(__cplusplus)
typedef char16_t PW_WCHAR;
#else
typedef uint16_t PW_WCHAR;
#endif

/* ExportToMapInfoOpenEx with a UTF-16 FileName (ordinal 11), for names
 * with characters outside the ANSI code page. FileName is NUL-terminated
 * UTF-16 (null means ""); the extension and folder rules are those of
 * ExportToMapInfoBegin, read unit by unit. On Windows every file call of
 * the export opens, creates, converts and deletes by the UTF-16 name; on
 * Linux the name becomes UTF-8. A surrogate without its pair gives 87 with
 * "Invalid parameter: FileName: ..." and nothing is touched.
 *
 * On commit a converter with the entry Tab_To_MifW gets the UTF-16 names.
 * One without it gets them in the ANSI code page; when a character has no
 * form there (no best-fit stand-in is taken), Close fails with 2, "File
 * not found: the file name has a character the ANSI code page lacks, ...",
 * and the pair is kept. Linux passes the UTF-8 names to Tab_To_Mif. */
POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoOpenExW(const PW_WCHAR *FileName,
                                                                const TColumn *Columns,
                                                                int32_t ColumnCount,
                                                                const TExportOptions *Options,
                                                                TExport **Export);

/* Writes one record, all or nothing (ordinal 6): the point with its host
 * colour (0x00BBGGRR) and its values. Numbers may be null when no column is
 * numeric, Texts when no column is char. Fails with 87 for a null Export or
 * Point, a point with a NaN or infinite coordinate or outside the Bounds
 * of the export's clause, a null Numbers or Texts that a column needs, or a
 * value its kind refuses (nothing of the record is written, the export goes
 * on), and with a file code when a write fails. */
POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoWrite(TExport *Export,
                                                              const TMapPoint *Point,
                                                              uint32_t Color,
                                                              const double *Numbers,
                                                              const char *const *Texts);

/* Writes Count records in order (ordinal 7): Points[Count], Colors[Count]
 * (null: every point black), Numbers and Texts each Count x ColumnCount,
 * row after row. Stops at the first record that fails and returns its code;
 * *Written (when not null) gets the number of records written. 87 for a
 * null Export, a negative Count, or a null array that a positive Count
 * needs, and then nothing is written. */
POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoWriteMany(TExport *Export, int32_t Count,
                                                                  const TMapPoint *Points,
                                                                  const uint32_t *Colors,
                                                                  const double *Numbers,
                                                                  const char *const *Texts,
                                                                  int32_t *Written);

/* Ends the export and frees the handle, whatever it returns (ordinal 8),
 * as ExportToMapInfoEnd ends the classic export: without Commit the pair is
 * deleted; with Commit it is converted, and RemoveInterchange then deletes
 * the pair. A null Export gets 87. The handle must not be used again. */
POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoClose(TExport *Export, uint8_t Commit,
                                                              uint8_t RemoveInterchange);

/* Copies the name that column Column (from 0) of the export has in its
 * pair and in its table, NUL-terminated, into Buffer (ordinal 12). Open
 * makes each name from the TColumn's as a table holds it: cleaned, cut to
 * 31 bytes between characters of the export's charset, and, where two are
 * then equal without regard to case, the later one cut further and
 * numbered (Name, name_1, NAME_2). A name is 1 to 31 bytes, so a buffer
 * of 32 holds any. Fails with 87 for a null Export, a Column outside the
 * export's columns, or a Buffer too small for the name and its NUL (the
 * message gives the size needed); Buffer is then left as it was. */
POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoColumnName(TExport *Export, int32_t Column,
                                                                   char *Buffer,
                                                                   int32_t BufferSize);

/* Returns the code of the calling thread's most recent Open, OpenEx,
 * OpenExW, Write, WriteMany, Close or ColumnName (0 after a success) and
 * copies its message as ExportToMapInfoLastError does (ordinal 9). */
POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoThreadError(char *Buffer,
                                                                    int32_t BufferSize);

#ifdef __cplusplus
}
#endif

#endif
