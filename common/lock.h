// A mutual-exclusion lock that is constant-initialised, so that it can be
// module state (std::mutex is not constexpr in the Windows build's
// threading library), and costs one atomic exchange to take and one to
// release when no other thread wants it. A waiting thread sleeps in the
// atomic's wait rather than spinning: the holder may be running a
// conversion that takes seconds.
#pragma once

#include <atomic>

namespace pointwright {

class Lock {
public:
    constexpr Lock() = default;
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    void lock() noexcept {
        int expected = kFree;
        if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
            Wait();
        }
    }

    bool try_lock() noexcept {
        int expected = kFree;
        return state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }

    void unlock() noexcept {
        if (state_.exchange(kFree, std::memory_order_release) == kWaitedFor) {
            state_.notify_one();
        }
    }

private:
    static constexpr int kFree = 0;
    static constexpr int kHeld = 1;
    // Held, and a thread may be asleep on it: the releaser must wake one.
    static constexpr int kWaitedFor = 2;

    void Wait() noexcept {
        // A thread that takes the lock from here marks it waited-for, since
        // it cannot know whether others still sleep.
        while (state_.exchange(kWaitedFor, std::memory_order_acquire) != kFree) {
            state_.wait(kWaitedFor, std::memory_order_relaxed);
        }
    }

    std::atomic<int> state_{kFree};
};

}  // namespace pointwright
