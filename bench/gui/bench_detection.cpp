// Timings of a dongle being found while the vendor's web service accepts the
// connection and never answers, each next to its target:
//   - from the port opened ("monitor_port: try open") to the end of the query
//     chain ("VeskStateMachine: handleMessage AC"), over repeated
//     unplug/replug cycles of the emulated dongle;
//   - from the port opened to the audio mode radio buttons being enabled;
//   - how long a click on a switch holds the GUI thread while the dongle
//     stops reading (the emulator's "stall on"), over enough clicks to fill
//     the port's buffer.
// LumvaraApp runs in this process, as users run it, with the vendor address
// the build was configured with: it must be https://127.0.0.1:<port>, where
// this program listens and never answers. scripts/bench-detection.sh makes
// such a build.
// Usage: bench_detection [runs]   (default 15; needs an X display)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/radiobut.h>
#include <wx/timer.h>

#include "app/LumvaraApp.hpp"
#include "app/MainFrame.hpp"
#include "bench/gui/BenchFigures.hpp"
#include "protocol/VeskLog.hpp"
#include "tests/support/TemporaryDirectory.hpp"
#include "tools/emu/DongleEmulator.hpp"
#include "updates/VendorService.hpp"

using namespace lumvara;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double CONNECTED_TARGET_MS = 10;
constexpr double CONTROLS_TARGET_MS = 100;
constexpr double CLICK_TARGET_MS = 5;
constexpr int CLICKS = 4000;
// The landed window waited for the web query's 10 s time-out on every connection.
constexpr auto CYCLE_LIMIT = 30s;
constexpr auto CLICK_PHASE_LIMIT = 20s;

// The port of an "https://127.0.0.1:<port>" address, or nothing.
std::optional<int> loopbackPort(const std::string& url) {
    const std::string prefix = "https://127.0.0.1:";
    if (!url.starts_with(prefix)) return std::nullopt;
    const int port = std::atoi(url.c_str() + prefix.size());
    return port > 0 && port < 65536 ? std::optional(port) : std::nullopt;
}

// Accepts every connection and holds it without a byte: a server that has
// taken the request and never answers.
class SilentServer {
  public:
    explicit SilentServer(int port) : listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
            ::listen(listener, 64) < 0)
            throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
        thread = std::thread([this] { run(); });
    }
    ~SilentServer() {
        stopping = true;
        thread.join();
        for (int connection : connections)
            ::close(connection);
        ::close(listener);
    }
    int accepted() const { return acceptedCount; }

  private:
    void run() {
        while (!stopping) {
            pollfd ready{listener, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                connections.push_back(connection);
                ++acceptedCount;
            }
        }
    }

    const int listener;
    std::atomic<bool> stopping = false;
    std::atomic<int> acceptedCount = 0;
    std::vector<int> connections;
    std::thread thread;
};

// The time of each diagnostic line of interest, as the link thread logs it.
class LogClock {
  public:
    LogClock() {
        setVeskLogSink([this](std::string_view line) {
            if (line.starts_with("monitor_port: try open")) note(opened);
            if (line == "VeskStateMachine: handleMessage AC") note(connected);
            // "write failed: ...", or "write timed out" where a write waited.
            if (line.starts_with("write ")) ++failedWrites;
        });
    }
    ~LogClock() { setVeskLogSink(nullptr); }
    std::optional<Clock::time_point> lastOpened() {
        std::lock_guard guard(lock);
        return opened;
    }
    std::optional<Clock::time_point> lastConnected() {
        std::lock_guard guard(lock);
        return connected;
    }
    int writesFailed() const { return failedWrites; }
    void forget() {
        std::lock_guard guard(lock);
        opened.reset();
        connected.reset();
    }

  private:
    void note(std::optional<Clock::time_point>& at) {
        std::lock_guard guard(lock);
        at = Clock::now();
    }
    std::mutex lock;
    std::optional<Clock::time_point> opened;
    std::optional<Clock::time_point> connected;
    std::atomic<int> failedWrites = 0;
};

struct Figures {
    std::vector<double> connectedMs;
    std::vector<double> controlsMs;
    std::vector<double> clickMs;
    int failedWrites = 0;
    std::string error;
};

MainFrame* mainFrame() {
    return dynamic_cast<MainFrame*>(wxTheApp->GetTopWindow());
}

// Runs inside the application's main loop, looking at the window every
// millisecond: plugs the dongle in and out, then clicks while it stalls.
class DetectionProbe : public wxEvtHandler {
  public:
    DetectionProbe(DongleEmulator& emulator, LogClock& log, int runs, Figures& figures)
        : emulator(emulator), log(log), runs(runs), figures(figures), timer(this) {
        Bind(wxEVT_TIMER, &DetectionProbe::tick, this);
        phaseStart = Clock::now();
        timer.Start(1);
    }

  private:
    enum class Phase { Connecting, Unplugged, Clicking, Done };

