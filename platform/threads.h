// Threads and locks, for the library and the converter alike, and what a
// library must give back of its threads' state when it is unloaded.
//
// The Windows build uses the compiler's win32 thread model: the C++
// runtime linked into each DLL takes its locks and thread-local slots from
// thread_runtime_win32.cpp, which gives every slot and every thread's
// block back at unload (see ReleaseThreadState). Locks there are slim
// reader/writer locks: one word, zero when free, nothing to create or to
// close. On Linux the C library's threads leave nothing behind a dlclose.
#pragma once

#include <functional>

namespace pointwright::platform {

#ifdef _WIN32
// A lock of one word that needs no initialisation (zero is unlocked) and
// holds no system object, so that it is ready before any load hook runs
// and has nothing to destroy at unload. A waiting thread sleeps. (Linux
// has std::mutex, constant-initialised, for the same.)
struct LockWord {
    void *word = nullptr;
};
void Acquire(LockWord &lock);
bool TryAcquire(LockWord &lock);
void Release(LockWord &lock);
#endif

// Runs work on a thread of its own; Join (or the destructor) waits for it.
class Thread {
public:
    Thread() = default;
    explicit Thread(std::function<void()> work);
    ~Thread() { Join(); }
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    bool Joinable() const { return state_ != nullptr; }
    void Join();

private:
    struct State;
    State *state_ = nullptr;
};

// Lets another thread run.
void YieldThread();

#ifdef _WIN32
// The DLL hooks of thread_runtime_win32.cpp, which each DLL links. A
// thread that ends while the DLL is loaded gives back its thread-local
// block; the unload gives back every thread's block, the slots and the C++
// runtime's emergency memory. Not called at process exit, when the other
// threads were stopped wherever they were and nothing outlives the process.
void ReleaseThisThreadState();
void ReleaseThreadState();
#endif

}  // namespace pointwright::platform
