// What the process holds, for tests that check an export leaves nothing
// behind: open descriptors (handles on Windows) and heap in use.
#pragma once

#include <cstdint>

namespace pointwright::testing {

// Linux: the entries of /proc/self/fd. Windows: GetProcessHandleCount, or
// under Wine, where that gives 0, the handle numbers GetHandleInformation
// accepts; either way every kernel handle of the process (files, events,
// sections).
int OpenHandleCount();

// Bytes live through this program's operator new, exact to the byte: every
// allocation of the library linked in, and on Linux of the shared library
// loaded, goes through it. It stays 0 under AddressSanitizer.
std::int64_t AllocatedBytes();

// Bytes the C heap has handed out and not taken back, the DLL's included:
// glibc's mallinfo2 (arena and mmapped blocks; blocks in its per-thread
// cache count as used, so it moves a little on its own) on Linux, the used
// blocks of the C run-time's heap (_heapwalk) on Windows.
std::int64_t HeapInUse();

// False under AddressSanitizer: its allocator is not counted above, and its
// quarantine holds freed blocks, so the resident set grows by design; its
// leak checker covers the library instead.
bool MemoryIsMeasured();

// Resident set (working set) of the process, and its peak so far.
std::int64_t ResidentBytes();
std::int64_t PeakResidentBytes();

}  // namespace pointwright::testing
