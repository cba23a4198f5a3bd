/* A host that knows only pointwright.h: loads the built library by file
 * name as a host application does, once with a converter beside it and
 * once without, and runs whole exports through the four entry points and
 * through the handle interface.
 *
 *   abi_test <library> <recording converter> <work folder>
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pointwright.h"

#include "../support/host_system.h"

#ifdef _WIN32
#define chdir _chdir
#define LIBRARY_FILE "Pointwright.dll"
#define CONVERTER_FILE "tabtomif.dll"
typedef HANDLE Signal;
/* A manual-reset event stays set once raised, so a Raise that comes before the matching Await is
   not lost. */
static Signal NewSignal(void) { return CreateEventA(NULL, TRUE, FALSE, NULL); }
static void Raise(Signal signal) { SetEvent(signal); }
static void Await(Signal signal) { WaitForSingleObject(signal, INFINITE); }
static void FreeSignal(Signal signal) { CloseHandle(signal); }
#else
#define LIBRARY_FILE "libpointwright.so"
#define CONVERTER_FILE "libtabtomif.so"
/* The byte waits in the pipe until it is read, so here too Raise may come before Await. Reading
   takes the byte out, so one Raise lets one Await through. */
typedef struct {
    int pipe[2];
} *Signal;
static Signal NewSignal(void) {
    Signal signal = malloc(sizeof *signal);
    if (signal && pipe(signal->pipe) != 0) abort();
    return signal;
}
static void Raise(Signal signal) {
    /* The one byte written is the empty string's terminating NUL; its value is not looked at. */
    if (write(signal->pipe[1], "", 1) != 1) abort();
}
static void Await(Signal signal) {
    char byte;
    /* Blocks until the byte arrives. End of file or an error aborts, so a broken pipe cannot pass
       for a signal. */
    if (read(signal->pipe[0], &byte, 1) != 1) abort();
}
static void FreeSignal(Signal signal) {
    close(signal->pipe[0]);
    close(signal->pipe[1]);
    free(signal);
}
#endif

/* These types repeat the header's declarations by hand. The symbols arrive as untyped pointers, so
   the compiler cannot notice a parameter list or calling convention that differs; with stdcall a
   mismatch would unbalance the stack. */
typedef int32_t(POINTWRIGHT_CALL *BeginProc)(const char *, const char *const *, int32_t);
typedef int32_t(POINTWRIGHT_CALL *AppendProc)(const TMapPoint *, uint32_t, const double *, int32_t);
typedef int32_t(POINTWRIGHT_CALL *EndProc)(uint8_t, uint8_t);
typedef int32_t(POINTWRIGHT_CALL *LastErrorProc)(char *, int32_t);
typedef int32_t(POINTWRIGHT_CALL *OpenProc)(const char *, const TColumn *, int32_t, TExport **);
typedef int32_t(POINTWRIGHT_CALL *WriteProc)(TExport *, const TMapPoint *, uint32_t, const double *,
                                             const char *const *);
typedef int32_t(POINTWRIGHT_CALL *WriteManyProc)(TExport *, int32_t, const TMapPoint *,
                                                 const uint32_t *, const double *,
                                                 const char *const *, int32_t *);
typedef int32_t(POINTWRIGHT_CALL *CloseProc)(TExport *, uint8_t, uint8_t);
typedef int32_t(POINTWRIGHT_CALL *OpenExProc)(const char *, const TColumn *, int32_t,
                                              const TExportOptions *, TExport **);
typedef int32_t(POINTWRIGHT_CALL *OpenExWProc)(const PW_WCHAR *, const TColumn *, int32_t,
                                               const TExportOptions *, TExport **);
typedef int32_t(POINTWRIGHT_CALL *ColumnNameProc)(TExport *, int32_t, char *, int32_t);

