// Threads and locks on Windows: system threads and slim reader/writer
// locks, which need neither the C++ runtime's thread library nor a handle
// of their own.
#include <float.h>
#include <windows.h>

#include <exception>
#include <memory>

#include "platform/threads.h"

namespace pointwright::platform {

static_assert(sizeof(LockWord) == sizeof(SRWLOCK));

namespace {
PSRWLOCK Srw(LockWord &lock) { return reinterpret_cast<PSRWLOCK>(&lock.word); }
}  // namespace

void Acquire(LockWord &lock) { ::AcquireSRWLockExclusive(Srw(lock)); }
bool TryAcquire(LockWord &lock) { return ::TryAcquireSRWLockExclusive(Srw(lock)) != FALSE; }
void Release(LockWord &lock) { ::ReleaseSRWLockExclusive(Srw(lock)); }

struct Thread::State {
    std::function<void()> work;
    HANDLE thread = nullptr;
};

namespace {
DWORD WINAPI RunWork(LPVOID state) {
    // The x87 unit as the C run time sets it up for the main thread (64-bit
    // precision), not as the system starts a thread (53-bit): arithmetic
    // on this thread gives what it gives on the main thread.
    _fpreset();
    // As with std::thread, work that lets an exception escape ends the
    // process.
    try {
        static_cast<std::function<void()> *>(state)->operator()();
    } catch (...) {
        std::terminate();
    }
    return 0;
}
}  // namespace

Thread::Thread(std::function<void()> work) {
    auto state = std::make_unique<State>(State{std::move(work)});
    state->thread = ::CreateThread(nullptr, 0, &RunWork, &state->work, 0, nullptr);
    if (!state->thread) {
        // No thread to be had: the work runs here, as it would with one.
        state->work();
        return;
    }
    state_ = state.release();
}

void Thread::Join() {
    if (!state_) return;
    ::WaitForSingleObject(state_->thread, INFINITE);
    ::CloseHandle(state_->thread);
    delete state_;
    state_ = nullptr;
}

void YieldThread() { ::SwitchToThread(); }

}  // namespace pointwright::platform
