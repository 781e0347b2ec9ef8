// A console front end of the dongle link: runs the state machine against the
// dongle (or the port named by LUMVARA_EXTRA_PORT) and prints every report it
// makes, so the link can be watched and driven without the window.
//
// Usage: lumvara-link-probe [--until-connected SECONDS]
// Lines typed on standard input are commands: "am N", "lf 0|1", "pb 0|1",
// "hq 0|1", "enc 0|1", "bn NAME", "be KEY", "led 0|1", "lossless 0|1",
// "gatt 0|1", "pair", "fn", "clear [INDEX]", "tc INDEX".

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "link/VeskStateMachine.hpp"
#include "protocol/VeskLog.hpp"

using namespace lumvara;

namespace {

// Stands in for the GUI thread: runs posted work in order on its own thread.
class WorkQueue {
  public:
    WorkQueue() : worker([this](std::stop_token stop) { drain(stop); }) {}
    void post(std::function<void()> work) {
        std::lock_guard guard(lock);
        jobs.push_back(std::move(work));
        ready.notify_one();
    }

  private:
    void drain(const std::stop_token& stop) {
        std::unique_lock guard(lock);
        // The wait returns false only when a stop is requested and no jobs are left, so work
        // already queued still runs before the thread ends.
        while (ready.wait(guard, stop, [&] { return !jobs.empty(); })) {
            auto work = std::move(jobs.front());
            jobs.pop_front();
            // The lock is released while the job runs, so the job may itself call post without
            // deadlocking and other threads are not held up by slow work.
            guard.unlock();
            work();
            guard.lock();
        }
    }
    std::mutex lock;
    std::condition_variable_any ready;
    std::deque<std::function<void()>> jobs;
    // Declared last so that the lock, condition and queue exist before the thread starts using
    // them. On destruction it goes first, which requests the stop and joins while they are still
    // alive.
    std::jthread worker;
};

// Turns each report into one log line and remembers whether a codec report has been seen, which is
// what waitConnected waits for. Callbacks and the waiting may happen on different threads, so that
// flag is shared under the lock.
class PrintingObserver : public VeskStateMachineDelegate {
  public:
    void deviceDetected(bool flag, const std::optional<std::string>& port,
                        const std::optional<std::string>& version) override {
        // A report with a false flag prints nothing; a missing port or version prints as empty
        // text.
        if (flag) show("deviceDetected " + port.value_or("") + " " + version.value_or(""));
    }
    void audioModeInd(int mode) override { show("audioModeInd", mode); }
    void sourceStateInd(int state) override { show("sourceStateInd", state); }
    void leAudioStateInd(int state) override { show("leAudioStateInd", state); }
    void broadcastModeInd(int state) override { show("broadcastModeInd", state); }
    void preferLeaInd(int state) override { show("preferLeaInd", state); }
    void broadcastNameInd(const std::string& name) override { show("broadcastNameInd " + name); }
    void pairedDevicesUpdateInd(const std::vector<std::string>& devices) override {
        std::string line = "pairedDevicesUpdateInd [";
        for (std::size_t i = 0; i < devices.size(); ++i)
            line += (i ? ", " : "") + devices[i];
        show(line + "]");
    }
    void audioCodecInUseInd(int codec, int rssi, int rate) override {
        show("audioCodecInUseInd " + std::to_string(codec) + " " + std::to_string(rssi) + " " +
             std::to_string(rate));
        // The first codec report counts as connected, whatever its values. The flag is never
        // cleared, so a later disconnection does not undo it.
        std::lock_guard guard(lock);
        connected = true;
        changed.notify_all();
    }
    void ledEnabledInd(int enabled) override { show("ledEnabledInd", enabled); }
    void aptxLosslessEnabledInd(int enabled) override { show("aptxLosslessEnabledInd", enabled); }
    void gattClientEnabledInd(int enabled) override { show("gattClientEnabledInd", enabled); }

    bool waitConnected(std::chrono::seconds timeout) {
        std::unique_lock guard(lock);
        // The predicate covers a report that arrived before the wait began, which returns true at
        // once, and ignores spurious wakeups. A timeout gives false.
        return changed.wait_for(guard, timeout, [&] { return connected; });
    }

  private:
    static void show(const std::string& text) { veskLog({"probe: ", text}); }
    static void show(const std::string& name, int value) {
        show(name + " " + std::to_string(value));
    }

    std::mutex lock;
    std::condition_variable changed;
    bool connected = false;
};

// Splits the line into a verb and the rest, then makes the matching call. A blank line does
// nothing, and "clear" without an argument is tested before the indexed form because both share
// the verb.
void runCommand(VeskStateMachine& dongle, const std::string& line) {
    std::istringstream words(line);
    std::string verb, argument;
    words >> verb;
    // Takes the whole remainder, so "bn Living Room" passes "Living Room" with its inner space.
    // With no argument the read fails and the string stays empty.
    std::getline(words >> std::ws, argument);
    // atoi gives 0 for empty or non-numeric text, so a bare "led" acts like "led 0".
    int number = std::atoi(argument.c_str());
    if (verb == "am")
        dongle.setAudioMode(number);
    else if (verb == "lf")
        dongle.setPreferLea(number != 0);
    else if (verb == "pb")
        dongle.setPublicBroadcast(number != 0);
    else if (verb == "hq")
        dongle.setBroadcastHighQuality(number != 0);
    else if (verb == "enc")
        dongle.setBroadcastEncrypt(number != 0);
    else if (verb == "bn")
        dongle.setBroadcastName(argument);
    else if (verb == "be")
        dongle.setBroadcastKey(argument);
    else if (verb == "led")
        dongle.enableLed(number);
    else if (verb == "lossless")
        dongle.enableAptxLossless(number);
    else if (verb == "gatt")
        dongle.enableGattClient(number);
    else if (verb == "pair")
        dongle.setNewPairing();
    else if (verb == "fn")
        dongle.getRecentlyUsedDevices();
    else if (verb == "clear" && argument.empty())
        dongle.clearAllPairedDevices();
    else if (verb == "clear")
        dongle.clearIndexedDevice(number);
    else if (verb == "tc")
        dongle.toggleConnection(number);
    else if (!verb.empty())
        veskLog({"probe: unknown command ", verb});
}

}  // namespace

int main(int argc, char** argv) {
    // Stays empty unless there are exactly two arguments and the first matches; any other command
    // line leads to the interactive loop.
    std::optional<int> untilConnected;
    if (argc == 3 && std::string(argv[1]) == "--until-connected")
        untilConnected = std::atoi(argv[2]);

    // Never destroyed: the link thread runs until the process ends.
    auto* queue = new WorkQueue;
    auto* observer = new PrintingObserver;
    // The state machine gets the observer by reference and the queue through a captured pointer,
    // so both are created before it.
    auto* dongle =
        new VeskStateMachine(*observer, [queue](auto work) { queue->post(std::move(work)); });
    dongle->start();

    if (untilConnected) {
        // Blocks the main thread, so standard input is not read in this mode.
        bool connected = observer->waitConnected(std::chrono::seconds(*untilConnected));
        veskLog(connected ? "probe: connected" : "probe: not connected in time");
        // _Exit runs no destructors or exit handlers and need not flush stdio, so buffered output
        // is written out by hand. The exit status is 0 when connected and 1 on timeout, for
        // scripts to test.
        std::fflush(stdout);
        std::_Exit(connected ? 0 : 1);
    }
    for (std::string line; std::getline(std::cin, line);)
        runCommand(*dongle, line);
    // Keep watching after standard input ends, until interrupted.
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}
