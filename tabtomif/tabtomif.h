/* The converter that turns a MapInfo Interchange pair (.mif/.mid) into a
 * native MapInfo table (.tab with .dat, .map and .id), loaded by the core
 * library at run time.
 *
 * Tab_To_Mif reads MifPath (its .mid beside it) and writes the table at
 * TabPath. It reports failure only by producing no table: TabPath then holds
 * whatever it held before the call. Once it returns it needs neither file
 * of the pair. */
#ifndef POINTWRIGHT_TABTOMIF_H
#define POINTWRIGHT_TABTOMIF_H

#if defined(_WIN32) && !defined(_WIN64)
#define TABTOMIF_CALL __stdcall
#else
#define TABTOMIF_CALL
#endif

#if defined(_WIN32)
#define TABTOMIF_API __declspec(dllexport)
#else
#define TABTOMIF_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

TABTOMIF_API void TABTOMIF_CALL Tab_To_Mif(const char *MifPath, const char *TabPath);

#ifdef __cplusplus
}
#endif

#endif