/* Filled by Load. The pointers lead into the loaded library and are dead once it is closed. */
typedef struct Api {
    Library library;
    BeginProc begin;
    AppendProc append;
    EndProc end;
    LastErrorProc lastError;
    OpenProc open;
    WriteProc write;
    WriteManyProc writeMany;
    CloseProc close;
    LastErrorProc threadError;
    OpenExProc openEx;
    OpenExWProc openExW;
    ColumnNameProc columnName;
} Api;

/* Raised by CHECK without a lock, so CHECK belongs on the main thread; the worker stores its
   results in its Worker for main to check. */
static int failures = 0;

/* Counts a failure and carries on, so one run reports every check it reaches. The condition often
   is the library call itself, so it has to be evaluated, and just once. */
#define CHECK(condition)                                                            \
    do {                                                                            \
        if (!(condition)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                             \
        }                                                                           \
    } while (0)

/* Returns one of eight static buffers used in turn: a result holds until the eighth call after it.
   That lets a target that came from Join be joined again with a few extensions, but longer-lived
   paths need a strdup. A result is cut to 1023 characters. */
static char *Join(const char *a, const char *b) {
    static char buffers[8][1024];
    static int next = 0;
    char *out = buffers[next++ % 8];
    snprintf(out, 1024, "%s%s", a, b);
    return out;
}

/* Gives -1 for a file that cannot be opened, so callers write "< 0" for a file that must be absent
   and "> 0" for one that must have content. */
static long FileSize(const char *path) {
    FILE *file = fopen(path, "rb");
    long size;
    if (!file) return -1;
    fseek(file, 0, SEEK_END);
    size = ftell(file);
    fclose(file);
    return size;
}

static int CopyFile_(const char *from, const char *to) {
    FILE *in = fopen(from, "rb");
    FILE *out = fopen(to, "wb");
    char chunk[65536];
    size_t n;
    /* If either file failed to open the loop is skipped, and the one that did open is still closed
       below. */
    int ok = in && out;
    while (ok && (n = fread(chunk, 1, sizeof chunk, in)) > 0) ok = fwrite(chunk, 1, n, out) == n;
    if (in) fclose(in);
    if (out) fclose(out);
    return ok;
}

/* Returns 1 only when all twelve names were found. The structure is cleared first, so a name that
   is missing or a library that does not open leaves null pointers. */
static int Load(Api *api, const char *path) {
    memset(api, 0, sizeof *api);
    api->library = Open(path);
    if (!api->library) return 0;
    api->begin = (BeginProc)Find(api->library, "ExportToMapInfoBegin");
    api->append = (AppendProc)Find(api->library, "ExportToMapInfoAppend");
    api->end = (EndProc)Find(api->library, "ExportToMapInfoEnd");
    api->lastError = (LastErrorProc)Find(api->library, "ExportToMapInfoLastError");
    api->open = (OpenProc)Find(api->library, "ExportToMapInfoOpen");
    api->write = (WriteProc)Find(api->library, "ExportToMapInfoWrite");
    api->writeMany = (WriteManyProc)Find(api->library, "ExportToMapInfoWriteMany");
    api->close = (CloseProc)Find(api->library, "ExportToMapInfoClose");
    api->threadError = (LastErrorProc)Find(api->library, "ExportToMapInfoThreadError");
    api->openEx = (OpenExProc)Find(api->library, "ExportToMapInfoOpenEx");
    api->openExW = (OpenExWProc)Find(api->library, "ExportToMapInfoOpenExW");
    api->columnName = (ColumnNameProc)Find(api->library, "ExportToMapInfoColumnName");
    return api->begin && api->append && api->end && api->lastError && api->open && api->write &&
           api->writeMany && api->close && api->threadError && api->openEx && api->openExW &&
           api->columnName;
}

