/* The C twin of the .NET binding's tests: writes, through pointwright.h
 * alone, the exports that the C# tests write through MapInfoExport, so that
 * the two sets of files can be compared byte for byte; and prints the
 * layout of the header's structs for the C# declarations to match.
 *
 *   dotnet_twin <folder>
 *
 * writes the exports into folder, each committed to a table, and
 * folder/layout.txt: the size and the field offsets of each struct.
 *
 * Every text is written here as the bytes of its export's charset (code
 * page 936 where the export declares none); the C# side passes the same
 * texts as Unicode strings. */
#include <math.h>
#include <stddef.h>
#include <stdio.h>

#include "pointwright.h"

#define COUNT(array) ((int32_t)(sizeof(array) / sizeof((array)[0])))

static int Report(const char *call, int32_t code, const char *message) {
    fprintf(stderr, "dotnet_twin: %s failed with %d: %s\n", call, (int)code, message);
    return 1;
}

static int Fail(const char *call, int32_t code) {
    char message[512];
    ExportToMapInfoThreadError(message, (int32_t)sizeof message);
    return Report(call, code, message);
}

static int FailClassic(const char *call, int32_t code) {
    char message[512];
    ExportToMapInfoLastError(message, (int32_t)sizeof message);
    return Report(call, code, message);
}

static int Layout(const char *folder) {
    char path[1024];
    FILE *file;
    snprintf(path, sizeof path, "%s/layout.txt", folder);
    file = fopen(path, "w");
    if (!file) {
        perror(path);
        return 1;
    }
    fprintf(file, "MapPoint %d X=%d Y=%d\n", (int)sizeof(TMapPoint), (int)offsetof(TMapPoint, X),
            (int)offsetof(TMapPoint, Y));
    fprintf(file, "NativeColumn %d Name=%d Kind=%d Width=%d\n", (int)sizeof(TColumn),
            (int)offsetof(TColumn, Name), (int)offsetof(TColumn, Kind),
            (int)offsetof(TColumn, Width));
    fprintf(file,
            "NativeExportOptions %d Size=%d Charset=%d CoordSys=%d SymbolShape=%d SymbolSize=%d\n",
            (int)sizeof(TExportOptions), (int)offsetof(TExportOptions, Size),
            (int)offsetof(TExportOptions, Charset), (int)offsetof(TExportOptions, CoordSys),
            (int)offsetof(TExportOptions, SymbolShape), (int)offsetof(TExportOptions, SymbolSize));
    return fclose(file) != 0;
}

/* Every kind, with the name of its second column in Chinese: "深度" */
static const TColumn kinds[] = {
    {"Name", PW_COLUMN_CHAR, 9},      {"Depth \xC9\xEE\xB6\xC8", PW_COLUMN_INTEGER, 0},
    {"Yield", PW_COLUMN_FLOAT, 0},    {"Drilled", PW_COLUMN_DATE, 0},
    {"Active", PW_COLUMN_LOGICAL, 0},
};

#define KIND_RECORDS 5

/* Black, red, green, blue and a mixed colour, as 0x00BBGGRR. */
static const uint32_t kind_colors[KIND_RECORDS] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000,
                                                   0x563412};

static void KindRecords(TMapPoint *points, double *numbers, const char **texts) {
    static const struct {
        double x, y;
        const char *name;
        double depth, yield, drilled, active;
    } rows[KIND_RECORDS] = {
        {116.4, 39.9, "Well 1", 120, 2.5, 20240131, 1},
        /* "北京市海淀区", 12 bytes, cut at 9 to the 8 of four characters */
        {116.5, 39.95, "\xB1\xB1\xBE\xA9\xCA\xD0\xBA\xA3\xB5\xED\xC7\xF8", -7, -0.125, 19991231, 0},
        /* no value in every kind that has one */
        {116.6, 40.0, NULL, NAN, NAN, NAN, NAN},
        {-0.5, -1e-3, "say \"hi\"", 2147483647, 1e300, 10101, 1},
        {180, -90, "a,b;c\td", -2147483647.0 - 1, 1.0 / 3, 99991231, 0},
    };
    int i;
    for (i = 0; i < KIND_RECORDS; ++i) {
        points[i].X = rows[i].x;
        points[i].Y = rows[i].y;
        numbers[i * 5 + 0] = 0;
        numbers[i * 5 + 1] = rows[i].depth;
        numbers[i * 5 + 2] = rows[i].yield;
        numbers[i * 5 + 3] = rows[i].drilled;
        numbers[i * 5 + 4] = rows[i].active;
        texts[i * 5] = rows[i].name;
        texts[i * 5 + 1] = texts[i * 5 + 2] = texts[i * 5 + 3] = texts[i * 5 + 4] = NULL;
    }
}

