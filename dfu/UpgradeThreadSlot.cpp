/*
 * Holds at most one upgrade thread object and replaces it only once its thread has finished, so
 * start does not block on a running upgrade. The library factory and pacing kept here are handed
 * to each new thread.
 */
#include "dfu/UpgradeThreadSlot.hpp"

namespace lumvara {

UpgradeThreadSlot::UpgradeThreadSlot(HidDfuFactory openLibrary, DfuPacing pacing)
    : openLibrary(std::move(openLibrary)), pacing(std::move(pacing)) {}

UpgradeThreadSlot::~UpgradeThreadSlot() {
    waitForEnd();
}

bool UpgradeThreadSlot::start(VeskDfuThread::Command cmd,
                              VeskDfuThread::StateCallback stateCallback) {
    if (running()) return false;
    // The finished thread, if any, is joined by its destructor here.
    current = std::make_unique<VeskDfuThread>(std::move(cmd), std::move(stateCallback), openLibrary,
                                              pacing);
    current->start();
    return true;
}

bool UpgradeThreadSlot::running() const {
    // False before the first start, while current is still null.
    return current && current->isAlive();
}

void UpgradeThreadSlot::waitForEnd() {
    if (current) current->join();
}

}  // namespace lumvara