/* Leaves the export open: the caller ends it, or unloads the library to see what becomes of it. */
static void ExportTwoPoints(Api *api, const char *target) {
    const char *const names[] = {"Depth", "Grade"};
    const TMapPoint first = {116.5, 39.9};
    const TMapPoint second = {-0.125, 51.5};
    const double values[] = {12.5, 3};
    CHECK(api->begin(target, names, 2) == 0);
    CHECK(api->append(&first, 0x000000FF, values, 2) == 0);
    /* The count of 1 gives this record a single value although two fields were named. The .mid is
       then "12.5, 3" and "12.5", each with CR LF: 9 + 6 = 15 bytes, the size main checks. */
    CHECK(api->append(&second, 0x00FF0000, values, 1) == 0);
}

/* The text lives in one static buffer that the next call overwrites, and stops at 4095 bytes. A
   file that cannot be opened reads as an empty string, which fails a comparison with the expected
   content. */
static char *ReadAll(const char *path) {
    static char text[4096];
    FILE *file = fopen(path, "rb");
    size_t n = 0;
    text[0] = '\0';
    if (!file) return text;
    n = fread(text, 1, sizeof text - 1, file);
    text[n] = '\0';
    fclose(file);
    return text;
}

/* A typed export through the handles: one record with Write, two with
 * WriteMany, one refused; the calls' stdcall frames must match the
 * header's declarations for any of this to come out right. */
static void ExportTyped(Api *api, const char *target) {
    /* Each record below has five values and five texts, one slot per column. The Char column takes
       its content from the text array, the other four from the numbers. */
    const TColumn columns[] = {
        {"Name", PW_COLUMN_CHAR, 6}, {"Count", PW_COLUMN_INTEGER, 0},
        {"Depth", PW_COLUMN_FLOAT, 0}, {"Seen", PW_COLUMN_DATE, 0},
        {"Dry", PW_COLUMN_LOGICAL, 0},
    };
    const TMapPoint points[] = {{1, 2}, {3, 4}};
    /* The low byte of a colour ends up as the high one in the .mif: 0x000000FF is expected as
       16711680 (0xFF0000), while 0x0000FF00 stays 65280. */
    const uint32_t colors[] = {0x000000FF, 0x0000FF00};
    const double one[] = {0, 7, 0.5, 20240229, 0};
    /* Two records end to end, five values each. Dates are year, month and day as one number, so
       10101 is expected as 00010101, and a logical value of 0.5 counts as true because it is not
       zero. */
    const double two[] = {0, -3, 1e20, 10101, 1, 0, 2147483647, -0.25, 99991231, 0.5};
    /* The 1.5 is meant for the Integer column and makes the record invalid; the other values suit
       their columns. */
    const double refused[] = {0, 1.5, 0, 20240101, 0};
    /* The quote and the comma test the .mid's quoting: the field is wrapped in quotes and the
       inner quote doubled. */
    const char *const oneText[] = {"a\"b,c", NULL, NULL, NULL, NULL};
    /* The column is six characters wide, so the first text is expected as "toolon"; the NULL in
       the second record's first slot is expected as an empty quoted field. */
    const char *const twoTexts[] = {"toolongtext", 0, 0, 0, 0, NULL, 0, 0, 0, 0};
    /* Starts as a non-null value that is no export, so the early return below relies on a failed
       open storing NULL here. */
    TExport *handle = (TExport *)&handle;
    int32_t written = -1;
    char message[64];
    CHECK(api->open(target, columns, 5, &handle) == 0);
    CHECK(handle != NULL);
    if (!handle) return;
    /* Column numbers start at 0: 4 is the last of the five, and 5 must be refused. */
    CHECK(api->columnName(handle, 4, message, (int32_t)sizeof message) == 0);
    CHECK(strcmp(message, "Dry") == 0);
    CHECK(api->columnName(handle, 5, message, (int32_t)sizeof message) == 87);
    CHECK(api->write(handle, &points[0], 0, one, oneText) == 0);
    CHECK(api->writeMany(handle, 2, points, colors, two, twoTexts, &written) == 0);
    /* The variable started at -1, so the 2 can only have come from the library. */
    CHECK(written == 2);
    /* The refusal must leave the handle usable and add no row: the close below succeeds and the
       .mid is compared whole, with three records. */
    CHECK(api->write(handle, &points[1], 0, refused, oneText) == 87);
    CHECK(api->threadError(message, (int32_t)sizeof message) == 87);
    CHECK(strcmp(message, "Invalid parameter") == 0);
    CHECK(api->close(handle, 1, 0) == 0);
    /* The successful close has replaced the refused write's outcome with 0 and an empty text. */
    CHECK(api->threadError(message, (int32_t)sizeof message) == 0);
    CHECK(strcmp(message, "") == 0);
    CHECK(strcmp(ReadAll(Join(target, ".mid")),
                 "\"a\"\"b,c\",7,0.5,20240229,F\r\n"
                 "\"toolon\",-3,1E20,00010101,T\r\n"
                 "\"\",2147483647,-0.25,99991231,T\r\n") == 0);
    /* Searched for rather than compared whole, because the .mif has other lines before its
       columns. The first point appears twice: once from Write, once as the first record of
       WriteMany. */
    CHECK(strstr(ReadAll(Join(target, ".mif")),
                 "Columns 5\r\n  Name Char(6)\r\n  Count Integer\r\n  Depth Float\r\n"
                 "  Seen Date\r\n  Dry Logical\r\n\r\nData\r\n"
                 "Point 1 2 \r\n  Symbol (39, 0, 8)\r\n"
                 "Point 1 2 \r\n  Symbol (39, 16711680, 8)\r\n"
                 "Point 3 4 \r\n  Symbol (39, 65280, 8)\r\n") != NULL);
    CHECK(FileSize(Join(target, ".tab")) > 0);
}