static int Kinds(const char *folder) {
    char path[1024];
    TMapPoint points[KIND_RECORDS];
    double numbers[KIND_RECORDS * 5];
    const char *texts[KIND_RECORDS * 5];
    TExport *export;
    int32_t code;
    int i;
    KindRecords(points, numbers, texts);
    snprintf(path, sizeof path, "%s/kinds", folder);
    code = ExportToMapInfoOpen(path, kinds, COUNT(kinds), &export);
    if (code != 0) return Fail("ExportToMapInfoOpen", code);
    for (i = 0; i < KIND_RECORDS; ++i) {
        code = ExportToMapInfoWrite(export, &points[i], kind_colors[i], &numbers[i * 5],
                                    &texts[i * 5]);
        if (code != 0) {
            ExportToMapInfoClose(export, 0, 0);
            return Fail("ExportToMapInfoWrite", code);
        }
    }
    code = ExportToMapInfoClose(export, 1, 0);
    return code != 0 ? Fail("ExportToMapInfoClose", code) : 0;
}

/* More records than MapInfoExport sends in one call of WriteMany (4096). */
#define MANY 5000

static int Many(const char *folder) {
    static TMapPoint points[MANY];
    static uint32_t colors[MANY];
    static double numbers[MANY * 5];
    static const char *texts[MANY * 5];
    static char names[MANY][8];
    char path[1024];
    TExport *export;
    int32_t code, written = 0;
    int i;
    for (i = 0; i < MANY; ++i) {
        const uint32_t rgb = (uint32_t)(i % 200) * 2654435761u & 0xFFFFFF; /* a table holds 255 */
        points[i].X = 100 + i * 0.001;
        points[i].Y = 30 - i * 0.0005;
        colors[i] = (rgb & 0xFF) << 16 | (rgb & 0xFF00) | rgb >> 16;
        snprintf(names[i], sizeof names[i], "P%d", i);
        texts[i * 5] = names[i];
        texts[i * 5 + 1] = texts[i * 5 + 2] = texts[i * 5 + 3] = texts[i * 5 + 4] = NULL;
        numbers[i * 5 + 0] = 0;
        numbers[i * 5 + 1] = i - 2500;
        numbers[i * 5 + 2] = i / 7.0;
        numbers[i * 5 + 3] = (2000 + i % 20) * 10000 + (1 + i % 12) * 100 + 1 + i % 28;
        numbers[i * 5 + 4] = i % 3 == 2 ? NAN : i % 3;
    }
    snprintf(path, sizeof path, "%s/many", folder);
    code = ExportToMapInfoOpen(path, kinds, COUNT(kinds), &export);
    if (code != 0) return Fail("ExportToMapInfoOpen", code);
    code = ExportToMapInfoWriteMany(export, MANY, points, colors, numbers, texts, &written);
    if (code != 0) {
        ExportToMapInfoClose(export, 0, 0);
        return Fail("ExportToMapInfoWriteMany", code);
    }
    code = ExportToMapInfoClose(export, 1, 0);
    return code != 0 ? Fail("ExportToMapInfoClose", code) : 0;
}

/* Two records in a char column of width 7 and an integer column, through
 * ExportToMapInfoOpenEx with a charset, a clause and a symbol. */
