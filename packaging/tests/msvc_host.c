/* A host linked as Visual C++ links one: compiled for the MSVC target and
 * linked by an MSVC-compatible linker against lib/Pointwright.lib, through
 * the header's __declspec(dllimport) stdcall declarations. It has no C
 * runtime (none is at hand off Windows): its entry point commits a table
 * of two points and ends the process with the first failing code, else 0.
 *
 *   host.exe      writes out\msvc.tab (the folder out must exist) */
#include "pointwright.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

/* The C runtime's mark that the program uses floating point. */
int _fltused = 0;

void start(void) {
    const char *fields[] = {"Depth"};
    TMapPoint point = {116.5, 39.9};
    double depth[] = {12.5};
    int32_t code = ExportToMapInfoBegin("out\\msvc", fields, 1);
    if (code == 0) code = ExportToMapInfoAppend(&point, 0x000000FF, depth, 1);
    point.X += 0.01;
    if (code == 0) code = ExportToMapInfoAppend(&point, 0x0000FF00, depth, 1);
    if (code == 0) code = ExportToMapInfoEnd(1, 0);
    else ExportToMapInfoEnd(0, 0);
    ExitProcess((unsigned int)code);
}
