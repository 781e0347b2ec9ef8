#pragma once
// The dongle's command operations as the window sees them. The state machine
// implements them; the window's tests put a recorder in its place.
// Called on the GUI thread.

#include <optional>
#include <string>

namespace lumvara {

class VeskCommands {
  public:
    virtual ~VeskCommands() = default;

    virtual void setAudioMode(int mode) = 0;
    virtual void setPreferLea(bool enable) = 0;
    virtual void setPublicBroadcast(bool enable) = 0;
    virtual void setBroadcastHighQuality(bool enable) = 0;
    virtual void setBroadcastEncrypt(bool enable) = 0;
    virtual void setBroadcastName(const std::string& name) = 0;
    virtual void setBroadcastKey(const std::string& key) = 0;
    virtual void setNewPairing() = 0;
    virtual void clearAllPairedDevices() = 0;
    virtual void clearIndexedDevice(int index) = 0;
    virtual void toggleConnection(int index) = 0;
    virtual void enableLed(bool enable) = 0;
    virtual void enableAptxLossless(bool enable) = 0;
    virtual void enableGattClient(bool enable) = 0;

    virtual std::optional<int> getSourceState() const = 0;
    // True once the dongle's state has been read and commands are sent.
    virtual bool isConnected() const = 0;
};

}  // namespace lumvara
