#pragma once
// The system's word that a serial device came or went, so that the link
// thread runs a discovery pass at once rather than at its next once-a-second
// scan. The link thread waits on the monitor in its pause between passes;
// a monitor wakes it no more often than the pause alone would, unless a
// device comes or goes. Linux: a udev monitor of the tty subsystem; Windows:
// WM_DEVICECHANGE for the COM port interface; elsewhere, and without udev,
// the scan alone.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

namespace lumvara {

class DeviceMonitor {
  public:
    virtual ~DeviceMonitor() = default;

    // Waits at most `timeout`, and returns at once when `stop` is requested.
    // True when a serial device came or went since the last call; the
    // changes told are consumed. On the link thread.
    virtual bool waitForChange(std::chrono::milliseconds timeout, const std::stop_token& stop) = 0;
};

// A monitor that is told of the changes by a call: the Windows monitor's
// window thread calls it, and the tests and benchmarks stand in for the
// system with it. Never told anything, it is the pause alone.
class SignalledDeviceMonitor : public DeviceMonitor {
  public:
    // Any thread. Several changes before a wait make one early return.
    void notifyChange();
    bool waitForChange(std::chrono::milliseconds timeout, const std::stop_token& stop) override;

  private:
    std::mutex lock;
    std::condition_variable_any changed;
    bool pending = false;
};

// The system's monitor; never null. Where the system cannot tell (no udev
// in a container), it logs one line and only waits.
std::unique_ptr<DeviceMonitor> makeSystemDeviceMonitor();

}  // namespace lumvara
