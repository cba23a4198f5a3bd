/* A host that loads the library, runs a small export through the classic
 * entry points and one through the handle interface, and unloads it again,
 * round after round, as a host does that loads an export plug-in on
 * demand. Every 100th round commits both exports, so that the converter is
 * loaded, called and unloaded with the library. With a second thread, that
 * thread writes an export of its own in each round, while the main thread
 * writes its own.
 *
 * What the process holds is read before the first load and after the last
 * unload, and must be the same: on Windows its handles and the
 * thread-local slots it can still take, and the C heap in use; on Linux
 * its open descriptors, and beyond what the first rounds left in the
 * allocator's cache, the C heap in use and its resident memory.
 *
 *   unload_host <library> <work folder> <rounds> [threads: 1 or 2]
 *
 * Prints a line every 100 rounds (the round a host dies in shows in the
 * output), then the counts, and exits 0 when nothing was left behind.
 */
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pointwright.h"

#include "../support/host_system.h"

/* What the process holds. */
typedef struct {
    long handles;       /* Windows: handles; Linux: open descriptors */
    long slots;         /* Windows: thread-local slots still free */
    long long heap;     /* the C heap in use */
    long long resident; /* Linux: resident bytes */
} Usage;

#ifdef _WIN32
static long HandleCount(void) {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return (long)count;
    /* Wine answers 0; its handle numbers are dense from 4 in steps of 4. */
    long valid = 0;
    for (ULONG_PTR value = 4, unused = 0; unused < 64; value += 4) {
        DWORD flags;
        if (GetHandleInformation((HANDLE)value, &flags)) {
            ++valid;
            unused = 0;
        } else {
            ++unused;
        }
    }
    return valid;
}
static long FreeSlots(void) {
    static DWORD taken[2048];
    long count = 0;
    while (count < 2048 && (taken[count] = TlsAlloc()) != TLS_OUT_OF_INDEXES) ++count;
    for (long i = 0; i < count; ++i) TlsFree(taken[i]);
    return count;
}
static long long HeapInUse(void) {
    long long used = 0;
    _HEAPINFO entry;
    memset(&entry, 0, sizeof entry);
    while (_heapwalk(&entry) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY) used += (long long)entry._size;
    }
    return used;
}
static Usage Measure(void) {
    Usage usage;
    usage.handles = HandleCount();
    usage.slots = FreeSlots();
    usage.heap = HeapInUse();
    usage.resident = 0;
    return usage;
}
#else
static Usage Measure(void) {
    Usage usage = {0, 0, 0, 0};
    char path[64];
    for (int fd = 0; fd < 4096; ++fd) {
        snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        if (access(path, F_OK) == 0) ++usage.handles;
    }
    long pages = 0, resident = 0;
    FILE *file = fopen("/proc/self/statm", "r");
    if (file) {
        if (fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(file);
    }
    usage.resident = (long long)resident * sysconf(_SC_PAGESIZE);
    const struct mallinfo2 info = mallinfo2();
    usage.heap = (long long)(info.uordblks + info.hblkhd);
    return usage;
}
#endif

typedef int32_t(POINTWRIGHT_CALL *BeginProc)(const char *, const char *const *, int32_t);
typedef int32_t(POINTWRIGHT_CALL *AppendProc)(const TMapPoint *, uint32_t, const double *, int32_t);
typedef int32_t(POINTWRIGHT_CALL *EndProc)(uint8_t, uint8_t);
typedef int32_t(POINTWRIGHT_CALL *OpenProc)(const char *, const TColumn *, int32_t, TExport **);
typedef int32_t(POINTWRIGHT_CALL *WriteProc)(TExport *, const TMapPoint *, uint32_t, const double *,
                                             const char *const *);
typedef int32_t(POINTWRIGHT_CALL *CloseProc)(TExport *, uint8_t, uint8_t);
typedef int32_t(POINTWRIGHT_CALL *ThreadErrorProc)(char *, int32_t);

typedef struct {
    OpenProc open;
    WriteProc write;
    CloseProc close;
    ThreadErrorProc threadError;
} HandleCalls;

static const char *folder;

/* A few points through the handle interface; 0 or the code of the call
 * that failed, with its message. */
static int32_t HandleExport(const HandleCalls *calls, const char *name, int commit) {
    static const TColumn columns[] = {{"Name", PW_COLUMN_CHAR, 12}, {"Depth", PW_COLUMN_FLOAT, 0}};
    char path[1024];
    snprintf(path, sizeof path, "%s" SEP "%s.mif", folder, name);
    TExport *export_ = NULL;
    int32_t code = calls->open(path, columns, 2, &export_);
    for (int i = 0; code == 0 && i < 5; ++i) {
        const TMapPoint point = {10.5 + i, 50.25 - i};
        /* One entry a column, each read by its column's kind. */
        const double numbers[] = {0, 1.5 * i};
        const char *texts[] = {"well", NULL};
        code = calls->write(export_, &point, 0xFF0000u, numbers, texts);
    }
    if (export_) {
        const int32_t closed = calls->close(export_, (uint8_t)commit, 1);
        if (code == 0) code = closed;
    }
    if (code != 0) {
        char message[512];
        calls->threadError(message, sizeof message);
        fprintf(stderr, "%s: %d %s\n", name, (int)code, message);
    }
    return code;
}

typedef struct {
    const HandleCalls *calls;
    int commit;
    int32_t code;
} Work;

static THREAD_ROUTINE(ThreadMain) {
    Work *work = argument;
    work->code = HandleExport(work->calls, "second", work->commit);
    return 0;
}

/* One round: load, export, unload. 0 or the failing code. */
static int32_t Round(const char *library, int threads, int commit) {
    Library loaded = Open(library);
    if (!loaded) {
        fprintf(stderr, "cannot load %s\n", library);
        return -1;
    }
    BeginProc begin = (BeginProc)Find(loaded, "ExportToMapInfoBegin");
    AppendProc append = (AppendProc)Find(loaded, "ExportToMapInfoAppend");
    EndProc end = (EndProc)Find(loaded, "ExportToMapInfoEnd");
    ThreadErrorProc lastError = (ThreadErrorProc)Find(loaded, "ExportToMapInfoLastError");
    HandleCalls calls = {(OpenProc)Find(loaded, "ExportToMapInfoOpen"),
                         (WriteProc)Find(loaded, "ExportToMapInfoWrite"),
                         (CloseProc)Find(loaded, "ExportToMapInfoClose"),
                         (ThreadErrorProc)Find(loaded, "ExportToMapInfoThreadError")};
    if (!begin || !append || !end || !lastError || !calls.open || !calls.write || !calls.close ||
        !calls.threadError) {
        fprintf(stderr, "an entry point is missing\n");
        Close(loaded);
        return -1;
    }
    Work work = {&calls, commit, 0};
    Thread second;
    if (threads > 1) second = Start(&work);

    static const char *const fields[] = {"Depth", "Yield"};
    char path[1024];
    snprintf(path, sizeof path, "%s" SEP "classic.mif", folder);
    int32_t code = begin(path, fields, 2);
    for (int i = 0; code == 0 && i < 5; ++i) {
        const TMapPoint point = {-3.5 + i, 40.0 + i};
        const double values[] = {i * 0.5, i * 2.0};
        code = append(&point, 0x00FF00u, values, 2);
    }
    const int32_t ended = end((uint8_t)commit, 1);
    if (code == 0) code = ended;
    if (code != 0) {
        char message[512];
        lastError(message, sizeof message);
        fprintf(stderr, "classic: %d %s\n", (int)code, message);
    }
    const int32_t handle = HandleExport(&calls, "handle", commit);
    if (code == 0) code = handle;
    if (threads > 1) {
        JoinThread(second);
        if (code == 0) code = work.code;
    }
    Close(loaded);
    return code;
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: unload_host <library> <work folder> <rounds> [threads]\n");
        return 2;
    }
    const char *library = argv[1];
    folder = argv[2];
    const long rounds = atol(argv[3]);
    const int threads = argc > 4 ? atoi(argv[4]) : 1;
    MakeFolder(folder);
    /* Standard output takes its buffer on the first line, not in a round. */
    printf("%ld rounds, %d thread%s\n", rounds, threads, threads > 1 ? "s" : "");
    fflush(stdout);

    const Usage before = Measure();
#ifndef _WIN32
    /* The allocator keeps what the first rounds freed, and the dynamic
     * linker its bookkeeping: resident memory is compared from here. */
    Usage warm = before;
#endif
    for (long round = 1; round <= rounds; ++round) {
        if (Round(library, threads, round % 100 == 0) != 0) {
            printf("round %ld failed\n", round);
            return 1;
        }
#ifndef _WIN32
        if (round == 100 || (round == rounds && rounds < 100)) warm = Measure();
#endif
        if (round % 100 == 0) {
            printf("round %ld\n", round);
            fflush(stdout);
        }
    }
    const Usage after = Measure();
    int leaked = after.handles != before.handles;
#ifdef _WIN32
    printf("handles %ld -> %ld, free thread-local slots %ld -> %ld, C heap in use %lld -> %lld\n",
           before.handles, after.handles, before.slots, after.slots, before.heap, after.heap);
    leaked |= after.slots != before.slots || after.heap != before.heap;
#else
    printf(
        "descriptors %ld -> %ld; C heap in use %lld, after 100 rounds %lld, at the end %lld; "
        "resident %lld KiB, after 100 rounds %lld KiB, at the end %lld KiB\n",
        before.handles, after.handles, before.heap, warm.heap, after.heap, before.resident / 1024,
        warm.resident / 1024, after.resident / 1024);
    /* The heap in use moves by the blocks in the allocator's per-thread
     * cache, which it counts as used: over 100,000 rounds it moved by
     * 11 KB, where one block of the smallest size (32 bytes) a round
     * would be 96 KB over 3,000 rounds. The resident set also holds the
     * pages that freed blocks and ended threads' stacks once touched:
     * over those 100,000 rounds it grew by 680 KiB, with the heap flat. */
    /* Not under AddressSanitizer: its heap is not the C library's, its
     * quarantine and shadow memory grow by design, and its leak checker
     * runs at exit. */
#ifndef __SANITIZE_ADDRESS__
    leaked |= after.heap - warm.heap > 64 * 1024;
    leaked |= after.resident - warm.resident > 1024 * 1024;
#endif
#endif
    printf(leaked ? "left behind\n" : "nothing left behind\n");
    return leaked ? 1 : 0;
}
