// Timings of the real window, each next to a baseline and a target:
//   - start-up: from launching the program (posix_spawn here) to its first
//     idle event after Show, read from its "... window shown" line; lumvara
//     starts with the emulated dongle plugged in, as users start it;
//   - peak resident memory (VmHWM) of lumvara once the query chain has
//     filled the window, of the baseline after its first idle event; each
//     read after the same pause for the first repaint;
//   - a dongle report to the widget text: in this process, the real
//     LumvaraApp start-up against the emulator, then source state reports
//     that change dongleStateText, timed from just before the emulator's
//     command to the label's change. The baseline is the toolkit's own share:
//     another thread handing a SetLabel to the GUI thread by CallAfter.
// The baseline program is bench_minimal_window, beside this one, as lumvara.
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
constexpr int REPORTS_PER_RUN = 20;
// A connection no longer waits for the firmware web query; the limit is generous.
constexpr auto CHILD_LIMIT = 30s;
// Lets a window repaint what it has just shown or changed before its peak
// memory is read.
constexpr auto REPAINT_PAUSE = 200ms;

// The peak resident set of a live process, in MB.
double peakResidentMb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    }
    throw std::runtime_error("no VmHWM for pid " + std::to_string(pid));
}

// A program started with its standard input and output on pipes to us and
// its standard error on /dev/null; killed and reaped when dropped.
class Child {
  public:
    explicit Child(const fs::path& program) {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) < 0 || ::pipe2(fromChild, O_CLOEXEC) < 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string path = program.string();
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        launchedAt = Clock::now();
        const int error = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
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
    std::vector<double> peakMb;
};

Clock::time_point expectLine(Child& child, const std::string& line) {
    const auto at = child.waitForLine(line, Clock::now() + CHILD_LIMIT);
    if (!at) throw std::runtime_error("no \"" + line + "\" within the time limit");
    return *at;
}

// lumvara with a freshly plugged emulated dongle; ended by SIGTERM, as a
// session ending would.
void runLumvara(const fs::path& program, ProcessFigures& figures) {
    TemporaryDirectory directory;
    const std::string link = (directory.path / "qnv208").string();
    DongleEmulator emulator(EmulatorOptions{.linkPath = link});
    emulator.start();
    ::setenv("LUMVARA_EXTRA_PORT", link.c_str(), 1);
    Child app(program);
    figures.startupMs.push_back(
        milliseconds(expectLine(app, "LumvaraApp: window shown") - app.launchedAt));
    // The chain's end and the GUI thread's list come in either order.
    expectLine(app, "VeskStateMachine: handleMessage AC");
    expectLine(app, "update paired list len 3");
    std::this_thread::sleep_for(REPAINT_PAUSE);
    figures.peakMb.push_back(peakResidentMb(app.pid));
    ::kill(app.pid, SIGTERM);
    app.finish(5000ms);
}

void runBaseline(const fs::path& program, ProcessFigures& figures) {
    Child baseline(program);
    figures.startupMs.push_back(milliseconds(
        expectLine(baseline, "bench_minimal_window: window shown") - baseline.launchedAt));
    std::this_thread::sleep_for(REPAINT_PAUSE);
    figures.peakMb.push_back(peakResidentMb(baseline.pid));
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
        if (done == static_cast<std::size_t>(samples)) {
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

const char* verdict(double value, double target) {
    if (std::isnan(value)) return "not measured";
    return value < target ? "met" : "MISSED";
}

void printRow(const char* figure, double app, double baseline, const char* unit, double target) {
    std::printf("%-34s %10.2f %10.2f   < %-5.0f %-4s %s\n", figure, app, baseline, target, unit,
                verdict(app, target));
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
    try {
        ProcessFigures lumvara, baseline;
        for (int run = 0; run < runs; ++run) {
            runLumvara(here / "lumvara", lumvara);
            runBaseline(here / "bench_minimal_window", baseline);
        }
        const int samples = runs * REPORTS_PER_RUN;
        const ReportFigures reports = measureReports(samples, argc, argv);
        if (!reports.error.empty()) throw std::runtime_error(reports.error);

        // GDK_GL decides most of the start-up and the memory here, so it is
        // part of every result.
        const char* gl = std::getenv("GDK_GL");
        std::printf(
            "bench_window: %d runs, %d reports; medians unless marked; DISPLAY=%s GDK_GL=%s\n",
            runs, samples, std::getenv("DISPLAY"), gl ? gl : "(unset)");
        std::printf("%-34s %10s %10s   %-12s\n", "figure", "lumvara", "baseline", "target");
        printRow("start-up to first idle (ms)", median(lumvara.startupMs),
                 median(baseline.startupMs), "ms", STARTUP_TARGET_MS);
        printRow("peak resident memory (MB)", median(lumvara.peakMb), median(baseline.peakMb), "MB",
                 RSS_TARGET_MB);
        printRow("dongle report to widget (ms)", median(reports.appMs), median(reports.baselineMs),
                 "ms", REPORT_TARGET_MS);
        std::printf("%-34s %10.2f %10.2f\n", "dongle report to widget, p90 (ms)",
                    percentile(reports.appMs, 0.9), percentile(reports.baselineMs, 0.9));
        std::printf("start-up range (ms): lumvara %.1f..%.1f, baseline %.1f..%.1f\n",
                    percentile(lumvara.startupMs, 0), percentile(lumvara.startupMs, 1),
                    percentile(baseline.startupMs, 0), percentile(baseline.startupMs, 1));
        // Both programs ran in turn under the same load: their ratio and
        // difference vary less from one machine state to the next than either.
        // Each start of lumvara is also set against the baseline's start right
        // after it, which takes out the load changing within the run.
        std::vector<double> pairedRatios;
        for (std::size_t run = 0; run < lumvara.startupMs.size(); ++run)
            pairedRatios.push_back(lumvara.startupMs[run] / baseline.startupMs[run]);
        std::printf(
            "lumvara against baseline: start-up %.2fx (run by run: %.2fx, p90 %.2fx), "
            "peak memory %+.1f MB\n",
            median(lumvara.startupMs) / median(baseline.startupMs), median(pairedRatios),
            percentile(pairedRatios, 0.9), median(lumvara.peakMb) - median(baseline.peakMb));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_window: %s\n", error.what());
        return 1;
    }
    // As lumvara ends: no exit-time clean-up while the link thread still runs.
    std::fflush(nullptr);
    std::_Exit(0);
}