/* An export with options of its own: the five-argument stdcall frame, the
 * options read through the header's layout, and a refused option's
 * reason. */
static void ExportWithOptions(Api *api, const char *target) {
    const TColumn column = {"Name", PW_COLUMN_CHAR, 3};
    TExportOptions options;
    const TMapPoint inside = {10, 20};
    const TMapPoint outside = {10, 2000};
    /* Four one-byte characters for a column of width 3, so the last one is missing from the .mid
       expected below. */
    const char *const text[] = {"\xC4\xD6\xDC\xDF"};
    TExport *handle = (TExport *)&handle;
    char message[96];
    memset(&options, 0, sizeof options);
    /* The structure states its own size; the fields not set here stay zero from the memset. */
    options.Size = (int32_t)sizeof options;
    options.Charset = "WindowsLatin1";
    options.CoordSys = "NonEarth Units \"m\" Bounds (0, 0) (100, 100)";
    options.SymbolShape = 34;
    options.SymbolSize = 9;
    CHECK(api->openEx(target, &column, 1, &options, &handle) == 0);
    CHECK(handle != NULL);
    if (!handle) return;
    CHECK(api->write(handle, &inside, 0x000000FF, NULL, text) == 0);
    /* With bounds of 0 to 100 on both axes, the y of 2000 lies outside and the record is refused;
       (10, 20) lies inside. */
    CHECK(api->write(handle, &outside, 0, NULL, text) == 87);
    /* Closed without a commit. The same target is opened again below, and its .mid must then hold
       one record, not two. */
    CHECK(api->close(handle, 0, 0) == 0);
    /* One above the largest size allowed. The reason must name the option, the value and the
       range. */
    options.SymbolSize = 49;
    CHECK(api->openEx(target, &column, 1, &options, &handle) == 87);
    /* Until this call the variable still held the closed export's handle, so NULL here shows that
       the failed open cleared it. */
    CHECK(handle == NULL);
    CHECK(api->threadError(message, (int32_t)sizeof message) == 87);
    CHECK(strcmp(message, "Invalid parameter: SymbolSize: 49 is not from 1 to 48") == 0);
    options.SymbolSize = 9;
    CHECK(api->openEx(target, &column, 1, &options, &handle) == 0);
    CHECK(api->write(handle, &inside, 0x000000FF, NULL, text) == 0);
    CHECK(api->close(handle, 1, 0) == 0);
    CHECK(strcmp(ReadAll(Join(target, ".mid")), "\"\xC4\xD6\xDC\"\r\n") == 0);
    CHECK(strstr(ReadAll(Join(target, ".mif")),
                 "Charset \"WindowsLatin1\"\r\nDelimiter \",\"\r\n"
                 "CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)\r\n") != NULL);
    /* The symbol carries the shape and size from the options, 34 and 9, in place of the 39 and 8
       that ExportTyped gets without any. */
    CHECK(strstr(ReadAll(Join(target, ".mif")), "Point 10 20 \r\n  Symbol (34, 16711680, 9)\r\n") !=
          NULL);
}

