/* The header's structs as the 32-bit Windows compiler lays them out,
 * compiled to assembly only (-S): the C# tests read the numbers from the
 * .long lines that follow the label, in this order. */
#include <stddef.h>

#include "pointwright.h"

const int32_t pw_layout[] = {
    sizeof(TMapPoint),
    offsetof(TMapPoint, X),
    offsetof(TMapPoint, Y),
    sizeof(TColumn),
    offsetof(TColumn, Name),
    offsetof(TColumn, Kind),
    offsetof(TColumn, Width),
    sizeof(TExportOptions),
    offsetof(TExportOptions, Size),
    offsetof(TExportOptions, Charset),
    offsetof(TExportOptions, CoordSys),
    offsetof(TExportOptions, SymbolShape),
    offsetof(TExportOptions, SymbolSize),
};
