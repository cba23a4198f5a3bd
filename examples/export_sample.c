/* Exports a small built-in layer of wells through the public header and
 * commits it, then prints where the files are.
 *
 *   export_sample [path]     (default: sample-output/wells)
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "pointwright.h"

#define WELL_COUNT 36

static int Fail(const char *step, int32_t code) {
    char message[256];
    ExportToMapInfoLastError(message, (int32_t)sizeof message);
    fprintf(stderr, "export_sample: %s failed with %d: %s\n", step, (int)code, message);
    return 1;
}

int main(int argc, char **argv) {
    const char *target = argc > 1 ? argv[1] : "sample-output/wells";
    const char *const fields[] = {"Depth (m)", "Grade", "Yield l/s", "Year"};
    const uint32_t palette[] = {0x000000FF, 0x0000A5FF, 0x0000FF00, 0x00FF0000, 0x00800080};
    char base[1024];
    char *dot;
    int32_t code;
    int i;

    code = ExportToMapInfoBegin(target, fields, 4);
    if (code != 0) return Fail("ExportToMapInfoBegin", code);

    /* A ring of wells around Beijing, coloured by depth class. */
    for (i = 0; i < WELL_COUNT; ++i) {
        const double angle = 2.0 * 3.14159265358979323846 * i / WELL_COUNT;
        TMapPoint point;
        double values[4];
        point.X = 116.4 + 0.25 * cos(angle);
        point.Y = 39.9 + 0.2 * sin(angle);
        values[0] = 40.0 + 7.5 * i;
        values[1] = 1.0 / (i + 3);
        values[2] = i % 7 == 0 ? 0.0 : 0.35 * i;
        values[3] = 1990 + i;
        code = ExportToMapInfoAppend(&point, palette[i % 5], values, 4);
        if (code != 0) {
            ExportToMapInfoEnd(0, 0);
            return Fail("ExportToMapInfoAppend", code);
        }
    }

    code = ExportToMapInfoEnd(1, 0);
    if (code != 0) return Fail("ExportToMapInfoEnd", code);

    /* The library names the files after the target, with its extension
     * replaced. */
    snprintf(base, sizeof base, "%s", target);
    dot = strrchr(base, '.');
    if (dot && !strpbrk(dot, "/\\:")) *dot = '\0';
    printf("exported %d points\n", WELL_COUNT);
    printf("  interchange: %s.mif\n", base);
    printf("               %s.mid\n", base);
    printf("  table:       %s.tab\n", base);
    return 0;
}
