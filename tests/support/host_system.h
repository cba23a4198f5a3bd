/* What a C test host needs of the system to load the library by file name
 * as a host application does, make folders and run a second thread. A
 * host defines the routine its thread runs as
 *
 *   static THREAD_ROUTINE(ThreadMain) { ...; return 0; }
 */
#ifndef POINTWRIGHT_TESTS_HOST_SYSTEM_H
#define POINTWRIGHT_TESTS_HOST_SYSTEM_H

#include <stdlib.h>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#define SEP "\\"
#define THREAD_ROUTINE(name) DWORD WINAPI name(LPVOID argument)
typedef HMODULE Library;
typedef HANDLE Thread;
static inline Library Open(const char *path) { return LoadLibraryA(path); }
static inline void *Find(Library library, const char *name) {
    return (void *)GetProcAddress(library, name);
}
static inline void Close(Library library) { FreeLibrary(library); }
static inline void MakeFolder(const char *path) { _mkdir(path); }
static THREAD_ROUTINE(ThreadMain);
static inline Thread Start(void *argument) {
    return CreateThread(NULL, 0, ThreadMain, argument, 0, NULL);
}
static inline void JoinThread(Thread thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}
#else
#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#define SEP "/"
#define THREAD_ROUTINE(name) void *name(void *argument)
typedef void *Library;
typedef pthread_t Thread;
static inline Library Open(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static inline void *Find(Library library, const char *name) { return dlsym(library, name); }
static inline void Close(Library library) { dlclose(library); }
static inline void MakeFolder(const char *path) { mkdir(path, 0777); }
static THREAD_ROUTINE(ThreadMain);
static inline Thread Start(void *argument) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, ThreadMain, argument) != 0) abort();
    return thread;
}
static inline void JoinThread(Thread thread) { pthread_join(thread, NULL); }
#endif

#endif
