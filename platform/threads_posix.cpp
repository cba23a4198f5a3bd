// Threads and locks on Linux: the C library's, which a dlclose leaves
// nothing of.
#include <system_error>
#include <thread>

#include "platform/threads.h"

namespace pointwright::platform {

struct Thread::State {
    std::thread thread;
};

Thread::Thread(std::function<void()> work) {
    try {
        state_ = new State{std::thread(work)};
    } catch (const std::system_error &) {
        // No thread to be had: the work runs here, as it would with one.
        work();
    }
}

void Thread::Join() {
    if (!state_) return;
    state_->thread.join();
    delete state_;
    state_ = nullptr;
}

void YieldThread() { std::this_thread::yield(); }

}  // namespace pointwright::platform
