/* Two wells through the four classic entry points, committed to a table. */
#include <stdio.h>

#include "pointwright.h"

int main(void) {
    const char *const fields[] = {"Depth (m)", "Grade"};
    const TMapPoint wells[] = {{116.5, 39.9}, {116.6, 39.8}};
    const double values[][2] = {{12.5, 3}, {20, 1}};
    char message[512];
    int32_t code = ExportToMapInfoBegin("out/wells", fields, 2);  /* out/wells.mif and .mid */
    for (int i = 0; code == 0 && i < 2; ++i)
        code = ExportToMapInfoAppend(&wells[i], 0x000000FF /* red, as 0x00BBGGRR */, values[i], 2);
    if (code == 0)
        code = ExportToMapInfoEnd(1 /* commit */, 0 /* keep the .mif and .mid */);
    if (code != 0) {
        ExportToMapInfoLastError(message, sizeof message);
        fprintf(stderr, "the export failed with %d: %s\n", (int)code, message);
        ExportToMapInfoEnd(0, 0);  /* discards an export left open */
        return 1;
    }
    puts("2 wells in out/wells.tab");
    return 0;
}
