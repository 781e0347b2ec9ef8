#pragma once
// The dongle answers a command with OK and reports nothing more: whoever
// sends a change shows it. This forwards each command and then shows its
// change through `show`, as the indication the dongle would have sent, so
// that the window, the session bus and the tray agree whoever made it. A
// refused command is undone by the state machine's own indication.
// GUI thread.

#include <functional>

#include "link/VeskCommands.hpp"
#include "status/DongleStatus.hpp"

namespace lumvara {

class CommandEcho : public VeskCommands {
  public:
    using Indication = std::function<void(VeskStateMachineDelegate&)>;
    using Show = std::function<void(const Indication&)>;

    // `shown` is what is shown now, for the broadcast mode's other bits.
    CommandEcho(VeskCommands& commands, const DongleStatusTracker& shown, Show show);

    void setAudioMode(int mode) override;
    void setPreferLea(bool enable) override;
    void setPublicBroadcast(bool enable) override;
    void setBroadcastHighQuality(bool enable) override;
    void setBroadcastEncrypt(bool enable) override;
    void setBroadcastName(const std::string& name) override;
    void setBroadcastKey(const std::string& key) override;
    void setNewPairing() override;
    void clearAllPairedDevices() override;
    void clearIndexedDevice(int index) override;
    void toggleConnection(int index) override;
    void enableLed(bool enable) override;
    void enableAptxLossless(bool enable) override;
    void enableGattClient(bool enable) override;
    void sendAnswered(const std::function<void(VeskCommands&)>& change, CommandDone done) override;

    std::optional<int> getSourceState() const override { return commands.getSourceState(); }
    bool isConnected() const override { return commands.isConnected(); }

  private:
    void echo(const Indication& indication) const;
    void echoBroadcastBit(int bit, bool enable) const;

    VeskCommands& commands;
    const DongleStatusTracker& shown;
    const Show show;
};

}  // namespace lumvara
