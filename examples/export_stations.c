/* One station through the handle interface, each column of its kind. */
#include <stdio.h>

#include "pointwright.h"

int main(void) {
    const TColumn columns[] = {
        {"Station", PW_COLUMN_CHAR, 12},
        {"Elevation (m)", PW_COLUMN_INTEGER, 0},
        {"Mean temp", PW_COLUMN_FLOAT, 0},
        {"Opened", PW_COLUMN_DATE, 0},
        {"Staffed", PW_COLUMN_LOGICAL, 0},
    };
    TMapPoint at = {116.28, 39.93};
    double numbers[] = {0 /* char: not read */, 55, 12.3, 19560101, 1};
    const char *texts[] = {"Haidian \"A\"", NULL, NULL, NULL, NULL};
    TExport *stations;
    int32_t code = ExportToMapInfoOpen("out/stations", columns, 5, &stations);
    if (code == 0) {
        code = ExportToMapInfoWrite(stations, &at, 0x000000FF /* red, as 0x00BBGGRR */, numbers, texts);
        /* ... one Write per point, or WriteMany for arrays of them ... */
        int32_t closed = ExportToMapInfoClose(stations, code == 0 /* commit, else roll back */, 0);
        if (code == 0) code = closed;
    }
    if (code != 0) {
        char message[512];
        ExportToMapInfoThreadError(message, sizeof message);
        fprintf(stderr, "the export failed with %d: %s\n", (int)code, message);
        return 1;
    }
    puts("1 station in out/stations.tab");
    return 0;
}
