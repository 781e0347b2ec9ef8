#include "link/DeviceMonitorUdev.hpp"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "protocol/VeskLog.hpp"

namespace lumvara {

UdevDeviceMonitor::UdevDeviceMonitor() {
    context = udev_new();
    if (!context) throw std::runtime_error("udev_new failed");
    // "udev": events after udev's rules have run, so the node under /dev
    // exists and has its permissions when the pass tries to open it.
    monitor = udev_monitor_new_from_netlink(context, "udev");
    stopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!monitor || stopEvent < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        const std::string reason = std::strerror(errno);
        release();
        throw std::runtime_error("udev's monitor: " + reason);
    }
}

UdevDeviceMonitor::~UdevDeviceMonitor() {
    release();
}

void UdevDeviceMonitor::release() {
    if (stopEvent >= 0) close(stopEvent);
    if (monitor) udev_monitor_unref(monitor);
    if (context) udev_unref(context);
    stopEvent = -1;
    monitor = nullptr;
    context = nullptr;
}

int UdevDeviceMonitor::fd() const {
    return udev_monitor_get_fd(monitor);
}

// Every event queued so far; true when one was a tty coming or going.
bool UdevDeviceMonitor::drainEvents() {
    bool cameOrWent = false;
    while (udev_device* device = udev_monitor_receive_device(monitor)) {
        const char* action = udev_device_get_action(device);
        const std::string_view what = action ? action : "";
        if (what == "add" || what == "remove") cameOrWent = true;
        udev_device_unref(device);
    }
    return cameOrWent;
}

bool UdevDeviceMonitor::waitForChange(std::chrono::milliseconds timeout,
                                      const std::stop_token& stop) {
    const std::stop_callback wakeOnStop(stop, [this] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(stopEvent, &one, sizeof one);
    });
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!stop.stop_requested()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // A socket that fails is left out, so that the pause keeps its length.
        pollfd watched[2] = {{stopEvent, POLLIN, 0}, {broken ? -1 : fd(), POLLIN, 0}};
        const int ready = poll(watched, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) broken = true;
        if (ready <= 0) continue;
        if (watched[1].revents & (POLLHUP | POLLNVAL)) {
            veskLog("DeviceMonitor: udev's monitor failed; the scan goes on alone");
            broken = true;
        } else if (watched[1].revents & POLLERR) {
            // Events were lost (the socket's buffer ran over while the link
            // read the port): reading clears the error, and a pass finds
            // whatever they told.
            drainEvents();
            return true;
        }
        // Events of other kinds (change, bind) go on waiting.
        if ((watched[1].revents & POLLIN) && drainEvents()) return true;
    }
    return false;
}

std::unique_ptr<DeviceMonitor> makeUdevDeviceMonitor(const std::filesystem::path& udevControl) {
    std::error_code error;
    if (!std::filesystem::exists(udevControl, error)) {
        veskLog("DeviceMonitor: no udev; a plugged-in dongle is found by the scan alone");
        return std::make_unique<SignalledDeviceMonitor>();
    }
    try {
        return std::make_unique<UdevDeviceMonitor>();
    } catch (const std::exception& failure) {
        veskLog({"DeviceMonitor: ", failure.what(),
                 "; a plugged-in dongle is found by the scan alone"});
        return std::make_unique<SignalledDeviceMonitor>();
    }
}

std::unique_ptr<DeviceMonitor> makeSystemDeviceMonitor() {
    return makeUdevDeviceMonitor("/run/udev/control");
}

}  // namespace lumvara
