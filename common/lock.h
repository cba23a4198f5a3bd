// A lock that is module state: ready before the load hook runs and never
// destroyed by the runtime, so that the unload hook can still take it at
// process exit. On Linux std::mutex is constant-initialised (a futex word);
// on Windows the lock is the platform's lock word, which is zero when free
// and holds no system object. The lock costs one atomic operation to take
// and one to release when no other thread wants it, and a waiting thread
// sleeps: the holder may be running a conversion that takes seconds.
#pragma once

#if defined(_WIN32)
#include "platform/threads.h"
#else
#include <mutex>

#include "common/module_state.h"
#endif

namespace pointwright {

class Lock {
public:
    constexpr Lock() = default;
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

#if defined(_WIN32)
    void lock() { platform::Acquire(word_); }
    bool try_lock() { return platform::TryAcquire(word_); }
    void unlock() { platform::Release(word_); }

private:
    platform::LockWord word_;
#else
    void lock() { mutex_.value.lock(); }
    bool try_lock() { return mutex_.value.try_lock(); }
    void unlock() { mutex_.value.unlock(); }

private:
    ModuleState<std::mutex> mutex_;
#endif
};

// Holds a Lock for a scope.
class LockGuard {
public:
    explicit LockGuard(Lock &lock) : lock_(lock) { lock_.lock(); }
    ~LockGuard() { lock_.unlock(); }
    LockGuard(const LockGuard &) = delete;
    LockGuard &operator=(const LockGuard &) = delete;

private:
    Lock &lock_;
};

}  // namespace pointwright
