#pragma once
// The dongle's command operations as the window sees them. The state machine
// implements them; the window's tests put a recorder in its place.
// Called on the GUI thread.

#include <functional>
#include <optional>
#include <string>

namespace lumvara {

// How the dongle answered one change.
struct CommandAnswer {
    enum class Kind {
        Accepted,   // OK
        Unchanged,  // the dongle has the value already: nothing was sent
        Refused,    // ER, with its code
        NoAnswer,   // no answer in time, or the dongle went away first
        NotSent,    // the dongle's state is not read yet, or the value cannot be sent
    };
    Kind kind;
    int errorCode = 0;
};

// Told the answer on the GUI thread (the state machine's poster), after the
// indications the answer caused.
using CommandDone = std::function<void(const CommandAnswer& answer)>;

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

    // Runs `change`, which calls at most one of the operations above, and
    // tells `done` how the dongle answered the command it sent. Stand-ins
    // without a dongle take every change as accepted at once.
    virtual void sendAnswered(const std::function<void(VeskCommands&)>& change, CommandDone done) {
        change(*this);
        if (done) done({CommandAnswer::Kind::Accepted});
    }

    virtual std::optional<int> getSourceState() const = 0;
    // True once the dongle's state has been read and commands are sent.
    virtual bool isConnected() const = 0;
};

}  // namespace lumvara
