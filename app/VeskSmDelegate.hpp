#pragma once
// The window's observer of the state machine. The indications arrive on the
// GUI thread and are applied to the main frame while it exists; a call that
// comes due after the frame is gone is dropped. deviceDetected runs on the
// link thread: it does the web query there and posts the widget changes as
// one call, which the call-after queue runs before any later indication.

#include <functional>

#include "app/VendorService.hpp"
#include "link/VeskStateMachine.hpp"
#include "link/VeskStateMachineDelegate.hpp"

class MainFrame;

class VeskSmDelegate : public VeskStateMachineDelegate {
  public:
    // `liveFrame` is called on the GUI thread only; it returns the frame, or
    // nothing once the frame is gone or going.
    VeskSmDelegate(std::function<MainFrame*()> liveFrame, VeskPoster poster,
                   LatestVersionQuery& vendor);

    void deviceDetected(bool flag, const std::optional<std::string>& port,
                        const std::optional<std::string>& version) override;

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
    void withFrame(const std::function<void(MainFrame&)>& apply) const;

    const std::function<MainFrame*()> liveFrame;
    const VeskPoster poster;
    LatestVersionQuery& vendor;
};
