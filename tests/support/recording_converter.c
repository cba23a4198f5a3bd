/* A converter stand-in: appends each call's two paths to <table>.calls and
 * writes a small file at the table path, so tests can check which calls were
 * made, in which order, and that the library saw a table appear. */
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
