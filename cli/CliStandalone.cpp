#include "cli/CliStandalone.hpp"

#include <memory>
#include <optional>
#include <thread>

#include "cli/CliFormat.hpp"
#include "cli/CliShare.hpp"
#include "cli/WorkQueue.hpp"
#include "link/VeskInterface.hpp"
#include "link/VeskStateMachine.hpp"
#include "protocol/VeskMsgEr.hpp"
#include "protocol/VeskMsgOk.hpp"
#include "status/DongleControl.hpp"

namespace lumvara {

namespace {

using Clock = WorkQueue::Clock;
using Action = CliCommand::Action;

// The dongle's answers to commands, as this thread has taken them in.
struct CommandReplies {
    int accepted = 0;
    int refused = 0;
    int total() const { return accepted + refused; }
};

// How far the link's passes got, as this thread has taken them in: the
// latest of a port held by another program, a port this user may not open
// and a port opened wins, so the run can say why it has no state to show.
struct PortProgress {
    enum class Seen { Nothing, HeldElsewhere, NotPermitted, Opened };
    Seen seen = Seen::Nothing;
    std::string heldPort;
    std::string forbiddenPath;
};

// The tracker, told of detections through the queue as well: they come on
// the link thread, where the tracker must not be touched.
class StandaloneTracker : public DongleStatusTracker {
  public:
    StandaloneTracker(WorkQueue& queue, PortProgress& progress)
        : queue(queue), progress(progress) {}

    void deviceDetected(bool found, const std::optional<std::string>& port,
                        const std::optional<std::string>& version) override {
        queue.post([this, found, port, version] {
            if (found) {
                dongleFound(port.value_or(""), version.value_or(""));
            } else {
                dongleMissing();
            }
        });
    }

    void dongleInUse(const std::string& port) override {
        queue.post([this, port] {
            progress.seen = PortProgress::Seen::HeldElsewhere;
            progress.heldPort = port;
            dongleMissing();
        });
    }

    void dongleNotPermitted(const std::string& path) override {
        queue.post([this, path] {
            progress.seen = PortProgress::Seen::NotPermitted;
            progress.forbiddenPath = path;
            dongleForbidden(path);
        });
    }

  private:
    WorkQueue& queue;
    PortProgress& progress;  // this thread only
};

// The window's serial link, watched: it counts the lines this thread writes
// and tells this thread of each OK and ER, so that the run knows when its
// command has been answered. Everything else passes straight through.
class WatchedLink : public VeskLink, private VeskInterfaceDelegate {
  public:
    WatchedLink(VeskInterfaceDelegate& machine, WorkQueue& queue, CommandReplies& replies,
                PortProgress& progress, const StandaloneTiming& timing)
        : machine(machine),
          queue(queue),
          replies(replies),
          progress(progress),
          commandThread(std::this_thread::get_id()),
          link(std::make_unique<VeskInterface>(static_cast<VeskInterfaceDelegate&>(*this),
                                               makeSystemSerialFacility(), linkTiming(timing))) {}

    void run(std::stop_token stop) override { link->run(std::move(stop)); }

    // The write is done when this returns: the line is with the port.
    void sendMsg(const VeskMessage& msg) override {
        link->sendMsg(msg);
        if (std::this_thread::get_id() == commandThread) ++sentByCommand;
    }

    std::optional<std::string> portName() const override { return link->portName(); }

    // The command thread only.
    int commandsSent() const { return sentByCommand; }

  private:
    // Another command line holds the port only for its own short run.
    static VeskLinkTiming linkTiming(const StandaloneTiming& timing) {
        VeskLinkTiming link;
        link.portHeldPause = timing.portHeldRetry;
        return link;
    }

    void interfaceState(bool enabled, const std::optional<std::string>& port) override {
        if (enabled) queue.post([&seen = progress.seen] { seen = PortProgress::Seen::Opened; });
        machine.interfaceState(enabled, port);
    }

    void handleMessage(const VeskMessage& message) override {
        if (message.is<VeskMsgOk>() || message.is<VeskMsgEr>()) {
            const bool refused = message.is<VeskMsgEr>();
            queue.post(
                [&counts = replies, refused] { ++(refused ? counts.refused : counts.accepted); });
        }
        machine.handleMessage(message);
    }

    std::optional<std::chrono::milliseconds> replyWaitLeft(Clock::time_point now) override {
        return machine.replyWaitLeft(now);
    }

    void portInUse(const std::string& port) override { machine.portInUse(port); }
    void portNotPermitted(const std::string& path) override { machine.portNotPermitted(path); }

