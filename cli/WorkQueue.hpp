#pragma once
// The command line's stand-in for the window's call-after queue: any thread
// posts work, the command line's one thread runs it, first in, first out.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace lumvara {

class WorkQueue {
  public:
    using Clock = std::chrono::steady_clock;

    // Any thread; never blocks for long.
    void post(std::function<void()> work) {
        {
            std::lock_guard guard(lock);
            pending.push_back(std::move(work));
        }
        arrived.notify_one();
    }

    // The owning thread: runs what was posted up to now, including work that
    // the work itself posts.
    void runPending() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard guard(lock);
                if (pending.empty()) return;
                work = std::move(pending.front());
                pending.pop_front();
            }
            work();
        }
    }

    // The owning thread: waits until work is waiting or `deadline` passed.
    void waitForWork(Clock::time_point deadline) {
        std::unique_lock guard(lock);
        arrived.wait_until(guard, deadline, [this] { return !pending.empty(); });
    }

  private:
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::function<void()>> pending;
};

}  // namespace lumvara
