/* The converter that turns a MapInfo Interchange pair (.mif/.mid) into a
 * native MapInfo table (.tab with .dat, .map and .id), loaded by the core
 * library at run time: libtabtomif.so on Linux, tabtomif.dll (stdcall,
 * exported undecorated) on 32-bit Windows.
 *
 * Tab_To_Mif reads MifPath (its .mid beside it) and writes the table at
 * TabPath. When it makes no table, TabPath holds whatever it held before
 * the call. Once it returns it needs neither file of the pair.
 *
 * TabToMifLastError gives the outcome of this thread's last Tab_To_Mif:
 * 0 and an empty text when it made its table, else a Windows system error
 * code (2, 3, 5 and the like for a file the system refused, 13 for a pair
 * a table cannot hold, 87 for bad paths, 112 for a full disk, 223 for a
 * table too large) and a short reason, e.g. "312 distinct symbols, a table
 * holds at most 255". The text is copied NUL-terminated into Buffer, cut
 * to BufferSize - 1 bytes; a null Buffer or a BufferSize below 1 copies
 * nothing. Both functions may run on several threads at once. */
#ifndef POINTWRIGHT_TABTOMIF_H
#define POINTWRIGHT_TABTOMIF_H

#include <stddef.h> /* wchar_t, in C */
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define TABTOMIF_CALL __stdcall
#else
#define TABTOMIF_CALL
#endif

#if defined(_WIN32)
/* tabtomif.def exports the entries under their plain names only. */
#define TABTOMIF_API
#else
#define TABTOMIF_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

TABTOMIF_API void TABTOMIF_CALL Tab_To_Mif(const char *MifPath, const char *TabPath);
TABTOMIF_API int32_t TABTOMIF_CALL TabToMifLastError(char *Buffer, int32_t BufferSize);

#if defined(_WIN32)
/* Tab_To_Mif with NUL-terminated UTF-16 paths, opened by the wide calls, for
 * names outside the ANSI code page (Windows only: elsewhere file names are
 * bytes, and Tab_To_Mif takes UTF-8 paths as they are). A path with a
 * surrogate without its pair makes no table and gives 87. */
TABTOMIF_API void TABTOMIF_CALL Tab_To_MifW(const wchar_t *MifPath, const wchar_t *TabPath);
#endif

#ifdef __cplusplus
}
#endif

#endif
