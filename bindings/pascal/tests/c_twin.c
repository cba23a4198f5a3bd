/* The exports of the Pascal test, written through pointwright.h with the
 * bytes a C host would pass: the Pascal test compares its files with
 * these byte for byte.
 *
 *   c_twin <folder>
 */
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "pointwright.h"

#ifdef _WIN32
/* A string literal, so the compiler joins it with "%s" and the file name into one format. */
#define SEP "\\"
#else
#define SEP "/"
#endif

#define COLUMNS 6

/* One record as the write call takes it: numbers and texts run in parallel, indexed by column. A
   char column reads its text and its number is a filler 0; the other kinds read the number and
   leave the text null. */
struct Row {
    TMapPoint point;
    uint32_t color;
    double numbers[COLUMNS];
    const char *texts[COLUMNS];
};

/* Returns 1, so a caller can report a failure and pass on the failing status in one statement. */
static int Fail(const char *call, int32_t code) {
    char message[512];
    ExportToMapInfoThreadError(message, (int32_t)sizeof message);
    fprintf(stderr, "c_twin: %s failed with %d: %s\n", call, (int)code, message);
    return 1;
}

/* Every kind, text in code page 936 cut at its width, every value absent,
 * the extremes of each kind. */
static int Stations(const char *folder) {
    /* NaN marks a missing value in the numeric kinds, as a null pointer does in the char columns. */
    const double none = NAN;
    /* "名称" in code page 936. */
    const TColumn columns[COLUMNS] = {
        {"Station", PW_COLUMN_CHAR, 16},   {"Elevation", PW_COLUMN_INTEGER, 0},
        {"Mean_temp", PW_COLUMN_FLOAT, 0}, {"Opened", PW_COLUMN_DATE, 0},
        {"Staffed", PW_COLUMN_LOGICAL, 0}, {"\xC3\xFB\xB3\xC6", PW_COLUMN_CHAR, 10},
    };
    /* The third row's first text is 17 bytes for a width of 16, and its last is 18 bytes for a
       width of 10, which leaves five two-byte characters. The second row has null texts where the
       fourth ends with an empty one. Dates are written as yyyymmdd, so 10101 is 1 January of year
       1, and the 5 in the last row is a logical value other than 0 and 1. */
    const struct Row rows[] = {
        /* "北京" */
        {{116.25, 39.5},
         0x0000FF,
         {0, 55, 12.3, 19560101, 1, 0},
         {"Haidian \"A\"", 0, 0, 0, 0, "\xB1\xB1\xBE\xA9"}},
        {{116.5, 39.75}, 0x00FF00, {0, none, none, none, none, 0}, {0}},
        /* "长城站 Great Wall", "上海浦东新区陆家嘴" */
        {{121.5, 31.25},
         0xFF0000,
         {0, -2147483648.0, -0.5e-5, 99991231, 0, 0},
         {"\xB3\xA4\xB3\xC7\xD5\xBE Great Wall", 0, 0, 0, 0,
          "\xC9\xCF\xBA\xA3\xC6\xD6\xB6\xAB\xD0\xC2\xC7\xF8\xC2\xBD\xBC\xD2\xD7\xEC"}},
        {{0, 0}, 0x123456, {0, 2147483647.0, 1e300, 10101, 1, 0}, {"line\nbreak", 0, 0, 0, 0, ""}},
        {{-180, -90}, 0x000000, {0, 1, 7, 20240229, 5, 0}, {"x", 0, 0, 0, 0, "ok"}},
    };
    char path[1024];
    TExport *export_ = NULL;
    int32_t code;
    size_t i;

    snprintf(path, sizeof path, "%s" SEP "stations", folder);
    code = ExportToMapInfoOpen(path, columns, COLUMNS, &export_);
    /* No export was opened, so there is nothing to close on this path. */
    if (code != 0) return Fail("ExportToMapInfoOpen", code);
    for (i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        code = ExportToMapInfoWrite(export_, &rows[i].point, rows[i].color, rows[i].numbers,
                                    rows[i].texts);
        if (code != 0) {
            /* A failed write still leaves the export open; closing it with 0, 0 ends it without
               committing. */
            ExportToMapInfoClose(export_, 0, 0);
            return Fail("ExportToMapInfoWrite", code);
        }
    }
    code = ExportToMapInfoClose(export_, 1, 0);
    if (code != 0) return Fail("ExportToMapInfoClose", code);
    return 0;
}

