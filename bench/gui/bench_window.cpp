// Timings of the real window, each next to a baseline and a target:
//   - start-up: from launching the program (posix_spawn here) to its first
//     idle event after Show, read from its "... window shown" line; lumvara
//     starts with the emulated dongle plugged in, as users start it;
//   - start-up to the window mapped, seen from outside on the X server (the
//     MapNotify of a top-level window whose _NET_WM_PID is the program's);
//   - peak resident memory (VmHWM) of lumvara once the query chain has
//     filled the window, of the baseline after its first idle event; each
//     read after the same pause for the first repaint;
//   - a dongle report to the widget text: in this process, the real
//     LumvaraApp start-up against the emulator, then source state reports
//     that change dongleStateText, timed from just before the emulator's
//     command to the label's change. The baseline is the toolkit's own share:
//     another thread handing a SetLabel to the GUI thread by CallAfter;
//   - the GUI thread's CPU time over those reports, per report (its own
//     clock, read on it), beside the baseline's hand-offs likewise;
//   - wake-ups per second of all the program's threads once it is up, its
//     start has settled and nothing happens: the baseline sleeps then, so
//     lumvara's are its own.
// "lumvara" is what the desktop starts: the Exec= line of the desktop entry
// the build lays beside this program, its program from this directory. The
// baseline program is bench_minimal_window, beside this one too. Its
// --window-widgets frame, of lumvara's widgets without the program, is timed
// alike and set beside lumvara as well: how much of lumvara's start-up is
// the toolkit's for that window, and how much lumvara's own.
// Both programs get one environment, this program's, with the GL default
// lumvara gives itself (GDK_GL=disable unless set), so that a difference in
// the figures is the programs' own.
// Usage: bench_window [runs]   (default 15; needs an X display, see
// run-window-bench.sh)

#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "app/GuiPoster.hpp"
#include "app/LumvaraApp.hpp"
#include "app/MainFrame.hpp"
#include "bench/gui/BenchFigures.hpp"
#include "bench/gui/DesktopLaunch.hpp"
#include "bench/gui/WindowMapWatch.hpp"
#include "protocol/VeskLog.hpp"
#include "tests/support/TemporaryDirectory.hpp"
#include "tools/emu/DongleEmulator.hpp"

using namespace lumvara;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr double STARTUP_TARGET_MS = 170;
constexpr double RSS_TARGET_MB = 60;
constexpr double REPORT_TARGET_MS = 5;
// Against the baseline, in the same run.
constexpr double FIRST_IDLE_RATIO_TARGET = 1.05;
constexpr double MAPPED_RATIO_TARGET = 1.10;
constexpr double EXTRA_MEMORY_TARGET_MB = 3;
constexpr int REPORTS_PER_RUN = 20;
// A connection no longer waits for the firmware web query; the limit is generous.
constexpr auto CHILD_LIMIT = 30s;
// Lets a window repaint what it has just shown or changed before its peak
// memory is read.
constexpr auto REPAINT_PAUSE = 200ms;
// The first runs of each program also count its wake-ups over a span that
// starts once the work left over from starting has settled: lumvara's GUI
// thread is still busy for most of a second after the chain.
constexpr int IDLE_SAMPLE_RUNS = 3;
constexpr auto IDLE_SETTLE = 2s;
constexpr auto IDLE_SPAN = 2s;

// The peak resident set of a live process, in MB.
double peakResidentMb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    }
    throw std::runtime_error("no VmHWM for pid " + std::to_string(pid));
}

// How often the threads of a live process have gone to sleep so far: each
// sleep ends in a wake-up.
long processWakeups(pid_t pid) {
    long total = 0;
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:")) total += std::stol(line.substr(24));
        }
    }
    if (error) throw std::runtime_error("no tasks for pid " + std::to_string(pid));
    return total;
}

double idleWakeupsPerSecond(pid_t pid) {
    std::this_thread::sleep_for(IDLE_SETTLE);
    const long before = processWakeups(pid);
    std::this_thread::sleep_for(IDLE_SPAN);
    return double(processWakeups(pid) - before) / std::chrono::duration<double>(IDLE_SPAN).count();
}