/* An export through the UTF-16 name: the header's PW_WCHAR in C, the
 * five-argument frame, and a name that is not UTF-16 refused. */
static void ExportWide(Api *api, const char *target) {
    const TColumn column = {"Name", PW_COLUMN_CHAR, 3};
    const char *const text[] = {"abc"};
    const TMapPoint point = {10, 20};
    PW_WCHAR name[1024];
    /* The letter a, then a high surrogate followed by the terminator instead of its low half. */
    const PW_WCHAR unpaired[] = {0x0061, 0xD800, 0};
    TExport *handle = (TExport *)&handle;
    char message[96];
    size_t i;
    /* Widening byte by byte gives the same name in UTF-16 for an ASCII path. The step through
       unsigned char stops a byte such as 0xC4 from becoming 0xFFC4 where char is signed. */
    for (i = 0; target[i] != '\0' && i < 1023; ++i) name[i] = (PW_WCHAR)(unsigned char)target[i];
    name[i] = 0;
    CHECK(api->openExW(name, &column, 1, NULL, &handle) == 0);
    CHECK(handle != NULL);
    if (!handle) return;
    CHECK(api->write(handle, &point, 0, NULL, text) == 0);
    CHECK(api->close(handle, 1, 0) == 0);
    CHECK(strcmp(ReadAll(Join(target, ".mid")), "\"abc\"\r\n") == 0);
    CHECK(FileSize(Join(target, ".tab")) > 0);
    CHECK(api->openExW(unpaired, &column, 1, NULL, &handle) == 87);
    CHECK(handle == NULL);
    CHECK(api->threadError(message, (int32_t)sizeof message) == 87);
    CHECK(strcmp(message,
                 "Invalid parameter: FileName: a surrogate without its pair is not "
                 "UTF-16") == 0);
}

/* A host thread that reads its own error from the library, then outlives
 * the library: its per-thread record must not be the library's to clean up
 * at the thread's exit. */
typedef struct Worker {
    /* Borrowed from main; the worker may use it only until it raises called, since main then
       unloads the library. */
    Api *api;
    Signal called;
    Signal unloaded;
    /* Both codes are written before called is raised, and main checks them after joining the
       thread. */
    int32_t code;
    int32_t threadCode;
} Worker;

static THREAD_ROUTINE(ThreadMain) {
    Worker *worker = (Worker *)argument;
    char message[64];
    /* Closing a null handle is refused, which gives this thread an error of its own without
       touching the exports main has open. */
    worker->code = worker->api->close(NULL, 0, 0);
    worker->threadCode = worker->api->threadError(message, (int32_t)sizeof message);
    /* A wrong message is turned into -1, so main's single comparison with 87 covers both the code
       and the text. */
    if (strcmp(message, "Invalid parameter") != 0) worker->threadCode = -1;
    /* No library call may follow this line, as the library's code can be gone from here on. */
    Raise(worker->called);
    /* Keeps the thread alive across the unload, so that its exit happens with the library already
       gone. */
    Await(worker->unloaded);
    return 0;
}

