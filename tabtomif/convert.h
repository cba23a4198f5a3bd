// One conversion of an interchange pair into a table, through a
// Platform; the entry points run it on the real one.
#pragma once

#include <cstdint>

#include "tabtomif/failure.h"
#include "tabtomif/file_system.h"

namespace pointwright::tabtomif {

// The sizes a table cannot reach: its .map and .dat address bytes with
// int32 offsets, and object ids carry deletion flags in their top two bits.
// Tests lower them to reach the refusals with small pairs.
struct Limits {
    std::uint64_t fileBytes = std::uint64_t{1} << 31;
    std::uint64_t records = std::uint64_t{1} << 30;
    // The .mid's records written on a thread of their own while the .mif's
    // objects are; off, the calls to the file system come in one order,
    // for tests that count them.
    bool parallel = true;
};

// Converts the pair at mifPath (its .mid beside it) into the table at
// tabPath. Returns code 0 and no reason when the table is in place;
// otherwise what stands at tabPath is as it was, the staging folder is
// gone, and the failure says why. Never throws.
// The paths are read in the coding given: ANSI for Tab_To_Mif, UTF-8 for
// Tab_To_MifW.
Failure ConvertPair(Platform &os, const char *mifPath, const char *tabPath,
                    const Limits &limits = {}, NameCoding names = NameCoding::kAnsi) noexcept;

}  // namespace pointwright::tabtomif
