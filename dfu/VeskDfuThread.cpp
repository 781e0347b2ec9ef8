/*
 * Takes one firmware upgrade from opening the library to disconnecting the dongle. The thread
 * launched by start executes run, which keeps exceptions from leaving the thread, while upgrade
 * makes the library calls in order and reports through stateCallback. The library object is local
 * to upgrade, so each way out releases it.
 */
#include "dfu/VeskDfuThread.hpp"

#include <exception>

#include "protocol/VeskLog.hpp"

namespace lumvara {

VeskDfuThread::VeskDfuThread(Command cmd, StateCallback stateCallback, HidDfuFactory openLibrary,
                             DfuPacing pacing)
    : cmd(std::move(cmd)),
      stateCallback(std::move(stateCallback)),
      openLibrary(std::move(openLibrary)),
      pacing(std::move(pacing)) {}

VeskDfuThread::~VeskDfuThread() {
    join();
}

void VeskDfuThread::start() {
    // Set before the thread exists, so that a caller asking isAlive right after start can't get
    // false because the thread has not been scheduled yet.
    alive = true;
    thread = std::thread([this] {
        run();
        alive = false;
    });
}

void VeskDfuThread::join() {
    if (thread.joinable()) thread.join();
}

void VeskDfuThread::run() {
    try {
        upgrade();
    } catch (const std::exception& error) {
        veskLog(error.what());
    } catch (...) {
        veskLog("VeskDfuThread: unknown error");
    }
}

void VeskDfuThread::upgrade() {
    std::unique_ptr<HidDfu> library;
    try {
        library = openLibrary(cmd[0]);
    } catch (const HidDfuError& error) {
        veskLog(error.what());
        stateCallback(DFU_STATE_NO_LIBRARY);
        return;
    }
    library->checkFileName(cmd[1]);
    const auto connection =
        library->hidDfuConnect(DONGLE_VID, DONGLE_PID, DONGLE_HID_USAGE, DONGLE_HID_USAGE_PAGE);
    if (connection.result != HidDfu::HIDDFU_ERROR_NONE) {
        // Subtracting a negative code lands above 101: -3 is reported as 104, which can't be
        // mistaken for progress or for DFU_STATE_DONE.
        stateCallback(DFU_STATE_DONE - connection.result);
        return;
    }
    const int started = library->hidDfuUpgradeBin(cmd[1]);
    if (started != HidDfu::HIDDFU_ERROR_NONE) {
        stateCallback(DFU_STATE_DONE - started);
        return;
    }
    // No time limit: the library decides when the upgrade has finished.
    for (;;) {
        const int progress = library->hidDfuGetProgress();
        stateCallback(progress);
        // The callback has already had 100 here, yet the result is still open: a failure state may
        // follow it.
        if (progress == 100) break;
        pacing.pause(pacing.pollInterval);
    }
    const int result = library->hidDfuGetResult();
    if (result != HidDfu::HIDDFU_ERROR_NONE) {
        stateCallback(DFU_STATE_DONE - result);
        return;
    }
    // The library gets its time with the dongle before it lets go of it.
    pacing.pause(pacing.settleBeforeDisconnect);
    stateCallback(DFU_STATE_DONE - library->hidDfuDisconnect());
}

}  // namespace lumvara