    VeskInterfaceDelegate& machine;
    WorkQueue& queue;
    CommandReplies& replies;
    PortProgress& progress;  // through the queue only
    const std::thread::id commandThread;
    int sentByCommand = 0;
    // Last: its observer (this) is complete when it is built.
    const std::unique_ptr<VeskLink> link;
};

Outcome refused(std::string message) {
    return {ExitStatus::Refused, {}, std::move(message)};
}

// Why the dongle's state was not read in time.
Outcome notReady(const PortProgress& progress, std::chrono::milliseconds findDongle) {
    switch (progress.seen) {
        case PortProgress::Seen::HeldElsewhere:
            return {ExitStatus::NoDongle,
                    {},
                    "The dongle on " + progress.heldPort + " is in use by another program."};
        case PortProgress::Seen::NotPermitted:
            return {ExitStatus::NotPermitted, {}, notPermittedProblem(progress.forbiddenPath)};
        case PortProgress::Seen::Opened:
            return {ExitStatus::NoDongle, {}, "The dongle does not answer."};
        case PortProgress::Seen::Nothing:
            break;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(findDongle);
    return {ExitStatus::NoDongle,
            {},
            "No dongle found within " + std::to_string(seconds.count()) + " s."};
}

ControlResult apply(const CliCommand& command, DongleControl& control) {
    switch (command.action) {
        case Action::SetAudioMode:
            return control.setAudioMode(command.audioMode);
        case Action::SetBroadcastName:
            return control.setBroadcastName(command.text);
        case Action::SetBroadcastKey:
            return control.setBroadcastKey(command.text);
        case Action::SetSwitch:
            return control.setSwitch(command.switchName, command.on);
        case Action::ConnectDevice:
            return control.toggleConnection(command.deviceIndex());
        case Action::DeleteDevice:
            return control.deleteDevice(command.deviceIndex());
        case Action::ClearDevices:
            return control.clearDevices();
        default:
            return Refusal{Refusal::Kind::InvalidArgument, "Not a change to the dongle."};
    }
}

bool isDeviceAction(Action action) {
    return action == Action::ConnectDevice || action == Action::DeleteDevice;
}

}  // namespace

Outcome runStandalone(const CliCommand& command, const StandaloneTiming& timing) {
    const Clock::time_point findDeadline = Clock::now() + timing.findDongle;
    // Declared in the order they are needed, so that the link thread, last,
    // is stopped and joined before anything it reports to goes.
    CommandReplies replies;
    PortProgress progress;
    WorkQueue queue;
    StandaloneTracker tracker(queue, progress);
    WatchedLink* link = nullptr;
    VeskStateMachine machine(
        tracker, [&queue](std::function<void()> work) { queue.post(std::move(work)); },
        [&](VeskInterfaceDelegate& observer) {
            auto watched =
                std::make_unique<WatchedLink>(observer, queue, replies, progress, timing);
            link = watched.get();
            return watched;
        });
    const std::jthread linkThread = machine.start();

    for (;;) {
        queue.runPending();
        // The machine posts the chain's last indication before it counts as
        // connected, so once it does, what is queued completes the state.
        if (machine.isConnected()) {
            queue.runPending();
            if (tracker.status().connected) break;
        }
        if (Clock::now() >= findDeadline) return notReady(progress, timing.findDongle);
        queue.waitForWork(findDeadline);
    }

    const DongleStatus& status = tracker.status();
    if (command.action == Action::Status)
        return {ExitStatus::Success, command.json ? statusJson(status) : statusText(status), {}};
    if (command.action == Action::ShareBroadcast) return shareOutcome(status, command);
    if (command.action == Action::ListDevices) {
        const std::vector<std::string>& devices = status.recentDevices;
        return {
            ExitStatus::Success, command.json ? devicesJson(devices) : devicesText(devices), {}};
    }
    if (command.action == Action::ConnectDevice && isDeviceInUse(status, command.deviceIndex()))
        return {ExitStatus::Success,
                {},
                "Recent device " + std::to_string(command.deviceNumber) + " is connected already."};

    DongleControl control(machine, tracker);
    const int sentBefore = link->commandsSent();
    const CommandReplies before = replies;
    if (ControlResult refusal = apply(command, control)) {
        if (refusal->kind == Refusal::Kind::InvalidArgument && isDeviceAction(command.action))
            return refused(noSuchDeviceMessage(command.deviceNumber, status.recentDevices.size()));
        return refused(refusal->message);
    }
    // Nothing to send: the dongle has the value already.
    if (link->commandsSent() == sentBefore) return {};

    const Clock::time_point replyDeadline = Clock::now() + timing.commandReply;
    for (;;) {
        queue.runPending();
        if (replies.refused > before.refused) return refused("The dongle refused the change.");
        if (replies.total() > before.total()) return {};
        if (Clock::now() >= replyDeadline) return refused("The dongle did not answer the command.");
        queue.waitForWork(replyDeadline);
    }
}

}  // namespace lumvara
