#pragma once
// The host's view of the dongle. It observes the link, runs the link loop on
// its own background thread (the link thread), queries the dongle's whole
// state after every connection, settles the commands sent since against the
// dongle's OKs and ERs, oldest first, and passes spontaneous reports on.
//
// Threads: interfaceState and handleMessage run on the link thread; the
// command operations on the GUI thread (and getRecentlyUsedDevices also on
// the link thread). stateLock guards every field and is held across each
// send; the lock order is stateLock, then the link's portLock.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "link/VeskCommands.hpp"
#include "link/VeskInterfaceDelegate.hpp"
#include "link/VeskLink.hpp"
#include "link/VeskStateMachineDelegate.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

// Queues a piece of work for the GUI thread without blocking; the work runs
// there later, first in, first out.
using VeskPoster = std::function<void(std::function<void()> work)>;
using VeskLinkFactory = std::function<std::unique_ptr<VeskLink>(VeskInterfaceDelegate& observer)>;

// A copy of the state machine's fields, taken under stateLock.
struct VeskDongleState {
    int state;
    // The chain's query, or the command sent last, while it waits for its answer.
    std::optional<std::string> lastCmdHeader;
    // What that command's OK would confirm.
    std::variant<std::monostate, int, std::string> pendingCmdPara;
    std::optional<int> audioMode;
    std::optional<int> preferLea;
    std::optional<int> broadcastMode;
    std::optional<std::string> broadcastName;
    std::vector<std::string> pairedDevices;
    std::optional<int> sourceState;
    bool a2dpSink;
    std::optional<int> feature;
    std::size_t commandsWaiting;
};

class VeskStateMachine : public VeskInterfaceDelegate, public VeskCommands {
  public:
    static constexpr int INIT = -1;
    static constexpr int CONNECTED = 0;

    // The link to the system's serial ports (and LUMVARA_EXTRA_PORT).
    static std::unique_ptr<VeskLink> serialLink(VeskInterfaceDelegate& observer);

    VeskStateMachine(VeskStateMachineDelegate& delegate, VeskPoster poster,
                     const VeskLinkFactory& makeLink = serialLink);

    // A query of the chain that gets no reply within this time, or an ER,
    // resets the link: the chain then starts again on a freshly opened port.
    static constexpr std::chrono::milliseconds CHAIN_REPLY_TIMEOUT{2000};
    // A command that gets no OK or ER within this time counts as unanswered.
    static constexpr std::chrono::milliseconds ANSWER_TIMEOUT{2000};

    // Starts the link thread. The returned thread is its owner: destroying it
    // stops the link loop and joins the thread, which this object must outlive.
    std::jthread start();
    // The thread body: the link loop, until `stop` is requested.
    void run(std::stop_token stop = {});

    void interfaceState(bool enabled, const std::optional<std::string>& port) override;
    void handleMessage(const VeskMessage& message) override;
    std::optional<std::chrono::milliseconds> replyWaitLeft(
        std::chrono::steady_clock::time_point now) override;
    void portInUse(const std::string& port) override;
    void portNotPermitted(const std::string& path) override;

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
    void enableLed(bool enable) override;
    void enableAptxLossless(bool enable) override;
    void enableGattClient(bool enable) override;
    void sendAnswered(const std::function<void(VeskCommands&)>& change, CommandDone done) override;

    std::optional<int> getSourceState() const override;
    bool isConnected() const override;
    // A copy of the whole state, taken under the lock: only the tests read it,
    // to check the state between two lines.
    VeskDongleState snapshot() const;

  private:
    using Lock = std::unique_lock<std::mutex>;

    using Value = std::variant<std::monostate, int, std::string>;

    // A command sent while connected, waiting for the dongle's answer.
    struct Outstanding {
        std::unique_ptr<VeskMessage> command;
        Value value;  // what the dongle's OK confirms
        CommandDone done;
        std::chrono::steady_clock::time_point deadline;
    };

    // Who asked, through sendAnswered, to be told the answer to the command
    // that thread sends next.
    struct AnswerWanted {
        std::thread::id thread;
        CommandDone done;
    };

    void handleQueryChain(const VeskMessage& message, Lock& lock);
    void settle(const VeskMessage& answer);
    void confirm(const Outstanding& settled);
    void restoreIfSettled(const std::string& header);
    void announceConfirmed(const std::string& header);
    void expireUnanswered(std::chrono::steady_clock::time_point now);
    void answer(CommandDone done, CommandAnswer answer);
    void answerUnsent(CommandAnswer::Kind kind);
    void handleSpontaneous(const VeskMessage& message);
    void sendCommand(std::unique_ptr<VeskMessage> command, Value value = {});
    std::optional<int> lastSent(std::string_view header, const std::optional<int>& confirmed) const;
    void sendChainQuery(std::unique_ptr<VeskMessage> query);
    void deliverPairedDevices();
    void setBroadcastModeBit(bool enable, int ownBit, const char* logLine);
    void setFeatureBits(bool enable, int ownBit);
    void refreshPairedDevices();
    void postFeatures(int feature);
    void post(std::function<void(VeskStateMachineDelegate&)> indication);

    VeskStateMachineDelegate& delegate;
    const VeskPoster poster;

    mutable std::mutex stateLock;
    int state = INIT;
    // The query of the chain that waits for its reply.
    std::unique_ptr<VeskMessage> lastCmd;
    // Once connected: every command not yet answered, oldest first. The
    // dongle answers in the order it was sent to.
    std::deque<Outstanding> outstanding;
    // Settings a refusal or a missing answer left shown wrong: each is shown
    // as confirmed again once none of its commands waits any more.
    std::vector<std::string> toRestore;
    std::optional<AnswerWanted> answerWanted;
    // The link ends whatever half line the dongle may hold with a bare line
    // before the version query; the dongle's answer to it is no reply of the
    // chain's.
    bool blankLineAnswerDue = false;
    std::optional<int> audioMode;
    std::optional<int> preferLea;
    std::optional<int> broadcastMode;
    std::optional<std::string> broadcastName;
    std::vector<std::string> pairedDevices;
    std::optional<int> sourceState;
    bool a2dpSink = false;
    std::optional<int> feature;
    // While the query chain waits for a reply: when it stops waiting.
    std::optional<std::chrono::steady_clock::time_point> chainReplyDeadline;

    // Link thread only: the port another program held, or that this user
    // may not open, on the pass that the coming reset ends.
    std::optional<std::string> portHeldElsewhere;
    std::optional<std::string> portForbidden;

    // Last, so that it is built when the fields it reports to already are.
    const std::unique_ptr<VeskLink> inf;
};

}  // namespace lumvara