double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// A program started with its standard input and output on pipes to us and
// its standard error on /dev/null; killed and reaped when dropped.
class Child {
  public:
    Child(const fs::path& program, const std::vector<std::string>& arguments) {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) < 0 || ::pipe2(fromChild, O_CLOEXEC) < 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string path = program.string();
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        launchedAt = Clock::now();
        const int error =
            ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        input = toChild[1];
        output = fromChild[0];
        if (error != 0) throw std::runtime_error("cannot start " + path);
    }
    ~Child() {
        ::close(input);
        ::close(output);
        if (!reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The time the output line `line` was read, waiting for it up to the
    // deadline; nothing at the deadline or the end of the output.
    std::optional<Clock::time_point> waitForLine(const std::string& line,
                                                 Clock::time_point deadline) {
        for (;;) {
            for (const auto& [text, at] : lines) {
                if (text == line) return at;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd ready{output, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char buffer[4096];
            const ssize_t count = ::read(output, buffer, sizeof buffer);
            const auto readAt = Clock::now();
            if (count <= 0) return std::nullopt;
            pending.append(buffer, static_cast<std::size_t>(count));
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                lines.emplace_back(pending.substr(0, end), readAt);
                pending.erase(0, end + 1);
            }
        }
    }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(input, text.data(), text.size()) < 0) throw std::runtime_error("write failed");
    }
    // Waits up to the limit for the child to end by itself, then kills it.
    void finish(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                reaped = true;
                return;
            }
            std::this_thread::sleep_for(5ms);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        reaped = true;
    }

    pid_t pid = -1;
    Clock::time_point launchedAt;

  private:
    int input = -1;
    int output = -1;
    bool reaped = false;
    std::string pending;
    std::vector<std::pair<std::string, Clock::time_point>> lines;
};

struct ProcessFigures {
    std::vector<double> startupMs;
    std::vector<double> mappedMs;
    std::vector<double> peakMb;
    std::vector<double> wakeupsPerSecond;
};

Clock::time_point expectLine(Child& child, const std::string& line) {
    const auto at = child.waitForLine(line, Clock::now() + CHILD_LIMIT);
    if (!at) throw std::runtime_error("no \"" + line + "\" within the time limit");
    return *at;
}

// The start-up figures both programs share, from the line its first idle
// event prints and the X server's map of its window.
void recordStart(Child& child, const std::string& shownLine, WindowMapWatch& maps,
                 ProcessFigures& figures) {
    figures.startupMs.push_back(milliseconds(expectLine(child, shownLine) - child.launchedAt));
    const auto mapped = maps.mappedAt(child.pid, child.launchedAt, Clock::now() + CHILD_LIMIT);
    if (!mapped)
        throw std::runtime_error("no window of pid " + std::to_string(child.pid) +
                                 " mapped within the time limit");
    figures.mappedMs.push_back(milliseconds(*mapped - child.launchedAt));
}

// lumvara with a freshly plugged emulated dongle; ended by SIGTERM, as a
// session ending would.
void runLumvara(const DesktopLaunch& launch, WindowMapWatch& maps, bool sampleIdle,
                ProcessFigures& figures) {
    TemporaryDirectory directory;
    const std::string link = (directory.path / "qnv208").string();
    DongleEmulator emulator(EmulatorOptions{.linkPath = link});
    emulator.start();
    ::setenv("LUMVARA_EXTRA_PORT", link.c_str(), 1);
    Child app(launch.program, launch.arguments);
    recordStart(app, "LumvaraApp: window shown", maps, figures);
    // The chain's end and the GUI thread's list come in either order.
    expectLine(app, "VeskStateMachine: handleMessage AC");
    expectLine(app, "update paired list len 3");
    std::this_thread::sleep_for(REPAINT_PAUSE);
    figures.peakMb.push_back(peakResidentMb(app.pid));
    if (sampleIdle) figures.wakeupsPerSecond.push_back(idleWakeupsPerSecond(app.pid));
    ::kill(app.pid, SIGTERM);
    app.finish(5000ms);
}

void runBaseline(const fs::path& program, const std::vector<std::string>& arguments,
                 WindowMapWatch& maps, bool sampleIdle, ProcessFigures& figures) {
    Child baseline(program, arguments);
    recordStart(baseline, "bench_minimal_window: window shown", maps, figures);
    std::this_thread::sleep_for(REPAINT_PAUSE);
    figures.peakMb.push_back(peakResidentMb(baseline.pid));
    if (sampleIdle) figures.wakeupsPerSecond.push_back(idleWakeupsPerSecond(baseline.pid));
    baseline.send("quit");
    baseline.finish(5000ms);
}

