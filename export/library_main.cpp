// The shared library's load and unload hooks: the one place the load
// sequence starts from when a host loads the library.
#include "export/Pointwright.h"

#ifdef _WIN32

#include "platform/threads.h"

namespace {
// DllMain's reasons, as the loader passes them.
constexpr unsigned long kProcessDetach = 0;
constexpr unsigned long kProcessAttach = 1;
constexpr unsigned long kThreadDetach = 3;
}  // namespace

extern "C" int __stdcall DllMain(void *, unsigned long reason, void *reserved) {
    if (reason == kProcessAttach) {
        pointwright::LibraryInitialize(pointwright::platform::NativePlatform());
    } else if (reason == kThreadDetach) {
        pointwright::platform::ReleaseThisThreadState();
    } else if (reason == kProcessDetach) {
        // At process exit (reserved non-null) other libraries, the converter
        // among them, may already be gone: it is not freed.
        const bool exiting = reserved != nullptr;
        pointwright::LibraryFinalize(exiting);
        // Last: the unload above may still read a thread's state.
        if (!exiting) pointwright::platform::ReleaseThreadState();
    }
    return 1;
}

#else

namespace {

__attribute__((constructor)) void LoadPointwright() {
    pointwright::LibraryInitialize(pointwright::platform::NativePlatform());
}

__attribute__((destructor)) void UnloadPointwright() { pointwright::LibraryFinalize(false); }

}  // namespace

#endif