    void tick(wxTimerEvent&) {
        MainFrame* frame = mainFrame();
        if (!frame || phase == Phase::Done) return;
        if (phase == Phase::Connecting) {
            connecting(*frame);
        } else if (phase == Phase::Unplugged) {
            if (!frame->audioModeGamingRadioButton->IsEnabled()) {
                log.forget();
                emulator.command("replug");
                start(Phase::Connecting);
            }
        } else if (phase == Phase::Clicking) {
            clicking(*frame);
        }
        if (phase != Phase::Done && Clock::now() - phaseStart > CYCLE_LIMIT + CLICK_PHASE_LIMIT)
            stop(*frame, "a phase did not end");
    }

    void connecting(MainFrame& frame) {
        const auto opened = log.lastOpened();
        if (!opened) return;
        if (!controlsAt && frame.audioModeGamingRadioButton->IsEnabled()) controlsAt = Clock::now();
        const auto connected = log.lastConnected();
        if (!controlsAt || !connected) return;
        figures.controlsMs.push_back(milliseconds(*controlsAt - *opened));
        figures.connectedMs.push_back(milliseconds(*connected - *opened));
        controlsAt.reset();
        if (static_cast<int>(figures.connectedMs.size()) < runs) {
            emulator.command("unplug");
            start(Phase::Unplugged);
        } else {
            emulator.command("stall on");
            (void)emulator.waitUntilIdle(5000ms);
            start(Phase::Clicking);
        }
    }

    // A few clicks per tick, so that the main loop turns between them as
    // between a user's clicks.
    void clicking(MainFrame& frame) {
        for (int i = 0; i < 5 && clicks < CLICKS; ++i, ++clicks) {
            const auto before = Clock::now();
            frame.led->click();
            figures.clickMs.push_back(milliseconds(Clock::now() - before));
        }
        if (clicks == CLICKS || Clock::now() - phaseStart > CLICK_PHASE_LIMIT) {
            emulator.command("stall off");
            stop(frame, "");
        }
    }

    void start(Phase next) {
        phase = next;
        phaseStart = Clock::now();
    }

    void stop(MainFrame& frame, const std::string& error) {
        figures.error = error;
        phase = Phase::Done;
        timer.Stop();
        frame.quit_window();
    }

    DongleEmulator& emulator;
    LogClock& log;
    const int runs;
    Figures& figures;
    wxTimer timer;
    Phase phase = Phase::Connecting;
    Clock::time_point phaseStart;
    std::optional<Clock::time_point> controlsAt;
    int clicks = 0;
};

Figures measure(int runs, int argc, char** argv) {
    TemporaryDirectory directory;
    const std::string link = (directory.path / "qnv208").string();
    DongleEmulator emulator(EmulatorOptions{.linkPath = link});
    LogClock log;
    emulator.start();
    ::setenv("LUMVARA_EXTRA_PORT", link.c_str(), 1);

    Figures figures;
    wxApp::SetInstance(new LumvaraApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        figures.error = "LumvaraApp did not start";
    } else {
        auto probe = std::make_unique<DetectionProbe>(emulator, log, runs, figures);
        wxTheApp->OnRun();
        probe.reset();
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    figures.failedWrites = log.writesFailed();
    return figures;
}

// The median or, with `byWorst`, the largest sample is held against the target.
void printRow(const char* what, const std::vector<double>& values, double target, bool byWorst) {
    const double middle = median(values);
    const double worst = values.empty() ? NAN : *std::max_element(values.begin(), values.end());
    const double judged = byWorst ? worst : middle;
    std::printf("%-42s %9.2f %9.2f %9.2f %8.0f  %s by the %s (n=%zu)\n", what, middle,
                percentile(values, 0.9), worst, target, judged < target ? "met" : "missed",
                byWorst ? "max" : "median", values.size());
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::string vendorUrl = VendorEndpoints::configured().baseUrl;
    const std::optional<int> port = loopbackPort(vendorUrl);
    if (!port) {
        std::fprintf(stderr,
                     "bench_detection: the vendor address is %s; configure the build with "
                     "-DLUMVARA_VENDOR_BASE_URL=https://127.0.0.1:<port> "
                     "(scripts/bench-detection.sh does)\n",
                     vendorUrl.c_str());
        return 2;
    }
    SilentServer server(*port);
    int programArgc = 1;
    Figures figures = measure(runs, programArgc, argv);
    std::printf("vendor %s, never answering (%d connections accepted)\n", vendorUrl.c_str(),
                server.accepted());
    std::printf("writes that failed while the dongle did not read: %d\n", figures.failedWrites);
    std::printf("%-42s %9s %9s %9s %8s\n", "ms", "median", "p90", "max", "target");
    printRow("port opened to CONNECTED", figures.connectedMs, CONNECTED_TARGET_MS, false);
    printRow("port opened to audio mode buttons enabled", figures.controlsMs, CONTROLS_TARGET_MS,
             true);
    printRow("click while the dongle does not read", figures.clickMs, CLICK_TARGET_MS, true);
    if (!figures.error.empty()) {
        std::printf("bench_detection: %s\n", figures.error.c_str());
        return 1;
    }
    return 0;
}
