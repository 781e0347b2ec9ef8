#pragma once
// Observer of the state machine; the GUI implements it. deviceDetected is
// called directly on the link thread; the eleven indications run on the GUI
// thread, in the order they were issued, through the state machine's poster.
// Every operation does nothing by default.

#include <optional>
#include <string>
#include <vector>

namespace lumvara {

class VeskStateMachineDelegate {
  public:
    virtual ~VeskStateMachineDelegate() = default;

    // true: the dongle answered the version query on `port`. false: the link
    // was reset, and port and version are absent.
    virtual void deviceDetected(bool /*flag*/, const std::optional<std::string>& /*port*/,
                                const std::optional<std::string>& /*version*/ = std::nullopt) {}

    // In place of deviceDetected(false) when the dongle's port is held by
    // another program: no port could be opened. Link thread, like
    // deviceDetected.
    virtual void dongleInUse(const std::string& /*port*/) {}
    // In place of deviceDetected(false) when the dongle's port is there but
    // this user may not open it; `path` is the device the user needs access
    // to. Link thread, like deviceDetected.
    virtual void dongleNotPermitted(const std::string& /*path*/) {}

    virtual void audioModeInd(int /*mode*/) {}
    virtual void sourceStateInd(int /*state*/) {}
    virtual void leAudioStateInd(int /*state*/) {}
    virtual void broadcastModeInd(int /*state*/) {}
    virtual void preferLeaInd(int /*state*/) {}
    virtual void broadcastNameInd(const std::string& /*name*/) {}
    virtual void pairedDevicesUpdateInd(const std::vector<std::string>& /*pairedDevices*/) {}
    virtual void audioCodecInUseInd(int /*codec*/, int /*rssi*/, int /*rate*/) {}
    virtual void ledEnabledInd(int /*enabled*/) {}
    virtual void aptxLosslessEnabledInd(int /*enabled*/) {}
    virtual void gattClientEnabledInd(int /*enabled*/) {}
};

}  // namespace lumvara
