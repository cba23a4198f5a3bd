/* A host that knows only pointwright.h and loads the built library by path,
 * as a host application does, to run one export while the operating system
 * really fails it (a full disk, a file size limit, no descriptors left, a
 * read-only or immutable target, missing rights, another writer). It
 * reports what each call returned and what ExportToMapInfoLastError said, as
 * key=value lines on stdout; realfaults.sh sets up the fault and checks the
 * report and the files left on disk.
 *
 *   fault_host <library> <target> [options]
 *     --points N        points to append (3)
 *     --end C R         End's Commit and RemoveInterchange (1 0)
 *     --free FILE       after the first failed Append delete FILE and go on
 *                       appending; without it the host stops at that failure
 *     --hold            after Begin and half the points print "held" and
 *                       wait for a line on stdin before going on
 *     --fill FILE N     before Begin open FILE until the system refuses,
 *                       then close N of those handles; the rest are closed
 *                       after End
 *     --again TARGET    after End a small export to TARGET, committed, in
 *                       the same loaded library
 *     --no-end          exit with the export open and the library loaded,
 *                       as a host that never ends or unloads it
 *
 * Lines written: fill=<code> (the refusal while filling), begin=, append=
 * (the first failed Append), end=, again=, each "<code> <message>";
 * appended=<points appended>, dropped=<failed Appends>, first=<index of the
 * first failed point>. The exit status is 0 when the library could be loaded
 * and its answers were consistent, whatever faults they reported.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pointwright.h"

#ifdef _WIN32
#include <windows.h>
typedef HMODULE Library;
typedef HANDLE Handle;
static Library Open(const char *path) { return LoadLibraryA(path); }
static void *Find(Library library, const char *name) {
    return (void *)GetProcAddress(library, name);
}
static int OpenHandle(const char *path, Handle *handle) {
    *handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    return *handle == INVALID_HANDLE_VALUE ? (int)GetLastError() : 0;
}
static void CloseHandle_(Handle handle) { CloseHandle(handle); }
static int Remove(const char *path) { return DeleteFileA(path) ? 0 : (int)GetLastError(); }
static void RaiseFileSizeLimit(void) {}
#else
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
typedef void *Library;
typedef int Handle;
static Library Open(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void *Find(Library library, const char *name) { return dlsym(library, name); }
static int OpenHandle(const char *path, Handle *handle) {
    *handle = open(path, O_RDONLY);
    return *handle < 0 ? errno : 0;
}
static void CloseHandle_(Handle handle) { close(handle); }
static int Remove(const char *path) { return unlink(path) == 0 ? 0 : errno; }
/* A file size limit set with only its soft value lowered can be lifted
 * again, so the export that follows a failure runs without it. */
static void RaiseFileSizeLimit(void) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
}
#endif

typedef int32_t(POINTWRIGHT_CALL *BeginProc)(const char *, const char *const *, int32_t);
typedef int32_t(POINTWRIGHT_CALL *AppendProc)(const TMapPoint *, uint32_t, const double *, int32_t);
typedef int32_t(POINTWRIGHT_CALL *EndProc)(uint8_t, uint8_t);
typedef int32_t(POINTWRIGHT_CALL *LastErrorProc)(char *, int32_t);

static BeginProc begin;
static AppendProc append;
static EndProc end;
static LastErrorProc lastError;
static int inconsistent = 0;

/* Prints a call's outcome as the host sees it; the code LastError gives
 * must be the one the call returned. */
static int32_t Report(const char *call, int32_t code) {
    char message[128];
    const int32_t last = lastError(message, (int32_t)sizeof message);
    if (last != code) {
        fprintf(stderr, "%s returned %d but LastError says %d\n", call, (int)code, (int)last);
        inconsistent = 1;
    }
    printf("%s=%d %s\n", call, (int)code, message);
    fflush(stdout);
    return code;
}

static int32_t AppendPoint(int i) {
    const TMapPoint point = {100 + i / 1000.0, 30 - i / 7.0};
    const double values[3] = {i * 0.1, 1.0 / (i + 1), -1.0 * i};
    return append(&point, (uint32_t)i * 977u, values, 3);
}

