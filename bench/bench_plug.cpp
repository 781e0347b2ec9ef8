// Plug to ready: from the dongle's port appearing to CONNECTED, against the
// dongle emulator, with the link as it was (the once-a-second scan alone)
// and with the device monitor, whose event is injected the moment the port
// is there: as root, a real udev event through the real udev monitor; else
// through the signalled monitor. Also the link thread's wake-ups per second
// while no dongle is plugged in, which the monitor must not raise. A wait
// that runs out ends the run with an error rather than a figure.
// Usage: bench_plug [rounds]   (default 20)

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchStats.hpp"
#include "link/DeviceMonitorUdev.hpp"
#include "link/VeskInterface.hpp"
#include "link/VeskStateMachine.hpp"
#include "protocol/VeskLog.hpp"
#include "tests/support/TemporaryDirectory.hpp"
#include "tests/support/UdevEvent.hpp"
#include "tools/emu/DongleEmulator.hpp"

using namespace lumvara;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The state machine's reports, run inline on the link thread.
class Tap : public VeskStateMachineDelegate {
  public:
    // The codec report is the last answer of the query chain.
    void audioCodecInUseInd(int, int, int) override {
        std::lock_guard guard(lock);
        connectedAt = Clock::now();
        ++connections;
        changed.notify_all();
    }
    void deviceDetected(bool flag, const std::optional<std::string>&,
                        const std::optional<std::string>&) override {
        std::lock_guard guard(lock);
        linkThreadId = static_cast<long>(::syscall(SYS_gettid));
        if (!flag) ++resets;
        changed.notify_all();
    }
    template <class Condition>
    void waitFor(Condition condition, const char* what, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock guard(lock);
        if (!changed.wait_for(guard, timeout, condition))
            throw std::runtime_error(std::string("no ") + what + " within " +
                                     std::to_string(timeout.count()) + " ms");
    }

    std::mutex lock;
    std::condition_variable changed;
    Clock::time_point connectedAt;
    int connections = 0;
    int resets = 0;
    long linkThreadId = 0;
};

enum class Wake { ScanAlone, SignalledMonitor, UdevMonitor };

struct Figures {
    double plugToReadyMs = 0, worstMs = 0, idleWakeupsPerSecond = 0;
};

Figures measure(Wake wake, int rounds) {
    // First, so that it goes last: the emulator's thread changes the link
    // inside it until the emulator is gone.
    TemporaryDirectory scratch;
    const std::filesystem::path link = scratch.path / "qnv208";
    EmulatorOptions options;
    options.linkPath = link.string();
    DongleEmulator emulator(options);
    emulator.start();

    Tap tap;
    SignalledDeviceMonitor* signalled = nullptr;
    auto makeLink = [&](VeskInterfaceDelegate& stateMachine) {
        std::unique_ptr<DeviceMonitor> monitor;
        if (wake == Wake::UdevMonitor) monitor = std::make_unique<UdevDeviceMonitor>();
        if (wake == Wake::SignalledMonitor) {
            auto owned = std::make_unique<SignalledDeviceMonitor>();
            signalled = owned.get();
            monitor = std::move(owned);
        }
        return std::make_unique<VeskInterface>(stateMachine, makeSystemSerialFacility(link),
                                               VeskLinkTiming{}, std::move(monitor));
    };
    VeskStateMachine stateMachine(
        tap, [](std::function<void()> work) { work(); }, makeLink);
    std::jthread linkThread([&](std::stop_token stop) { stateMachine.run(stop); });
    tap.waitFor([&] { return tap.connections == 1; }, "first CONNECTED");

    // The plug comes at any moment of the scan's second.
    std::mt19937 random(208);
    std::uniform_int_distribution<int> phaseMs(0, 999);
    std::vector<double> plugToReady;
    for (int round = 0; round < rounds; ++round) {
        const int resets = tap.resets;
        emulator.command("unplug");
        tap.waitFor([&] { return tap.resets > resets; }, "reset after the unplug");
        if (wake == Wake::UdevMonitor) test::sendUdevTtyEvent("remove", "ttyLUMVARABENCH");
        if (wake == Wake::SignalledMonitor) signalled->notifyChange();
        std::this_thread::sleep_for(std::chrono::milliseconds(phaseMs(random)));

        const int connections = tap.connections;
        emulator.command("replug");
        const Clock::time_point plugDeadline = Clock::now() + 10s;
        while (!emulator.isPluggedIn()) {
            if (Clock::now() > plugDeadline) throw std::runtime_error("the replug did not happen");
            std::this_thread::yield();
        }
        const Clock::time_point appeared = Clock::now();
        if (wake == Wake::UdevMonitor) test::sendUdevTtyEvent("add", "ttyLUMVARABENCH");
        if (wake == Wake::SignalledMonitor) signalled->notifyChange();
        tap.waitFor([&] { return tap.connections > connections; }, "CONNECTED after the plug");
        plugToReady.push_back(
            std::chrono::duration<double, std::milli>(tap.connectedAt - appeared).count());
    }

    Figures figures;
    figures.plugToReadyMs = median(plugToReady);
    figures.worstMs = *std::max_element(plugToReady.begin(), plugToReady.end());

    // Nothing plugged in, nothing happening.
    const int resets = tap.resets;
    emulator.command("unplug");
    tap.waitFor([&] { return tap.resets > resets; }, "reset after the last unplug");
    constexpr auto IDLE = 5s;
    const long before = voluntarySwitches(tap.linkThreadId);
    std::this_thread::sleep_for(IDLE);
    const long after = voluntarySwitches(tap.linkThreadId);
    figures.idleWakeupsPerSecond = double(after - before) / std::chrono::seconds(IDLE).count();
    linkThread.request_stop();
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    setVeskLogSink([](std::string_view) {});
    const bool udevEvents = test::sendUdevTtyEvent("change", "ttyLUMVARABENCH");
    const Wake monitored = udevEvents ? Wake::UdevMonitor : Wake::SignalledMonitor;
    Figures before, after;
    try {
        before = measure(Wake::ScanAlone, rounds);
        after = measure(monitored, rounds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_plug: %s\n", error.what());
        return 1;
    }

    std::printf("%-48s %14s %14s\n", "", "scan alone", "with monitor");
    std::printf("%-48s %11.1f ms %11.1f ms\n", "port appears to CONNECTED (median)",
                before.plugToReadyMs, after.plugToReadyMs);
    std::printf("%-48s %11.1f ms %11.1f ms\n", "port appears to CONNECTED (worst)", before.worstMs,
                after.worstMs);
    std::printf("%-48s %14.1f %14.1f\n", "link thread wake-ups per second, no dongle",
                before.idleWakeupsPerSecond, after.idleWakeupsPerSecond);
    std::printf("(%d rounds each; the monitor's event %s)\n", rounds,
                udevEvents ? "a real udev event, through udev's monitor"
                           : "injected into the signalled monitor (sending udev's needs root)");
}