static int WithOptions(const char *folder, const char *name, const char *charset,
                       const char *coordsys, int32_t shape, int32_t size, const char *column,
                       const char *const texts[2], const TMapPoint points[2]) {
    const TColumn columns[] = {{column, PW_COLUMN_CHAR, 7}, {"N", PW_COLUMN_INTEGER, 0}};
    const uint32_t colors[] = {0x000000, 0xFF0000};
    TExportOptions options;
    char path[1024];
    TExport *export;
    int32_t code;
    int i;
    options.Size = (int32_t)sizeof options;
    options.Charset = charset;
    options.CoordSys = coordsys;
    options.SymbolShape = shape;
    options.SymbolSize = size;
    snprintf(path, sizeof path, "%s/%s", folder, name);
    code = ExportToMapInfoOpenEx(path, columns, COUNT(columns), &options, &export);
    if (code != 0) return Fail("ExportToMapInfoOpenEx", code);
    for (i = 0; i < 2; ++i) {
        const double numbers[2] = {0, i + 1};
        const char *row[2] = {texts[i], NULL};
        code = ExportToMapInfoWrite(export, &points[i], colors[i], numbers, row);
        if (code != 0) {
            ExportToMapInfoClose(export, 0, 0);
            return Fail("ExportToMapInfoWrite", code);
        }
    }
    code = ExportToMapInfoClose(export, 1, 0);
    return code != 0 ? Fail("ExportToMapInfoClose", code) : 0;
}

/* Texts of three charsets, cut at width 7 at their characters' boundaries. */
static int Charsets(const char *folder) {
    /* "東京都新宿区", "ソ表" (both trail bytes 0x5C, a backslash) */
    static const char *const japanese[] = {"\x93\x8C\x8B\x9E\x93\x73\x90\x56\x8F\x68\x8B\xE6",
                                           "\x83\x5C\x95\x5C"};
    static const TMapPoint utm[] = {{500000, 4400000}, {512345.5, 4411111.25}};
    /* "서울특별시" and no value */
    static const char *const korean[] = {"\xBC\xAD\xBF\xEF\xC6\xAF\xBA\xB0\xBD\xC3", NULL};
    static const TMapPoint grid[] = {{0, -50}, {100, 50}};
    /* "São Tomé", "København €" */
    static const char *const latin1[] = {"\x53\xE3\x6F\x20\x54\x6F\x6D\xE9",
                                         "\x4B\xF8\x62\x65\x6E\x68\x61\x76\x6E\x20\x80"};
    static const TMapPoint lonlat[] = {{-6.6, 0.3}, {12.6, 55.7}};
    return WithOptions(folder, "japanese", "WindowsJapanese",
                       "Earth Projection 8, 104, \"m\", 141, 0, 0.9996, 500000, 0", 35, 12,
                       "\x83\x5C\x95\x5C", japanese, utm) ||
           WithOptions(folder, "korean", "WindowsKorean",
                       "NonEarth Units \"m\" Bounds (0, -50) (100, 50)", 0, 0, "\xC0\xCC\xB8\xA7",
                       korean, grid) ||
           WithOptions(folder, "latin1", "windowslatin1", NULL, 31, 48, "\x47\x72\xF6\xDF\x65",
                       latin1, lonlat);
}

/* The four classic calls. */
static int Classic(const char *folder) {
    static const char *const fields[] = {"Depth (m)", "Grade"};
    char path[1024];
    int32_t code;
    int i;
    snprintf(path, sizeof path, "%s/classic", folder);
    code = ExportToMapInfoBegin(path, fields, COUNT(fields));
    if (code != 0) return FailClassic("ExportToMapInfoBegin", code);
    for (i = 0; i < 3; ++i) {
        const TMapPoint point = {116 + i, 40 - i};
        const double values[2] = {10.5 * i, 1.0 / (i + 3)};
        code = ExportToMapInfoAppend(&point, 0x0000FFu << (8 * i), values, 2);
        if (code != 0) {
            ExportToMapInfoEnd(0, 0);
            return FailClassic("ExportToMapInfoAppend", code);
        }
    }
    code = ExportToMapInfoEnd(1, 0);
    return code != 0 ? FailClassic("ExportToMapInfoEnd", code) : 0;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: dotnet_twin <folder>\n");
        return 2;
    }
    return Kinds(argv[1]) || Many(argv[1]) || Charsets(argv[1]) || Classic(argv[1]) ||
           Layout(argv[1]);
}