// Times label changes as they happen: GtkLabel emits notify::label inside
// gtk_label_set_text, which wxStaticText::SetLabel calls, so the change is
// seen synchronously on the GUI thread, to the clock's resolution (well
// under a microsecond), without polling; the GUI thread sleeps in its main
// loop between reports as it does in use. The repaint that follows on GTK's
// next frame clock tick is not included.
class LabelWatch {
  public:
    explicit LabelWatch(wxStaticText& text) : label(GTK_WIDGET(text.GetHandle())) {
        if (GTK_IS_LABEL(label))
            handler =
                g_signal_connect(label, "notify::label", G_CALLBACK(&LabelWatch::notified), this);
    }
    ~LabelWatch() {
        if (handler) g_signal_handler_disconnect(label, handler);
    }
    // False where wxStaticText is no GtkLabel: nothing can be seen then.
    bool watching() const { return handler != 0; }
    LabelWatch(const LabelWatch&) = delete;
    LabelWatch& operator=(const LabelWatch&) = delete;

    void expect(const wxString& text) {
        expected = text.utf8_string();
        changedAt.reset();
    }
    std::optional<Clock::time_point> changedAt;

  private:
    static void notified(GtkWidget* widget, GParamSpec*, gpointer self) {
        auto* watch = static_cast<LabelWatch*>(self);
        if (!watch->changedAt && gtk_label_get_text(GTK_LABEL(widget)) == watch->expected)
            watch->changedAt = Clock::now();
    }

    GtkWidget* label;
    gulong handler = 0;
    std::string expected;
};

// Hands SetLabel calls to the GUI thread from a thread of its own, as the
// link thread hands over its indications.
class HandOffThread {
  public:
    explicit HandOffThread(wxStaticText& text) : text(text), thread([this] { run(); }) {}
    ~HandOffThread() {
        {
            std::lock_guard guard(lock);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }
    void post(const wxString& label) {
        {
            std::lock_guard guard(lock);
            next = label;
        }
        wake.notify_one();
    }

  private:
    void run() {
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait(guard, [this] { return stopping || next; });
            if (stopping) return;
            wxString label = *std::exchange(next, std::nullopt);
            wxStaticText* target = &text;
            wxTheApp->CallAfter([target, label] { target->SetLabel(label); });
        }
    }

    wxStaticText& text;
    std::mutex lock;
    std::condition_variable wake;
    std::optional<wxString> next;
    bool stopping = false;
    std::thread thread;
};

struct ReportFigures {
    std::vector<double> appMs;
    std::vector<double> baselineMs;
    double appCpuMsPerReport = NAN;
    double baselineCpuMsPerReport = NAN;
    std::string error;
};

// Runs inside the application's main loop: waits for the chain, times the
// reports, then the baseline hand-offs, then quits through the window.
class ReportProbe : public wxEvtHandler {
  public:
    ReportProbe(DongleEmulator& emulator, int samples, ReportFigures& figures)
        : emulator(emulator), samples(samples), figures(figures), timer(this) {
        Bind(wxEVT_TIMER, &ReportProbe::tick, this);
        phaseStart = Clock::now();
        timer.Start(PAUSE_MS);
    }

  private:
    // A pause between samples, so each report meets a sleeping GUI thread.
    static constexpr int PAUSE_MS = 10;
    static constexpr auto SAMPLE_LIMIT = 2s;

    enum class Phase { Connecting, Reports, Baseline, Done };

    void tick(wxTimerEvent&) {
        MainFrame* frame = gui_poster::liveFrame();
        if (!frame) return;
        if (phase == Phase::Connecting) {
            if (frame->pairedDeviceListbox->GetCount() == 3 &&
                !frame->codecInUseText->GetLabel().empty()) {
                watch = std::make_unique<LabelWatch>(*frame->dongleStateText);
                phase = Phase::Reports;
                if (!watch->watching()) stop(*frame, "wxStaticText is no GtkLabel here");
            } else if (Clock::now() - phaseStart > CHILD_LIMIT) {
                stop(*frame, "the query chain did not end");
            }
            return;
        }
        if (awaiting) {
            if (watch->changedAt) {
                (phase == Phase::Reports ? figures.appMs : figures.baselineMs)
                    .push_back(milliseconds(*watch->changedAt - sentAt));
                awaiting = false;
            } else if (Clock::now() - sentAt > SAMPLE_LIMIT) {
                stop(*frame, "a source state report did not reach the widget");
            }
            return;
        }
        const auto done = (phase == Phase::Reports ? figures.appMs : figures.baselineMs).size();
        // From the first report to the tick after the last one's change: the
        // repaints and the pauses' timer ticks fall inside, as in the
        // baseline's span.
        if (done == 0) cpuAtFirstReport = threadCpuMs();
        if (done == static_cast<std::size_t>(samples)) {
            (phase == Phase::Reports ? figures.appCpuMsPerReport : figures.baselineCpuMsPerReport) =
                (threadCpuMs() - cpuAtFirstReport) / samples;
            nextPhase(*frame);
            return;
        }
        // Audio starting and Audio stopping: neither makes the link re-read
        // the device list, so every report meets a quiet link.
        const bool starting = done % 2 == 0;
        watch->expect(starting ? "Audio starting" : "Audio stopping");
        awaiting = true;
        sentAt = Clock::now();
        if (phase == Phase::Reports) {
            emulator.command(starting ? "st 05" : "st 07");
        } else {
            handOff->post(starting ? "Audio starting" : "Audio stopping");
        }
    }

