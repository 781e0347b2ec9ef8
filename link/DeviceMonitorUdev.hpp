#pragma once
// The Linux device monitor: udev's events for the tty subsystem, received on
// the monitor's netlink socket, which the link thread polls beside an
// eventfd that a stop request writes. Link thread only, after construction.

#include <filesystem>
#include <memory>

#include "link/DeviceMonitor.hpp"

struct udev;
struct udev_monitor;

namespace lumvara {

class UdevDeviceMonitor : public DeviceMonitor {
  public:
    // Throws std::runtime_error when udev's monitor cannot be had.
    UdevDeviceMonitor();
    ~UdevDeviceMonitor() override;
    UdevDeviceMonitor(const UdevDeviceMonitor&) = delete;
    UdevDeviceMonitor& operator=(const UdevDeviceMonitor&) = delete;

    bool waitForChange(std::chrono::milliseconds timeout, const std::stop_token& stop) override;
    // The descriptor that becomes readable when udev tells a change.
    int fd() const;

  private:
    bool drainEvents();
    void release();

    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    int stopEvent = -1;
    bool broken = false;
};

// udev's monitor when udev runs (its control socket `udevControl` exists),
// else one that only waits, after logging why.
std::unique_ptr<DeviceMonitor> makeUdevDeviceMonitor(const std::filesystem::path& udevControl);

}  // namespace lumvara
