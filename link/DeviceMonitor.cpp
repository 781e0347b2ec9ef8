/*
 * Passes word of a change from any thread to the waiting one, through a flag guarded by a mutex.
 * notifyChange sets the flag and wakes the waiter, and waitForChange takes the flag and clears it.
 * A change told before the wait begins stays in the flag, so that wait returns at once.
 */
#include "link/DeviceMonitor.hpp"

#include <algorithm>
#include <utility>

namespace lumvara {

void SignalledDeviceMonitor::notifyChange() {
    {
        std::lock_guard guard(lock);
        pending = true;
    }
    changed.notify_all();
}

bool SignalledDeviceMonitor::waitForChange(std::chrono::milliseconds timeout,
                                           const std::stop_token& stop) {
    std::unique_lock guard(lock);
#if defined(__MINGW32__)
    // In slices, as the link's own pause: mingw-w64's stop callbacks can miss
    // the requester's wake-up.
    constexpr std::chrono::milliseconds SLICE{10};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pending && !stop.stop_requested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        // The last slice is cut to the time left: with 4 ms to go it waits 4, not 10.
        changed.wait_for(guard,
                         std::min<std::chrono::steady_clock::duration>(SLICE, deadline - now));
    }
#else
    changed.wait_for(guard, stop, timeout, [this] { return pending; });
#endif
    return std::exchange(pending, false);
}

#if defined(__APPLE__)
std::unique_ptr<DeviceMonitor> makeSystemDeviceMonitor() {
    return std::make_unique<SignalledDeviceMonitor>();
}
#endif

}  // namespace lumvara
