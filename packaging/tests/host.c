/* A host built from a package alone: writes three points through the
 * classic entry points and one through the handle interface, commits both
 * exports to tables and prints what it made.
 *
 *   host <folder>        writes <folder>/classic.tab and <folder>/typed.tab
 */
#include <stdio.h>
#include <string.h>

#include "pointwright.h"

/* The classic calls report through LastError, the handle calls through
 * ThreadError. */
static int Fail(const char *step, int32_t code, int classic) {
    char message[256];
    if (classic)
        ExportToMapInfoLastError(message, (int32_t)sizeof message);
    else
        ExportToMapInfoThreadError(message, (int32_t)sizeof message);
    fprintf(stderr, "host: %s failed with %d: %s\n", step, (int)code, message);
    return 1;
}

int main(int argc, char **argv) {
    const char *fields[] = {"Depth"};
    const TColumn columns[] = {{"Name", PW_COLUMN_CHAR, 8}, {"Depth", PW_COLUMN_FLOAT, 0}};
    char classic[512], typed[512];
    TMapPoint point = {116.5, 39.9};
    double values[] = {12.5};
    double typed_values[] = {0, 7.25};
    const char *texts[] = {"W-1", NULL};
    TExport *handle = NULL;
    int32_t code;
    int i;

    if (argc != 2) {
        fprintf(stderr, "usage: host <folder>\n");
        return 2;
    }
    snprintf(classic, sizeof classic, "%s/classic", argv[1]);
    snprintf(typed, sizeof typed, "%s/typed", argv[1]);

    if ((code = ExportToMapInfoBegin(classic, fields, 1)) != 0) return Fail("ExportToMapInfoBegin", code, 1);
    for (i = 0; i < 3; ++i) {
        point.X += 0.01;
        values[0] += 1;
        if ((code = ExportToMapInfoAppend(&point, 0x000000FF, values, 1)) != 0)
            return Fail("ExportToMapInfoAppend", code, 1);
    }
    if ((code = ExportToMapInfoEnd(1, 0)) != 0) return Fail("ExportToMapInfoEnd", code, 1);

    if ((code = ExportToMapInfoOpen(typed, columns, 2, &handle)) != 0) return Fail("ExportToMapInfoOpen", code, 0);
    if ((code = ExportToMapInfoWrite(handle, &point, 0x0000FF00, typed_values, texts)) != 0)
        return Fail("ExportToMapInfoWrite", code, 0);
    if ((code = ExportToMapInfoClose(handle, 1, 0)) != 0) return Fail("ExportToMapInfoClose", code, 0);

    printf("committed %s.tab and %s.tab\n", classic, typed);
    return 0;
}
