// A lock that is module state: ready before the load hook runs and never
// destroyed by the runtime, so that the unload hook can still take it at
// process exit. On Linux std::mutex is constant-initialised (a futex word);
// the Windows build's threading library has no constant initialiser, and
// there the C run time constructs the lock when it initialises the DLL,
// before the loader calls DllMain. The lock costs one atomic operation to
// take and one to release when no other thread wants it, and a waiting
// thread sleeps: the holder may be running a conversion that takes seconds.
#pragma once

#include <mutex>

#include "common/module_state.h"

#if defined(_WIN32)
#define POINTWRIGHT_LOCK_STATE
#else
#define POINTWRIGHT_LOCK_STATE constinit
#endif

namespace pointwright {

class Lock {
public:
    constexpr Lock() = default;
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    void lock() { mutex_.value.lock(); }
    bool try_lock() { return mutex_.value.try_lock(); }
    void unlock() { mutex_.value.unlock(); }

private:
    ModuleState<std::mutex> mutex_;
};

}  // namespace pointwright
