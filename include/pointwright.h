/* Pointwright: export a layer of map points to a MapInfo Interchange pair
 * (.mif/.mid) and, on commit, to a native MapInfo table (.tab).
 *
 * A host calls ExportToMapInfoBegin once, ExportToMapInfoAppend once per
 * point and ExportToMapInfoEnd once, from one thread at a time. Each returns
 * 0 on success or a Windows system error code; ExportToMapInfoLastError gives
 * the message of the most recent call. All text is 8-bit, in the process's
 * ANSI code page on Windows; the files declare the WindowsSimpChinese
 * (code page 936) charset.
 *
 * Codes any call can return:
 *   2    "File not found"       (End: the converter produced no table)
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

#ifdef __cplusplus
}
#endif

#endif
