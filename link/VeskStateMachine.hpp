#pragma once
// The host's view of the dongle. It observes the link, runs the link loop on
// its own background thread (the link thread), queries the dongle's whole
// state after every connection, settles the one outstanding command against
// the dongle's OK or ER, and passes spontaneous reports on.
//
// Threads: interfaceState and handleMessage run on the link thread; the
// command operations on the GUI thread (and getRecentlyUsedDevices also on
// the link thread). stateLock guards every field and is held across each
// send; the lock order is stateLock, then the link's portLock.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "link/VeskCommands.hpp"
#include "link/VeskInterfaceDelegate.hpp"
#include "link/VeskLink.hpp"
#include "link/VeskStateMachineDelegate.hpp"
#include "protocol/VeskMessage.hpp"

// Queues a piece of work for the GUI thread without blocking; the work runs
// there later, first in, first out.
using VeskPoster = std::function<void(std::function<void()> work)>;
using VeskLinkFactory = std::function<std::unique_ptr<VeskLink>(VeskInterfaceDelegate& observer)>;

// A copy of the state machine's fields, taken under stateLock.
struct VeskDongleState {
    int state;
    std::optional<std::string> lastCmdHeader;
    std::variant<std::monostate, int, std::string> pendingCmdPara;
    std::optional<int> audioMode;
    std::optional<int> preferLea;
    std::optional<int> broadcastMode;
    std::optional<std::string> broadcastName;
    std::vector<std::string> pairedDevices;
    std::optional<int> sourceState;
    bool a2dpSink;
    std::optional<int> feature;
};

class VeskStateMachine : public VeskInterfaceDelegate, public VeskCommands {
  public:
    static constexpr int INIT = -1;
    static constexpr int CONNECTED = 0;

    // The link to the system's serial ports (and LUMVARA_EXTRA_PORT).
    static std::unique_ptr<VeskLink> serialLink(VeskInterfaceDelegate& observer);

    VeskStateMachine(VeskStateMachineDelegate& delegate, VeskPoster poster,
                     const VeskLinkFactory& makeLink = serialLink);

    // Starts the link thread as a background thread: it is never joined, and
    // the process exits without waiting for it, so this object must outlive
    // the process's main function.
    void start();
    // The thread body: the link loop.
    void run(std::stop_token stop = {});

    void interfaceState(bool enabled, const std::optional<std::string>& port) override;
    void handleMessage(const VeskMessage& message) override;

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
    void getRecentlyUsedDevices();
    void toggleConnection(int index) override;
    void enableLed(int onOff) override;
    void enableAptxLossless(int onOff) override;
    void enableGattClient(int onOff) override;

    std::optional<int> getSourceState() const override;
    VeskDongleState snapshot() const;

  private:
    using Lock = std::unique_lock<std::mutex>;

    void handleQueryChain(const VeskMessage& message, Lock& lock);
    void settleOk();
    void settleEr();
    void handleSpontaneous(const VeskMessage& message);
    void recordAndSend(std::unique_ptr<VeskMessage> command);
    void setBroadcastModeBit(bool enable, int ownBit, const char* logLine);
    void setFeatureBits(int keptMask, int ownBits);
    void refreshPairedDevices();
    void postFeatures(int feature);
    void post(std::function<void(VeskStateMachineDelegate&)> indication);

    VeskStateMachineDelegate& delegate;
    const VeskPoster poster;

    mutable std::mutex stateLock;
    int state = INIT;
    std::unique_ptr<VeskMessage> lastCmd;
    std::variant<std::monostate, int, std::string> pendingCmdPara;
    std::optional<int> audioMode;
    std::optional<int> preferLea;
    std::optional<int> broadcastMode;
    std::optional<std::string> broadcastName;
    std::vector<std::string> pairedDevices;
    std::optional<int> sourceState;
    bool a2dpSink = false;
    std::optional<int> feature;

    // Last, so that it is built when the fields it reports to already are.
    const std::unique_ptr<VeskLink> inf;
};
