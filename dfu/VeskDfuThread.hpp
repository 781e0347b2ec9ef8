#pragma once
// One firmware upgrade on its own thread, the upgrade thread: it drives the
// HID upgrade library and hands each state to stateCallback, on that thread.
// States: 0 to 100 progress in percent, DFU_STATE_DONE, and above it a
// failure (DFU_STATE_DONE minus the library's negative code);
// DFU_STATE_NO_LIBRARY when the library cannot be loaded, before anything
// reached the dongle.
//
// An ordinary thread: whoever owns the object waits for it to end (the
// destructor joins), so the process does not end in the middle of an upgrade.

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "dfu/HidDfu.hpp"

namespace lumvara {

// How long the upgrade thread waits, and how; tests count the waits instead.
struct DfuPacing {
    std::chrono::milliseconds pollInterval{500};
    std::chrono::milliseconds settleBeforeDisconnect{2000};
    std::function<void(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds span) {
        std::this_thread::sleep_for(span);
    };
};

class VeskDfuThread {
  public:
    static constexpr int DFU_STATE_DONE = 101;
    static constexpr int DFU_STATE_NO_LIBRARY = -1;
    static constexpr std::uint16_t DONGLE_VID = 0x0A12;
    static constexpr std::uint16_t DONGLE_PID = 0x4007;
    static constexpr std::uint16_t DONGLE_HID_USAGE = 1;
    static constexpr std::uint16_t DONGLE_HID_USAGE_PAGE = 0xFF00;

    using Command = std::array<std::string, 2>;  // application directory, firmware file
    using StateCallback = std::function<void(int state)>;

    VeskDfuThread(Command cmd, StateCallback stateCallback, HidDfuFactory openLibrary = openHidDfu,
                  DfuPacing pacing = {});
    ~VeskDfuThread();
    VeskDfuThread(const VeskDfuThread&) = delete;
    VeskDfuThread& operator=(const VeskDfuThread&) = delete;

    // Starts the upgrade thread with run; once only.
    void start();
    // True from start until run has returned.
    bool isAlive() const { return alive.load(); }
    void join();

    // The thread body. An error raised inside is printed and ends the upgrade
    // without a further report.
    void run();

    const Command cmd;
    const StateCallback stateCallback;

  private:
    void upgrade();

    const HidDfuFactory openLibrary;
    const DfuPacing pacing;
    std::atomic<bool> alive{false};
    std::thread thread;
};

}  // namespace lumvara