    void nextPhase(MainFrame& frame) {
        if (phase == Phase::Reports) {
            baselineFrame = new wxFrame(nullptr, wxID_ANY, "baseline");
            baselineText = new wxStaticText(baselineFrame, wxID_ANY, "Connected");
            baselineFrame->Show();
            watch = std::make_unique<LabelWatch>(*baselineText);
            handOff = std::make_unique<HandOffThread>(*baselineText);
            phase = Phase::Baseline;
        } else {
            stop(frame, "");
        }
    }

    void stop(MainFrame& frame, const std::string& error) {
        figures.error = error;
        phase = Phase::Done;
        timer.Stop();
        handOff.reset();
        watch.reset();
        if (baselineFrame) baselineFrame->Destroy();
        frame.quit_window();
    }

    DongleEmulator& emulator;
    const int samples;
    ReportFigures& figures;
    wxTimer timer;
    Phase phase = Phase::Connecting;
    Clock::time_point phaseStart;
    Clock::time_point sentAt;
    double cpuAtFirstReport = 0;
    bool awaiting = false;
    std::unique_ptr<LabelWatch> watch;
    wxFrame* baselineFrame = nullptr;
    wxStaticText* baselineText = nullptr;
    std::unique_ptr<HandOffThread> handOff;
};

ReportFigures measureReports(int samples, int argc, char** argv) {
    TemporaryDirectory directory;
    const std::string link = (directory.path / "qnv208").string();
    DongleEmulator emulator(EmulatorOptions{.linkPath = link});
    emulator.start();
    ::setenv("LUMVARA_EXTRA_PORT", link.c_str(), 1);
    // The link thread logs three lines a report, and goes on logging until
    // the process ends: its lines go where a user's would go without a
    // terminal, rather than into the table, for good.
    FILE* devNull = std::fopen("/dev/null", "w");
    if (!devNull) throw std::runtime_error("cannot open /dev/null");
    setVeskLogSink([devNull](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), devNull);
        std::fputc('\n', devNull);
        std::fflush(devNull);
    });

    ReportFigures figures;
    wxApp::SetInstance(new LumvaraApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        figures.error = "LumvaraApp did not start";
    } else {
        auto probe = std::make_unique<ReportProbe>(emulator, samples, figures);
        wxTheApp->OnRun();
        probe.reset();
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    return figures;
}

// Every target is a limit the figure may reach.
const char* verdict(double value, double target) {
    if (std::isnan(value)) return "not measured";
    return value <= target ? "met" : "MISSED";
}

void printRow(const char* figure, double app, double baseline, const char* unit, double target) {
    std::printf("%-40s %10.2f %10.2f   <= %-5.0f %-3s %s\n", figure, app, baseline, target, unit,
                verdict(app, target));
}

void printRow(const char* figure, double app, double baseline) {
    std::printf("%-40s %10.2f %10.2f\n", figure, app, baseline);
}

