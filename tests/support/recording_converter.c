/* A converter stand-in: appends each call's two paths to <table>.calls and
 * writes a small file at the table path, so tests can check which calls were
 * made, in which order, and that the library saw a table appear. Built with
 * RECORDING_WIDE_ENTRY on Windows it has Tab_To_MifW as well, which does
 * the same by the UTF-16 names (recording them as UTF-16). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#define CONVERTER_EXPORT __declspec(dllexport)
#define CONVERTER_CALL __stdcall
#else
#define CONVERTER_EXPORT __attribute__((visibility("default")))
#define CONVERTER_CALL
#endif

CONVERTER_EXPORT void CONVERTER_CALL Tab_To_Mif(const char *MifPath, const char *TabPath) {
    size_t length = strlen(TabPath);
    char *logPath = malloc(length + sizeof ".calls");
    FILE *log;
    FILE *table;
    if (!logPath) return;
    memcpy(logPath, TabPath, length);
    memcpy(logPath + length, ".calls", sizeof ".calls");
    log = fopen(logPath, "ab");
    free(logPath);
    if (log) {
        fprintf(log, "%s\n%s\n", MifPath, TabPath);
        fclose(log);
    }
    /* A file name ending in "notable.tab" asks for a conversion that fails. */
    if (length >= 11 && strcmp(TabPath + length - 11, "notable.tab") == 0) return;
    table = fopen(TabPath, "wb");
    if (table) {
        fputs("!table\r\n", table);
        fclose(table);
    }
}

#if defined(_WIN32) && defined(RECORDING_WIDE_ENTRY)
#include <wchar.h>

CONVERTER_EXPORT void CONVERTER_CALL Tab_To_MifW(const wchar_t *MifPath, const wchar_t *TabPath) {
    size_t length = wcslen(TabPath);
    wchar_t *logPath = malloc((length + sizeof ".calls") * sizeof(wchar_t));
    FILE *log;
    FILE *table;
    if (!logPath) return;
    memcpy(logPath, TabPath, length * sizeof(wchar_t));
    memcpy(logPath + length, L".calls", sizeof L".calls");
    log = _wfopen(logPath, L"ab");
    free(logPath);
    if (log) {
        fwrite(MifPath, sizeof(wchar_t), wcslen(MifPath), log);
        fwrite(L"\n", sizeof(wchar_t), 1, log);
        fwrite(TabPath, sizeof(wchar_t), length, log);
        fwrite(L"\n", sizeof(wchar_t), 1, log);
        fclose(log);
    }
    table = _wfopen(TabPath, L"wb");
    if (table) {
        fputs("!table\r\n", table);
        fclose(table);
    }
}
#endif