/* Ordinal 10: code page 932 (a trail byte 0x5C, half-width katakana), a
 * projected system with Bounds, a symbol of its own. */
static int Landmarks(const char *folder) {
    /* "名前" */
    const TColumn columns[2] = {{"\x96\xBC\x91\x4F", PW_COLUMN_CHAR, 8},
                                {"Height", PW_COLUMN_FLOAT, 0}};
    /* Filled by position, so the order must stay that of the header, with the struct's own size
       first. The space that ends the first literal matters: the two are joined, and without it the
       clause would read "0Bounds". */
    const TExportOptions options = {sizeof(TExportOptions), "WindowsJapanese",
                                    "Earth Projection 8, 104, \"m\", 141, 0, 0.9996, 500000, 0 "
                                    "Bounds (0, 3000000) (1000000, 5000000)",
                                    35, 12};
    /* "東京タワー" cut at 8 bytes, "表示" and "ｶﾀｶﾅ", "大阪城" */
    const char *texts[3][2] = {{"\x93\x8C\x8B\x9E\x83\x5E\x83\x8F\x81\x5B", 0},
                               {"\x95\x5C\x8E\xA6 \xB6\xC0\xB6\xC5", 0},
                               {"\x91\xE5\x8D\xE3\x8F\xE9", 0}};
    /* The first number of each pair is a filler for the char column; the second record has no
       height. */
    const double numbers[3][2] = {{0, 333}, {0, NAN}, {0, 55.5}};
    const TMapPoint points[3] = {{386000, 3950000}, {400000.5, 3960000.25}, {500000, 3800000}};
    /* Red, green and blue, with red in the low byte. */
    const uint32_t colors[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    char path[1024];
    TExport *export_ = NULL;
    int32_t code;
    int i;

    snprintf(path, sizeof path, "%s" SEP "landmarks", folder);
    code = ExportToMapInfoOpenEx(path, columns, 2, &options, &export_);
    if (code != 0) return Fail("ExportToMapInfoOpenEx", code);
    for (i = 0; i < 3; i++) {
        /* The first text is 10 bytes for a width of 8, so four of its five characters stay; the
           second is 9 bytes and loses its last half-width character. */
        code = ExportToMapInfoWrite(export_, &points[i], colors[i], numbers[i], texts[i]);
        if (code != 0) {
            ExportToMapInfoClose(export_, 0, 0);
            return Fail("ExportToMapInfoWrite", code);
        }
    }
    code = ExportToMapInfoClose(export_, 1, 0);
    if (code != 0) return Fail("ExportToMapInfoClose", code);
    return 0;
}

/* The records' sizes and field offsets, for the Pascal declarations. */
static int Layout(const char *folder) {
    char path[1024];
    FILE *file;
    snprintf(path, sizeof path, "%s" SEP "layout.txt", folder);
    /* Binary mode keeps each line end a single byte on Windows too, so the file has the same line
       ends on every platform. */
    file = fopen(path, "wb");
    if (!file) {
        perror(path);
        return 1;
    }
    /* Each line gives a struct's size, then the offsets of its members after the first, whose
       offset is 0 by the rules of C. The casts are needed because %d expects an int, not a size_t. */
    fprintf(file, "TMapPoint %d %d\nTColumn %d %d %d\nTExportOptions %d %d %d %d %d\n",
            (int)sizeof(TMapPoint), (int)offsetof(TMapPoint, Y), (int)sizeof(TColumn),
            (int)offsetof(TColumn, Kind), (int)offsetof(TColumn, Width),
            (int)sizeof(TExportOptions), (int)offsetof(TExportOptions, Charset),
            (int)offsetof(TExportOptions, CoordSys), (int)offsetof(TExportOptions, SymbolShape),
            (int)offsetof(TExportOptions, SymbolSize));
    /* Buffered text may reach the file only here, so a failed close counts as a failed run. */
    return fclose(file) == 0 ? 0 : 1;
}

/* Exits with 2 for wrong usage, 1 for a failed export or layout and 0 otherwise. The folder must
   already exist, since fopen does not create it. */
int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: c_twin <folder>\n");
        return 2;
    }
    /* The first failure stops the run: Landmarks is skipped if Stations fails, and the layout is
       written only after both succeed. */
    if (Stations(argv[1]) != 0 || Landmarks(argv[1]) != 0) return 1;
    return Layout(argv[1]);
}