// Both programs ran in turn under the same load: their ratio varies less
// from one machine state to the next than either figure. Each start of
// lumvara is also set against the baseline's start right after it, which
// takes out the load changing within the run.
void printRatio(const char* figure, const std::vector<double>& app,
                const std::vector<double>& baseline, double target = NAN) {
    std::vector<double> paired;
    for (std::size_t run = 0; run < app.size() && run < baseline.size(); ++run)
        paired.push_back(app[run] / baseline[run]);
    const double ratio = median(app) / median(baseline);
    std::printf("  %-22s %5.2fx (run by run %.2fx, p90 %.2fx)", figure, ratio, median(paired),
                percentile(paired, 0.9));
    if (std::isnan(target))
        std::printf("\n");
    else
        std::printf("   <= %.2fx  %s\n", target, verdict(ratio, target));
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    if (runs < 1) {
        std::fprintf(stderr, "usage: bench_window [runs]   (runs >= 1, default 15)\n");
        return 2;
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr,
                     "bench_window: needs an X display; see bench/gui/run-window-bench.sh\n");
        return 2;
    }
    // lumvara sets this default for itself as it starts; set here, it
    // reaches the baseline as well, and the in-process run.
    ::setenv("GDK_GL", "disable", 0);
    const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
    const DesktopLaunch launch =
        desktopLaunch(here / "com.tarnwick.Lumvara.desktop", here, "lumvara");
    const std::string loadBefore = loadAverage();
    try {
        ProcessFigures lumvara, baseline, windowWidgets;
        {
            WindowMapWatch maps;
            for (int run = 0; run < runs; ++run) {
                const bool sampleIdle = run < IDLE_SAMPLE_RUNS;
                runLumvara(launch, maps, sampleIdle, lumvara);
                runBaseline(here / "bench_minimal_window", {}, maps, sampleIdle, baseline);
                runBaseline(here / "bench_minimal_window", {"--window-widgets"}, maps, false,
                            windowWidgets);
            }
        }
        const int samples = runs * REPORTS_PER_RUN;
        const ReportFigures reports = measureReports(samples, argc, argv);
        if (!reports.error.empty()) throw std::runtime_error(reports.error);

        // GDK_GL decides most of the start-up and the memory here, and the
        // load and a session bus change it, so they are part of every result.
        const char* gl = std::getenv("GDK_GL");
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        std::printf(
            "bench_window: %d runs, %d reports; medians unless marked; DISPLAY=%s GDK_GL=%s\n",
            runs, samples, std::getenv("DISPLAY"), gl ? gl : "(unset)");
        std::string command = launch.program.string();
        for (const std::string& argument : launch.arguments)
            command += " " + argument;
        std::printf("lumvara: %s (%s)\n", command.c_str(), launch.origin.c_str());
        std::printf("session bus: %s\n", bus ? bus : "none");
        std::printf("load average: %s at the start, %s at the end\n", loadBefore.c_str(),
                    loadAverage().c_str());
        std::printf("%-40s %10s %10s   %-12s\n", "figure", "lumvara", "baseline", "target");
        printRow("start-up to first idle (ms)", median(lumvara.startupMs),
                 median(baseline.startupMs), "ms", STARTUP_TARGET_MS);
        printRow("start-up to window mapped (ms)", median(lumvara.mappedMs),
                 median(baseline.mappedMs));
        printRow("peak resident memory (MB)", median(lumvara.peakMb), median(baseline.peakMb), "MB",
                 RSS_TARGET_MB);
        printRow("dongle report to widget (ms)", median(reports.appMs), median(reports.baselineMs),
                 "ms", REPORT_TARGET_MS);
        printRow("dongle report to widget, p90 (ms)", percentile(reports.appMs, 0.9),
                 percentile(reports.baselineMs, 0.9));
        printRow("GUI-thread CPU per report (ms)", reports.appCpuMsPerReport,
                 reports.baselineCpuMsPerReport);
        printRow("wake-ups per second, idle, all threads", median(lumvara.wakeupsPerSecond),
                 median(baseline.wakeupsPerSecond));
        std::printf("start-up range (ms): lumvara %.1f..%.1f, baseline %.1f..%.1f\n",
                    percentile(lumvara.startupMs, 0), percentile(lumvara.startupMs, 1),
                    percentile(baseline.startupMs, 0), percentile(baseline.startupMs, 1));
        std::printf("lumvara against baseline, this run:\n");
        printRatio("start-up to first idle", lumvara.startupMs, baseline.startupMs,
                   FIRST_IDLE_RATIO_TARGET);
        printRatio("start-up to mapped", lumvara.mappedMs, baseline.mappedMs, MAPPED_RATIO_TARGET);
        const double extraMb = median(lumvara.peakMb) - median(baseline.peakMb);
        std::printf("  %-22s %+5.1f MB                            <= %+.1f MB %s\n", "peak memory",
                    extraMb, EXTRA_MEMORY_TARGET_MB, verdict(extraMb, EXTRA_MEMORY_TARGET_MB));
        std::printf(
            "a frame of lumvara's widgets alone (--window-widgets): first idle %.2f ms, "
            "mapped %.2f ms, peak %.2f MB\n",
            median(windowWidgets.startupMs), median(windowWidgets.mappedMs),
            median(windowWidgets.peakMb));
        printRatio("that frame, first idle", windowWidgets.startupMs, baseline.startupMs);
        printRatio("that frame, mapped", windowWidgets.mappedMs, baseline.mappedMs);
        printRatio("lumvara against it", lumvara.startupMs, windowWidgets.startupMs);
        printRatio("lumvara, mapped", lumvara.mappedMs, windowWidgets.mappedMs);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_window: %s\n", error.what());
        return 1;
    }
    // As lumvara ends: no exit-time clean-up while the link thread still runs.
    std::fflush(nullptr);
    std::_Exit(0);
}
