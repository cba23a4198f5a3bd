/* A well surveyed in UTM zone 50 north on WGS 84, its name in Latin-1, a
 * star of 12 points: an export with options of its own. */
#include <stdio.h>

#include "pointwright.h"

int main(void) {
    const TColumn columns[] = {{"Well", PW_COLUMN_CHAR, 10}, {"Tiefe (m)", PW_COLUMN_FLOAT, 0}};
    TExportOptions options = {0};
    options.Size = sizeof options;
    options.Charset = "WindowsLatin1";
    options.CoordSys = "Earth Projection 8, 104, \"m\", 117, 0, 0.9996, 500000, 0 "
                       "Bounds (166000, 0) (834000, 9330000)";
    options.SymbolShape = 35;
    options.SymbolSize = 12;
    TExport *wells;
    int32_t code = ExportToMapInfoOpenEx("out/survey", columns, 2, &options, &wells);
    if (code == 0) {
        const TMapPoint at = {448251.5, 4417367.25};
        const double numbers[] = {0, 12.5};
        const char *texts[] = {"Gr\xfcnau 1", NULL};  /* Grünau 1 in code page 1252 */
        code = ExportToMapInfoWrite(wells, &at, 0x000000FF /* red, as 0x00BBGGRR */, numbers, texts);
        int32_t closed = ExportToMapInfoClose(wells, code == 0, 0);
        if (code == 0) code = closed;
    }
    if (code != 0) {
        char message[512];
        ExportToMapInfoThreadError(message, sizeof message);
        fprintf(stderr, "the export failed with %d: %s\n", (int)code, message);
        return 1;
    }
    puts("1 well in out/survey.tab");
    return 0;
}
