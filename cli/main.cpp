// The `lumvara` program: with no command it becomes the window's program;
// with one it is the command line, which asks the running window over the
// session bus, or else talks to the dongle itself. It never loads the toolkit.

#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "autostart/Autostart.hpp"
#ifdef LUMVARA_SESSION_BUS
#include "cli/CliBus.hpp"
#endif
#include "cli/CliCommand.hpp"
#include "cli/CliStandalone.hpp"
#include "cli/ExecutablePath.hpp"
#include "link/ScanLog.hpp"
#include "protocol/VeskLog.hpp"

using namespace lumvara;

namespace {

// The window's program beside this one (the resolved executable, so that a
// symlink on PATH finds it too).
std::string windowProgram() {
    return executablePath().value_or("lumvara").replace_filename("lumvara-window");
}

int runWindow(char** argv) {
    const std::string program = windowProgram();
    argv[0] = const_cast<char*>(program.c_str());
    execv(program.c_str(), argv);
    std::fprintf(stderr, "lumvara: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 1;
}

// The terminal's settings from before the prompt, for a signal handler to
// put back: written before the handlers are installed, read-only after.
termios terminalBefore{};

// The signals that end a process at a terminal by default. Stopping (Ctrl-Z)
// leaves it to the shell, which restores the terminal for its own prompt.
constexpr std::array<int, 4> ENDING_SIGNALS{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Async-signal-safe: tcsetattr and raise only. SA_RESETHAND has put the
// default action back, so the signal raised again, delivered once this
// returns, ends the process as it would have.
extern "C" void restoreTerminalAndEnd(int signal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &terminalBefore);
    raise(signal);
}

// Echo off for its lifetime. The destructor gives the terminal back on every
// way out of the prompt but the signals, which the handlers cover meanwhile.
class EchoOff {
  public:
    explicit EchoOff(const termios& before) {
        terminalBefore = before;
        struct sigaction restoring {};
        restoring.sa_handler = restoreTerminalAndEnd;
        restoring.sa_flags = SA_RESETHAND;
        sigemptyset(&restoring.sa_mask);
        for (int signal : ENDING_SIGNALS)
            sigaddset(&restoring.sa_mask, signal);
        for (std::size_t i = 0; i < ENDING_SIGNALS.size(); ++i)
            sigaction(ENDING_SIGNALS[i], &restoring, &previous[i]);
        termios quiet = before;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ~EchoOff() {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminalBefore);
        for (std::size_t i = 0; i < ENDING_SIGNALS.size(); ++i)
            sigaction(ENDING_SIGNALS[i], &previous[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    std::array<struct sigaction, ENDING_SIGNALS.size()> previous{};
};

// One line of standard input, without its line end. At a terminal the key
// is asked for and not echoed; it is never printed.
std::string readBroadcastKey() {
    termios before{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &before) == 0;
    std::optional<EchoOff> echoOff;
    if (terminal) {
        std::fputs("Broadcast key: ", stderr);
        echoOff.emplace(before);
    }
    std::string key;
    std::getline(std::cin, key);
    if (terminal) {
        echoOff.reset();
        std::fputc('\n', stderr);
    }
    if (key.ends_with('\r')) key.pop_back();
    return key;
}

int finish(const Outcome& outcome) {
    std::fwrite(outcome.output.data(), 1, outcome.output.size(), stdout);
    if (!outcome.message.empty()) std::fprintf(stderr, "lumvara: %s\n", outcome.message.c_str());
    return static_cast<int>(outcome.status);
}

}  // namespace

int main(int argc, char** argv) {
    const ParsedArguments parsed = parseArguments({argv + 1, argv + argc});
    if (!parsed.usageError.empty()) {
        std::fprintf(stderr, "lumvara: %s\n\n%s", parsed.usageError.c_str(), usageText().c_str());
        return static_cast<int>(ExitStatus::BadUsage);
    }
    CliCommand command = parsed.command;
    switch (command.action) {
        case CliCommand::Action::Window:
            // At once, without a bus connection of its own: the window's
            // program owns the instance's name and decides, before it loads
            // the toolkit, whether this start only brings a running window
            // forward.
            return runWindow(argv);
        case CliCommand::Action::Help:
            std::fputs(usageText().c_str(), stdout);
            return 0;
        case CliCommand::Action::Version:
            std::printf("lumvara %s\n", LUMVARA_VERSION);
            return 0;
        case CliCommand::Action::SetAutostart:
            // The system's autostart place alone holds it: the window's
            // check mark reads the same entry.
            if (std::optional<std::string> failure = setStartAtLogin(command.on)) {
                std::fprintf(stderr, "lumvara: %s\n", failure->c_str());
                return static_cast<int>(ExitStatus::Refused);
            }
            return 0;
        case CliCommand::Action::ShowAutostart:
            std::puts(startsAtLogin() ? "on" : "off");
            return 0;
        default:
            break;
    }
    // The core's diagnostic lines would mix with the results on stdout.
    if (command.verbose) {
        setVerboseLog(true);
        setVeskLogSink([](std::string_view line) {
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fputc('\n', stderr);
        });
    } else {
        setVeskLogSink([](std::string_view) {});
    }
    // Read before any port is opened, so that a slow typist holds nothing.
    if (command.action == CliCommand::Action::SetBroadcastKey ||
        (command.action == CliCommand::Action::ShareBroadcast && command.withKey))
        command.text = readBroadcastKey();
    command.terminal = isatty(STDOUT_FILENO) != 0;
#ifdef LUMVARA_SESSION_BUS
    if (std::optional<Outcome> answered = runOverBus(command)) return finish(*answered);
#endif
    return finish(runStandalone(command));
}
