// Timings of the link over a real pseudo-terminal against the dongle
// emulator, each taken with the read loop waiting on the port and, for
// comparison, with a fixed 10 ms pause after every line:
//   - the query chain, from the port opening to CONNECTED, with 8 devices;
//   - a command's round trip, from the call to its OK being settled;
//   - a burst of 2000 spontaneous lines;
//   - the link thread's wake-ups per second while connected and silent.
// The link opens the emulator's link, a symlink in a directory of this run's
// own, so that across an unplug it never opens a pty that another program
// got meanwhile. A wait that runs out ends the run with an error rather than
// a figure.
// Usage: bench_link [rounds]   (default 15)

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchStats.hpp"
#include "link/VeskInterface.hpp"
#include "link/VeskStateMachine.hpp"
#include "protocol/VeskLog.hpp"
#include "protocol/VeskMsgOk.hpp"
#include "tests/support/TemporaryDirectory.hpp"
#include "tools/emu/DongleEmulator.hpp"

using namespace lumvara;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Sits between the link and the state machine to take the times the state
// machine cannot see: the port opening and each OK being settled.
class TimingTap : public VeskInterfaceDelegate, public VeskStateMachineDelegate {
  public:
    void interfaceState(bool enabled, const std::optional<std::string>& port) override {
        if (enabled) {
            std::lock_guard guard(lock);
            openedAt = Clock::now();
            openedPort = port.value_or("");
        }
        target->interfaceState(enabled, port);
    }
    void handleMessage(const VeskMessage& message) override {
        linkThreadId = static_cast<long>(::syscall(SYS_gettid));
        target->handleMessage(message);
        if (message.is<VeskMsgOk>()) mark(okAt);
    }
    // Indications run inline on the link thread (the poster runs them at once);
    // the codec report is the last answer of the query chain.
    void audioCodecInUseInd(int, int, int) override {
        mark(connectedAt);
        std::lock_guard guard(lock);
        ++connections;
    }
    void deviceDetected(bool flag, const std::optional<std::string>&,
                        const std::optional<std::string>&) override {
        if (flag) return;
        std::lock_guard guard(lock);
        ++resets;
        changed.notify_all();
    }
    void leAudioStateInd(int) override {
        std::lock_guard guard(lock);
        ++leAudioReports;
        changed.notify_all();
    }

    void mark(Clock::time_point& when) {
        std::lock_guard guard(lock);
        when = Clock::now();
        changed.notify_all();
    }
    template <class Condition>
    void waitFor(Condition condition, const char* what, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock guard(lock);
        if (!changed.wait_for(guard, timeout, condition))
            throw std::runtime_error(std::string("no ") + what + " within " +
                                     std::to_string(timeout.count()) + " ms");
    }

    VeskInterfaceDelegate* target = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    Clock::time_point openedAt, connectedAt, okAt;
    std::string openedPort;
    int leAudioReports = 0;
    int connections = 0;
    int resets = 0;
    std::atomic<long> linkThreadId{0};
};

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct Figures {
    double chainMs = 0, roundTripMs = 0, burstMs = 0, idleWakeupsPerSecond = 0;
};

Figures measure(VeskReadPacing pacing, int rounds) {
    // First, so that it goes last: the emulator's thread changes the link
    // inside it until the emulator is gone.
    TemporaryDirectory scratch;
    EmulatorOptions options;
    options.deviceCount = 8;
    options.linkPath = (scratch.path / "qnv208").string();
    DongleEmulator emulator(options);
    emulator.start();

    TimingTap tap;
    VeskLinkTiming timing;
    timing.pacing = pacing;
    timing.discoveryPause = 50ms;  // outside every measured span; only shortens the run
    auto makeLink = [&](VeskInterfaceDelegate& stateMachine) {
        tap.target = &stateMachine;
        return std::make_unique<VeskInterface>(tap, makeSystemSerialFacility(emulator.portPath()),
                                               timing);
    };
    VeskStateMachine stateMachine(
        tap, [](std::function<void()> work) { work(); }, makeLink);
    std::jthread linkThread([&](std::stop_token stop) { stateMachine.run(stop); });

    Figures figures;
    std::vector<double> chains, roundTrips;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0) {
            int resets = tap.resets;
            emulator.command("unplug");
            tap.waitFor([&] { return tap.resets > resets; }, "reset after the unplug");
            emulator.command("replug");
        }
        tap.waitFor([&] { return tap.connections == round + 1; }, "CONNECTED");
        // A real dongle plugged in here would be listed too.
        if (tap.openedPort != *options.linkPath)
            throw std::runtime_error("the link opened " + tap.openedPort + ", not the emulator");
        chains.push_back(milliseconds(tap.connectedAt - tap.openedAt));
        std::this_thread::sleep_for(20ms);

        for (int mode : {1, 0}) {
            auto calledAt = Clock::now();
            stateMachine.setAudioMode(mode);
            tap.waitFor([&] { return tap.okAt > calledAt; }, "OK to the audio mode");
            roundTrips.push_back(milliseconds(tap.okAt - calledAt));
        }
    }
    figures.chainMs = median(chains);
    figures.roundTripMs = median(roundTrips);

    auto burstStart = Clock::now();
    emulator.command("flood 2000");
    tap.waitFor([&] { return tap.leAudioReports >= 2000; }, "end of the burst", 60s);
    figures.burstMs = milliseconds(Clock::now() - burstStart);

    constexpr auto IDLE = 5s;
    long before = voluntarySwitches(tap.linkThreadId);
    std::this_thread::sleep_for(IDLE);
    long after = voluntarySwitches(tap.linkThreadId);
    figures.idleWakeupsPerSecond = double(after - before) / std::chrono::seconds(IDLE).count();

    linkThread.request_stop();
    emulator.command("unplug");
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    setVeskLogSink([](std::string_view) {});
    Figures waiting, fixed;
    try {
        waiting = measure(VeskReadPacing::WaitOnPort, rounds);
        fixed = measure(VeskReadPacing::FixedPause, rounds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_link: %s\n", error.what());
        return 1;
    }

    std::printf("%-52s %14s %14s\n", "", "wait on port", "fixed 10 ms");
    std::printf("%-52s %11.2f ms %11.2f ms\n", "query chain, port open to CONNECTED (median)",
                waiting.chainMs, fixed.chainMs);
    std::printf("%-52s %11.3f ms %11.3f ms\n", "command round trip, call to OK settled (median)",
                waiting.roundTripMs, fixed.roundTripMs);
    std::printf("%-52s %11.1f ms %11.1f ms\n", "burst of 2000 spontaneous lines worked off",
                waiting.burstMs, fixed.burstMs);
    std::printf("%-52s %14.1f %14.1f\n", "link thread wake-ups per second, idle and connected",
                waiting.idleWakeupsPerSecond, fixed.idleWakeupsPerSecond);
    std::printf("(%d rounds each)\n", rounds);
}
