#pragma once
// Test doubles around VeskStateMachine: a link that records every line
// written to it, an observer that turns every call into a line of text, and
// the GUI thread's call-after queue, which the test runs by hand. All three
// may be used from several threads at once.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/VeskLink.hpp"
#include "link/VeskStateMachine.hpp"
#include "link/VeskStateMachineDelegate.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

class FakeLink : public VeskLink {
  public:
    void run(std::stop_token /*stop*/) override {}
    void sendMsg(const VeskMessage& msg) override {
        std::lock_guard guard(lock);
        sentLines.push_back(msg.bytes);
    }
    std::optional<std::string> portName() const override {
        std::lock_guard guard(lock);
        return shownPort;
    }

    void setPortName(std::optional<std::string> port) {
        std::lock_guard guard(lock);
        shownPort = std::move(port);
    }
    // The lines written since the last call, oldest first.
    std::vector<std::string> takeSent() {
        std::lock_guard guard(lock);
        return std::exchange(sentLines, {});
    }
    std::vector<std::string> peekSent() const {
        std::lock_guard guard(lock);
        return sentLines;
    }

  private:
    mutable std::mutex lock;
    std::vector<std::string> sentLines;
    std::optional<std::string> shownPort = "ttyACM0";
};

class RecordingDelegate : public VeskStateMachineDelegate {
  public:
    // Runs inside deviceDetected(true, ...), after the call is recorded.
    std::function<void()> onDeviceDetected;

    void deviceDetected(bool flag, const std::optional<std::string>& port,
                        const std::optional<std::string>& version) override {
        note(std::string("deviceDetected ") + (flag ? "true " : "false ") + port.value_or("-") +
             " " + version.value_or("-"));
        if (flag && onDeviceDetected) onDeviceDetected();
    }
    void dongleInUse(const std::string& port) override { note("dongleInUse " + port); }
    void dongleNotPermitted(const std::string& path) override {
        note("dongleNotPermitted " + path);
    }
    void audioModeInd(int mode) override { note("audioModeInd " + std::to_string(mode)); }
    void sourceStateInd(int state) override { note("sourceStateInd " + std::to_string(state)); }
    void leAudioStateInd(int state) override { note("leAudioStateInd " + std::to_string(state)); }
    void broadcastModeInd(int state) override { note("broadcastModeInd " + std::to_string(state)); }
    void preferLeaInd(int state) override { note("preferLeaInd " + std::to_string(state)); }
    void broadcastNameInd(const std::string& name) override { note("broadcastNameInd " + name); }
    void pairedDevicesUpdateInd(const std::vector<std::string>& pairedDevices) override {
        std::string text = "pairedDevicesUpdateInd [";
        for (std::size_t i = 0; i < pairedDevices.size(); ++i)
            text += (i ? ", " : "") + pairedDevices[i];
        note(text + "]");
    }
    void audioCodecInUseInd(int codec, int rssi, int rate) override {
        note("audioCodecInUseInd " + std::to_string(codec) + " " + std::to_string(rssi) + " " +
             std::to_string(rate));
    }
    void ledEnabledInd(int enabled) override { note("ledEnabledInd " + std::to_string(enabled)); }
    void aptxLosslessEnabledInd(int enabled) override {
        note("aptxLosslessEnabledInd " + std::to_string(enabled));
    }
    void gattClientEnabledInd(int enabled) override {
        note("gattClientEnabledInd " + std::to_string(enabled));
    }

    void note(std::string call) {
        std::lock_guard guard(lock);
        recordedCalls.push_back(std::move(call));
    }
    // The calls recorded since the last call, oldest first.
    std::vector<std::string> take() {
        std::lock_guard guard(lock);
        return std::exchange(recordedCalls, {});
    }

  private:
    std::mutex lock;
    std::vector<std::string> recordedCalls;
};

// The GUI thread's call-after queue: posting only appends; runAll plays the
// part of the GUI thread.
class GuiQueue {
  public:
    VeskPoster poster() {
        return [this](std::function<void()> work) { post(std::move(work)); };
    }
    void post(std::function<void()> work) {
        std::lock_guard guard(lock);
        queuedJobs.push_back(std::move(work));
    }
    std::size_t pending() const {
        std::lock_guard guard(lock);
        return queuedJobs.size();
    }
    // Runs the queued work in order, including work queued meanwhile, each
    // job outside the queue's lock.
    void runAll() {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard guard(lock);
                if (queuedJobs.empty()) return;
                job = std::move(queuedJobs.front());
                queuedJobs.pop_front();
            }
            job();
        }
    }

  private:
    mutable std::mutex lock;
    std::deque<std::function<void()>> queuedJobs;
};

// A state machine wired to the fakes. Not movable: the link factory and the
// poster point back into it.
struct StateMachineRig {
    RecordingDelegate observer;
    GuiQueue gui;
    FakeLink* link = nullptr;
    VeskStateMachine sm{observer, gui.poster(), [this](VeskInterfaceDelegate& /*observer*/) {
                            auto fake = std::make_unique<FakeLink>();
                            link = fake.get();
                            return std::unique_ptr<VeskLink>(std::move(fake));
                        }};

    StateMachineRig() = default;
    StateMachineRig(const StateMachineRig&) = delete;
    StateMachineRig& operator=(const StateMachineRig&) = delete;

    // Runs the GUI queue and returns every observer call made since the last
    // look, direct and posted ones alike.
    std::vector<std::string> delivered() {
        gui.runAll();
        return observer.take();
    }
    std::vector<std::string> sent() { return link->takeSent(); }
};

}  // namespace lumvara
