#pragma once
// A HID upgrade library that plays a script and records every call, and the
// upgrade thread's pauses, in one list. Shared by the test and the library
// objects it hands out; safe to read while an upgrade thread runs.

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dfu/HidDfu.hpp"
#include "dfu/VeskDfuThread.hpp"

namespace lumvara {

struct HidDfuScript {
    int connectResult = HidDfu::HIDDFU_ERROR_NONE;
    int upgradeResult = HidDfu::HIDDFU_ERROR_NONE;
    std::vector<int> progress{100};  // one per poll; the last one repeats
    int result = HidDfu::HIDDFU_ERROR_NONE;
    int disconnectResult = HidDfu::HIDDFU_ERROR_NONE;
    std::string throwIn{};  // "open", "connect", "upgrade", "progress", "result" or "disconnect"
    std::function<void(int poll)> beforeProgress{};  // runs on the upgrade thread
};

class ScriptedHidDfu {
  public:
    explicit ScriptedHidDfu(HidDfuScript script = {})
        : state(std::make_shared<State>(std::move(script))) {}

    HidDfuFactory factory() const {
        return [state = state](const std::string& appPath) -> std::unique_ptr<HidDfu> {
            state->note("open " + appPath);
            if (state->script.throwIn == "open") throw HidDfuError("no library here");
            return std::make_unique<Library>(state);
        };
    }

    // Pauses are recorded, not waited for, unless `realTime`.
    DfuPacing pacing(bool realTime = false) const {
        DfuPacing pacing;
        pacing.pause = [state = state, realTime](std::chrono::milliseconds span) {
            state->note("pause " + std::to_string(span.count()));
            if (realTime) std::this_thread::sleep_for(span);
        };
        return pacing;
    }

    std::vector<std::string> calls() const {
        std::lock_guard guard(state->lock);
        return state->calls;
    }

  private:
    struct State {
        explicit State(HidDfuScript script) : script(std::move(script)) {}
        void note(std::string call) {
            std::lock_guard guard(lock);
            calls.push_back(std::move(call));
        }
        const HidDfuScript script;
        std::mutex lock;
        std::vector<std::string> calls;
    };

    class Library : public HidDfu {
      public:
        explicit Library(std::shared_ptr<State> state) : state(std::move(state)) {}
        Connection hidDfuConnect(std::uint16_t vid, std::uint16_t pid, std::uint16_t usage,
                                 std::uint16_t usagePage) override {
            step("connect " + std::to_string(vid) + " " + std::to_string(pid) + " " +
                     std::to_string(usage) + " " + std::to_string(usagePage),
                 "connect");
            return {state->script.connectResult, 1};
        }
        int hidDfuUpgradeBin(const std::string& fileName) override {
            step("upgrade " + fileName, "upgrade");
            return state->script.upgradeResult;
        }
        int hidDfuGetProgress() override {
            if (state->script.beforeProgress) state->script.beforeProgress(polls);
            step("progress", "progress");
            const auto& progress = state->script.progress;
            const size_t index =
                std::min<size_t>(static_cast<size_t>(polls++), progress.size() - 1);
            return progress[index];
        }
        int hidDfuGetResult() override {
            step("result", "result");
            return state->script.result;
        }
        int hidDfuDisconnect() override {
            step("disconnect", "disconnect");
            return state->script.disconnectResult;
        }

      private:
        void step(std::string call, const std::string& name) {
            state->note(std::move(call));
            if (state->script.throwIn == name) throw HidDfuError("library failed in " + name);
        }
        std::shared_ptr<State> state;
        int polls = 0;
    };

    std::shared_ptr<State> state;
};

// Holds an upgrade in its first poll until the test lets it go on; give
// `hook()` (or a call of onPoll) to the script as beforeProgress. Letting go
// twice is harmless.
class FirstPollHold {
  public:
    std::function<void(int poll)> hook() {
        return [this](int poll) { onPoll(poll); };
    }
    void onPoll(int poll) {
        if (poll != 0) return;
        polling.set_value();
        releasing.wait();
    }
    void waitUntilPolling() { polling.get_future().wait(); }
    void letGo() {
        std::call_once(once, [this] { release.set_value(); });
    }
    ~FirstPollHold() { letGo(); }

  private:
    std::promise<void> polling;
    std::promise<void> release;
    std::shared_future<void> releasing = release.get_future().share();
    std::once_flag once;
};

}  // namespace lumvara
