#include "tests/support/process_usage.h"

#ifdef _WIN32
#include <malloc.h>
#include <windows.h>

#include <cstdint>
#else
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#endif

namespace pointwright::testing {

#ifdef _WIN32

namespace {

// PROCESS_MEMORY_COUNTERS, looked up at run time: psapi.dll on older
// systems, kernel32 from Windows 7 on.
struct MemoryCounters {
    DWORD cb;
    DWORD PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
};

MemoryCounters ReadMemoryCounters() {
    using Query = BOOL(WINAPI *)(HANDLE, MemoryCounters *, DWORD);
    static const auto query = reinterpret_cast<Query>(reinterpret_cast<void *>(
        ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "K32GetProcessMemoryInfo")));
    MemoryCounters counters{};
    counters.cb = sizeof counters;
    if (query) query(::GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

}  // namespace

int OpenHandleCount() {
    DWORD count = 0;
    if (::GetProcessHandleCount(::GetCurrentProcess(), &count) && count > 0) {
        return static_cast<int>(count);
    }
    // Wine answers 0. Its handles are numbered from 4 in steps of 4 and a
    // new one takes the lowest free number, so the table is dense: count the
    // valid ones up to a long run of unused numbers.
    int valid = 0;
    for (std::uintptr_t value = 4, unused = 0; unused < 64; value += 4) {
        DWORD flags;
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++valid;
            unused = 0;
        } else {
            ++unused;
        }
    }
    return valid;
}

std::int64_t HeapInUse() {
    std::int64_t used = 0;
    _HEAPINFO entry{};
    entry._pentry = nullptr;
    while (_heapwalk(&entry) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY) used += static_cast<std::int64_t>(entry._size);
    }
    return used;
}

std::int64_t ResidentBytes() {
    return static_cast<std::int64_t>(ReadMemoryCounters().WorkingSetSize);
}

std::int64_t PeakResidentBytes() {
    return static_cast<std::int64_t>(ReadMemoryCounters().PeakWorkingSetSize);
}

#else

int OpenHandleCount() {
    int count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    // The iterator's own descriptor is among the entries.
    return count - 1;
}

std::int64_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

std::int64_t ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE *file = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(file);
    }
    return static_cast<std::int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

std::int64_t PeakResidentBytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

#endif

}  // namespace pointwright::testing