static const char *const kFields[] = {"Depth", "Grade", "Note"};

int main(int argc, char **argv) {
    const char *target;
    const char *freeFile = NULL;
    const char *fillFile = NULL;
    const char *againTarget = NULL;
    int points = 3, fillSpare = 0, hold = 0, i;
    int commit = 1, removeInterchange = 0, noEnd = 0;
    int appended = 0, dropped = 0, first = -1;
    Handle *fill = NULL;
    int filled = 0;
    Library library;
    int32_t code;

    if (argc < 3) {
        fprintf(stderr, "usage: fault_host <library> <target> [options]\n");
        return 2;
    }
    target = argv[2];
    for (i = 3; i < argc; ++i) {
        if (strcmp(argv[i], "--points") == 0 && i + 1 < argc) {
            points = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--end") == 0 && i + 2 < argc) {
            commit = atoi(argv[++i]);
            removeInterchange = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--free") == 0 && i + 1 < argc) {
            freeFile = argv[++i];
        } else if (strcmp(argv[i], "--no-end") == 0) {
            noEnd = 1;
        } else if (strcmp(argv[i], "--hold") == 0) {
            hold = 1;
        } else if (strcmp(argv[i], "--fill") == 0 && i + 2 < argc) {
            fillFile = argv[++i];
            fillSpare = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--again") == 0 && i + 1 < argc) {
            againTarget = argv[++i];
        } else {
            fprintf(stderr, "fault_host: unknown option %s\n", argv[i]);
            return 2;
        }
    }

    library = Open(argv[1]);
    if (!library) {
        fprintf(stderr, "fault_host: cannot load %s\n", argv[1]);
        return 2;
    }
    begin = (BeginProc)Find(library, "ExportToMapInfoBegin");
    append = (AppendProc)Find(library, "ExportToMapInfoAppend");
    end = (EndProc)Find(library, "ExportToMapInfoEnd");
    lastError = (LastErrorProc)Find(library, "ExportToMapInfoLastError");
    if (!begin || !append || !end || !lastError) {
        fprintf(stderr, "fault_host: %s lacks an entry point\n", argv[1]);
        return 2;
    }

    if (fillFile) {
        /* Far more than any limit the tests set. */
        const int most = 1 << 16;
        int error = 0;
        fill = malloc(sizeof *fill * most);
        if (!fill) return 2;
        /* The library's first error, while descriptors are still free:
         * UndefinedBehaviorSanitizer opens a pipe the first time it checks
         * the error's type, which would fail in a sanitized build below. */
        end(0, 0);
        while (filled < most && (error = OpenHandle(fillFile, &fill[filled])) == 0) ++filled;
        printf("fill=%d %d\n", error, filled);
        fflush(stdout);
        for (; fillSpare > 0 && filled > 0; --fillSpare) CloseHandle_(fill[--filled]);
    }

    code = Report("begin", begin(target, kFields, 3));
    if (code == 0) {
        for (i = 0; i < points; ++i) {
            if (hold && i == points / 2) {
                char line[16];
                printf("held\n");
                fflush(stdout);
                if (!fgets(line, sizeof line, stdin)) break;
            }
            code = AppendPoint(i);
            if (code == 0) {
                ++appended;
                continue;
            }
            if (dropped++ == 0) {
                first = i;
                Report("append", code);
            } else {
                Report("append.again", code);
            }
            if (!freeFile) break;
            if (dropped == 1) printf("freed=%d\n", Remove(freeFile));
        }
    }
    printf("appended=%d\ndropped=%d\nfirst=%d\n", appended, dropped, first);
    fflush(stdout);
    /* The library's unload at exit closes the files. */
    if (noEnd) return inconsistent;
    Report("end", end((uint8_t)commit, (uint8_t)removeInterchange));

    while (filled > 0) CloseHandle_(fill[--filled]);
    free(fill);
    RaiseFileSizeLimit();
    if (againTarget) {
        /* Reported as the host sees it: the first call that failed. */
        code = begin(againTarget, kFields, 3);
        for (i = 0; code == 0 && i < 3; ++i) code = AppendPoint(i);
        if (code == 0) code = end(1, 0);
        Report("again", code);
    }
    return inconsistent;
}
