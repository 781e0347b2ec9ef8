#pragma once
// The window's observer of the state machine. The indications arrive on the
// GUI thread and are applied to the main frame while it exists (the frame
// guard of gui_poster); a call that comes due after the frame is gone is
// dropped. deviceDetected runs on the link thread: it posts the widget
// changes as one call, which the call-after queue runs before any later
// indication, and asks for the latest firmware version on the worker's
// thread, whose answer is posted when it comes.
//
// Each indication also reaches the status tracker, when there is one, right
// after the frame: the session bus and the tray follow it.

#include <cstdint>
#include <functional>

#include "link/VeskStateMachine.hpp"
#include "link/VeskStateMachineDelegate.hpp"
#include "status/DongleStatus.hpp"
#include "updates/LatestVersionWorker.hpp"
#include "updates/VendorService.hpp"

namespace lumvara {

class MainFrame;

class VeskSmDelegate : public VeskStateMachineDelegate {
  public:
    VeskSmDelegate(VeskPoster poster, LatestVersionQuery& vendor,
                   DongleStatusTracker* status = nullptr);

    void deviceDetected(bool flag, const std::optional<std::string>& port,
                        const std::optional<std::string>& version) override;
    void dongleInUse(const std::string& port) override;
    void dongleNotPermitted(const std::string& path) override;

    void audioModeInd(int mode) override;
    void sourceStateInd(int state) override;
    void leAudioStateInd(int state) override;
    void broadcastModeInd(int state) override;
    void preferLeaInd(int state) override;
    void broadcastNameInd(const std::string& name) override;
    void pairedDevicesUpdateInd(const std::vector<std::string>& pairedDevices) override;
    void audioCodecInUseInd(int codec, int rssi, int rate) override;
    void ledEnabledInd(int enabled) override;
    void aptxLosslessEnabledInd(int enabled) override;
    void gattClientEnabledInd(int enabled) override;

  private:
    // GUI thread: the frame, then the tracker.
    void indicate(const std::function<void(MainFrame&)>& toFrame,
                  const std::function<void(DongleStatusTracker&)>& toStatus) const;

    const VeskPoster poster;
    DongleStatusTracker* const status;
    // Link thread only: tells the answer for this dongle from a late one
    // for a dongle that has gone since.
    std::uint64_t detections = 0;
    // Last: its thread may answer as soon as it exists.
    LatestVersionWorker latestVersions;
};

}  // namespace lumvara
