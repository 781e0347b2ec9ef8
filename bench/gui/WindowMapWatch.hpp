#pragma once
// Watches the X server from outside the programs it times: every top-level
// window mapped, with the moment it was seen and the process that owns it
// (_NET_WM_PID) together with that process's ancestors, so that a window
// mapped by a child of the launched program counts as its own. Owns an X
// connection of its own and the thread that reads it; any thread may ask.
// Top-level means a child of the root, so it needs a display without a
// window manager (one reparents the frames), as xvfb-run gives.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class WindowMapWatch {
  public:
    using Clock = std::chrono::steady_clock;

    // Throws std::runtime_error when the display cannot be opened.
    WindowMapWatch();
    ~WindowMapWatch();  // stops and joins the thread, then closes the connection
    WindowMapWatch(const WindowMapWatch&) = delete;
    WindowMapWatch& operator=(const WindowMapWatch&) = delete;

    // When a top-level window of `pid` or of a process descended from it was
    // first seen mapped at or after `since`; nothing by the deadline.
    std::optional<Clock::time_point> mappedAt(pid_t pid, Clock::time_point since,
                                              Clock::time_point deadline);

  private:
    struct Mapping {
        Clock::time_point at;
        std::vector<pid_t> lineage;  // the owner first, then its parent and so on
    };

    // The X connection, kept out of this header: Xlib's macros (None, Bool,
    // Status) would reach every file that includes it.
    struct Server;

    void run(std::stop_token stop);
    void record(unsigned long window, Clock::time_point at);

    std::unique_ptr<Server> server;
    int stopEvent = -1;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Mapping> mappings;
    std::jthread thread;
};
