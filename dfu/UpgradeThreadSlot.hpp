#pragma once
// Room for one upgrade thread: a second upgrade is refused while the first
// one runs, however quickly it is asked for. Owned by the application, which
// waits here for a running upgrade before the process ends. Used on the GUI
// thread only; the upgrade thread itself shares nothing with it.

#include <memory>

#include "dfu/VeskDfuThread.hpp"

namespace lumvara {

class UpgradeThreadSlot {
  public:
    explicit UpgradeThreadSlot(HidDfuFactory openLibrary = openHidDfu, DfuPacing pacing = {});
    ~UpgradeThreadSlot();

    // Starts an upgrade unless one is running; says whether it did.
    bool start(VeskDfuThread::Command cmd, VeskDfuThread::StateCallback stateCallback);
    bool running() const;
    // Returns once no upgrade is running.
    void waitForEnd();

  private:
    const HidDfuFactory openLibrary;
    const DfuPacing pacing;
    std::unique_ptr<VeskDfuThread> current;
};

}  // namespace lumvara
