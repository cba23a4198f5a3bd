// GoogleTest's Notification, for the Windows build: GoogleTest's own is
// made of std::mutex and std::condition_variable, which the C++ library of
// the win32 thread model lacks. Only GoogleTest's own thread tests wait on
// one, so waiting spins.
#pragma once

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
public:
    Notification() = default;
    Notification(const Notification &) = delete;
    Notification &operator=(const Notification &) = delete;

    void Notify() { notified_.store(true, std::memory_order_release); }
    void WaitForNotification() {
        while (!notified_.load(std::memory_order_acquire)) {
        }
    }

private:
    std::atomic<bool> notified_{false};
};

}  // namespace testing::internal
