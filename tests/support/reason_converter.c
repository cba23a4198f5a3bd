/* A converter stand-in that says why it made no table, through the
 * optional entry TabToMifLastError: a table name ending in "notable.tab"
 * is refused with a reason, any other gets a small table file. The reason
 * is kept per thread, as the entry promises. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#define CONVERTER_EXPORT __declspec(dllexport)
#define CONVERTER_CALL __stdcall
#else
#define CONVERTER_EXPORT __attribute__((visibility("default")))
#define CONVERTER_CALL
#endif

static __thread int32_t lastCode;
static __thread char lastReason[128];

CONVERTER_EXPORT void CONVERTER_CALL Tab_To_Mif(const char *MifPath, const char *TabPath) {
    size_t length = strlen(TabPath);
    FILE *table;
    (void)MifPath;
    if (length >= 11 && strcmp(TabPath + length - 11, "notable.tab") == 0) {
        lastCode = 1;
        strcpy(lastReason, "312 distinct symbols, a table holds at most 255");
        return;
    }
    lastCode = 0;
    lastReason[0] = '\0';
    table = fopen(TabPath, "wb");
    if (table) {
        fputs("!table\r\n", table);
        fclose(table);
    }
}

CONVERTER_EXPORT int32_t CONVERTER_CALL TabToMifLastError(char *Buffer, int32_t BufferSize) {
    if (Buffer && BufferSize > 0) {
        size_t size = strlen(lastReason);
        if (size > (size_t)BufferSize - 1) size = (size_t)BufferSize - 1;
        memcpy(Buffer, lastReason, size);
        Buffer[size] = '\0';
    }
    return lastCode;
}