int main(int argc, char **argv) {
    char message[64];
    Worker worker;
    Thread thread;
    char *with;
    char *without;
    Api api;

    if (argc != 4) {
        fprintf(stderr, "usage: abi_test <library> <recording converter> <work folder>\n");
        return 2;
    }
    MakeFolder(argv[3]);
    /* Copied out of Join's buffers, which the many calls below would overwrite. */
    with = strdup(Join(argv[3], SEP "with"));
    without = strdup(Join(argv[3], SEP "without"));
    MakeFolder(with);
    MakeFolder(without);
    CHECK(CopyFile_(argv[1], Join(with, SEP LIBRARY_FILE)));
    /* Only this folder gets the converter; the second one holds the library alone. */
    CHECK(CopyFile_(argv[2], Join(with, SEP CONVERTER_FILE)));
    CHECK(CopyFile_(argv[1], Join(without, SEP LIBRARY_FILE)));

#ifdef _WIN32
    /* The ordinals are part of the interface. */
    if (Load(&api, Join(with, SEP LIBRARY_FILE))) {
        /* Each ordinal must lead to the same address as the name. They do not follow the order of
           use: 1 is End and 3 is Begin. */
        CHECK((void *)GetProcAddress(api.library, MAKEINTRESOURCEA(1)) == (void *)api.end);
        CHECK((void *)GetProcAddress(api.library, MAKEINTRESOURCEA(2)) == (void *)api.append);
        CHECK((void *)GetProcAddress(api.library, MAKEINTRESOURCEA(3)) == (void *)api.begin);
        CHECK((void *)GetProcAddress(api.library, MAKEINTRESOURCEA(4)) == (void *)api.lastError);
        CHECK((void *)GetProcAddress(api.library, MAKEINTRESOURCEA(5)) == (void *)api.open);
        CHECK((void *)GetProcAddress(api.library, MAKEINTRESOURCEA(6)) == (void *)api.write);
        CHECK((void *)GetProcAddress(api.library, MAKEINTRESOURCEA(7)) == (void *)api.writeMany);
        CHECK((void *)GetProcAddress(api.library, MAKEINTRESOURCEA(8)) == (void *)api.close);
        CHECK((void *)GetProcAddress(api.library, MAKEINTRESOURCEA(9)) == (void *)api.threadError);
        CHECK((void *)GetProcAddress(api.library, MAKEINTRESOURCEA(10)) == (void *)api.openEx);
        CHECK((void *)GetProcAddress(api.library, MAKEINTRESOURCEA(11)) == (void *)api.openExW);
        CHECK((void *)GetProcAddress(api.library, MAKEINTRESOURCEA(12)) == (void *)api.columnName);
        /* Windows counts the loads of a library, so without this Close the one in the next block
           would not unload it. */
        Close(api.library);
    }
#endif

    /* With the converter beside the library: a commit makes the table, and
     * removing the interchange leaves only what the converter wrote. */
    if (Load(&api, Join(with, SEP LIBRARY_FILE))) {
        char *kept = strdup(Join(with, SEP "kept"));
        char *removed = strdup(Join(with, SEP "removed"));
        /* The target carries an extension here, yet the files are expected as kept.mif, kept.mid
           and kept.tab: the extension is replaced, not added to. */
        ExportTwoPoints(&api, Join(kept, ".txt"));
        CHECK(api.end(1, 0) == 0);
        CHECK(FileSize(Join(kept, ".mif")) > 0);
        CHECK(FileSize(Join(kept, ".mid")) == 15); /* "12.5, 3\r\n12.5\r\n" */
        CHECK(FileSize(Join(kept, ".tab")) > 0);
        /* The converter beside the library made it. */
        CHECK(FileSize(Join(kept, ".tab.calls")) > 0);
        ExportTwoPoints(&api, removed);
        CHECK(api.end(1, 1) == 0);
        CHECK(FileSize(Join(removed, ".mif")) < 0);
        CHECK(FileSize(Join(removed, ".mid")) < 0);
        CHECK(FileSize(Join(removed, ".tab")) > 0);
        /* Ending twice is an error the host can read. */
        CHECK(api.end(1, 1) == 103);
        CHECK(api.lastError(message, (int32_t)sizeof message) == 103);
        CHECK(strcmp(message, "I/O error 103") == 0);
        /* Without a buffer the code still comes back, and reading the error just before has not
           cleared it. */
        CHECK(api.lastError(NULL, 0) == 103);
        ExportTyped(&api, Join(with, SEP "typed"));
        ExportWithOptions(&api, Join(with, SEP "options"));
        ExportWide(&api, Join(with, SEP "wide"));
        /* Unloading with exports open, classic and handle, keeps their
         * files complete. */
        ExportTwoPoints(&api, Join(with, SEP "open"));
        {
            const TColumn column = {"N", PW_COLUMN_INTEGER, 0};
            const TMapPoint point = {5, 6};
            const double value = 42;
            /* This handle is deliberately not closed; the unload has to complete its .mid. */
            TExport *handle = NULL;
            CHECK(api.open(Join(with, SEP "handle"), &column, 1, &handle) == 0);
            CHECK(api.write(handle, &point, 0, &value, NULL) == 0);
        }
        /* The worker gets a pointer to this local, so main must join the thread before the block's
           results are read or its signals freed. */
        worker.api = &api;
        worker.called = NewSignal();
        worker.unloaded = NewSignal();
        thread = Start(&worker);
        /* Waits until the worker has made its library calls; unloading earlier could pull the code
           from under it. */
        Await(worker.called);
        /* This thread's record is its own. */
        CHECK(api.threadError(message, (int32_t)sizeof message) == 0);
        /* The unload must come before the Raise: otherwise the worker could exit with the library
           still loaded, and the case would go untested. */
        Close(api.library);
        Raise(worker.unloaded);
        JoinThread(thread);
        FreeSignal(worker.called);
        FreeSignal(worker.unloaded);
        CHECK(worker.code == 87);
        CHECK(worker.threadCode == 87);
        CHECK(FileSize(Join(with, SEP "open.mid")) == 15);
        /* Nothing was committed, so the unload must complete the pair without making a table. */
        CHECK(FileSize(Join(with, SEP "open.tab")) < 0);
        CHECK(strcmp(ReadAll(Join(with, SEP "handle.mid")), "42\r\n") == 0);
        CHECK(FileSize(Join(with, SEP "handle.tab")) < 0);
        free(kept);
        free(removed);
    } else {
        /* A string literal is never null, so its negation always fails the check and the text is
           printed as the reason. */
        CHECK(!"library with converter loads and exports its twelve names");
    }

    /* Without a converter a commit keeps the pair and says why; one in the
     * current folder, where any document may lie, is never loaded. */
    CHECK(chdir(with) == 0);
    if (Load(&api, Join(without, SEP LIBRARY_FILE))) {
        char *pair = strdup(Join(without, SEP "pair"));
        ExportTwoPoints(&api, pair);
        /* Removal of the pair was asked for as well, but with no table made both files must stay,
           as the sizes below confirm. */
        CHECK(api.end(1, 1) == 126);
        api.lastError(message, (int32_t)sizeof message);
        CHECK(strcmp(message, "Converter library " CONVERTER_FILE " not found") == 0);
        CHECK(FileSize(Join(pair, ".mif")) > 0);
        CHECK(FileSize(Join(pair, ".mid")) == 15);
        /* A buffer of 5 takes four characters and the NUL, so the message is cut to "Conv"; the
           code is unaffected. */
        CHECK(api.lastError(message, 5) == 126);
        CHECK(strcmp(message, "Conv") == 0);
        free(pair);
        Close(api.library);
    } else {
        CHECK(!"library without converter loads");
    }

    free(with);
    free(without);
    /* The whole run counts as one test, however many checks failed. */
    printf("%d passed, %d failed\n", failures ? 0 : 1, failures ? 1 : 0);
    return failures ? 1 : 0;
}
