// lumvara-dongle-emu: a pretend dongle on a pty (or on a tty it is given),
// driven from stdin. The first stdout line is the port it serves; scripts
// read it and then talk to the port.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "tools/emu/DongleEmulator.hpp"
#include "tools/emu/DongleModel.hpp"

using namespace lumvara;

namespace {

constexpr std::string_view USAGE =
    "usage: lumvara-dongle-emu [--link PATH | --tty PATH] [--version TEXT] [--sink]\n"
    "                          [--variant LETTER] [--devices N] [--help]\n"
    "  --link PATH       keep a symbolic link at PATH to the current pty\n"
    "  --tty PATH        serve this tty (raw, 921600 baud) instead of a pty, such as\n"
    "                    a USB gadget's /dev/ttyGS0; opened again after a hang-up\n"
    "  --version TEXT    firmware version to answer (default 1.4.2b)\n"
    "  --sink            sink firmware: the version starts with AS\n"
    "  --variant LETTER  replace the version's trailing letter\n"
    "  --devices N       recently used devices at start (0..16, default 3)\n"
    "Commands are read from stdin, one per line; type help for the list.\n";

// Written from the signal handler, so it has to be a plain pipe.
std::array<int, 2> signalPipe{-1, -1};

extern "C" void onSignal(int) {
    char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

struct Arguments {
    EmulatorOptions emulator;
    bool sink = false;
    std::optional<char> variant;
    bool help = false;
};

std::optional<int> parseDeviceCount(std::string_view text) {
    if (text.empty() || text.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > static_cast<int>(DongleModel::MAX_DEVICES)) return std::nullopt;
    return value;
}

bool takeValue(std::string_view option, std::string_view value, Arguments& arguments) {
    if (option == "--link") {
        arguments.emulator.linkPath = std::string(value);
    } else if (option == "--tty") {
        arguments.emulator.ttyPath = std::string(value);
    } else if (option == "--version") {
        arguments.emulator.version = std::string(value);
    } else if (option == "--variant") {
        if (value.size() != 1 || !std::isalpha(static_cast<unsigned char>(value[0]))) return false;
        arguments.variant = value[0];
    } else if (option == "--devices") {
        auto count = parseDeviceCount(value);
        if (!count) return false;
        arguments.emulator.deviceCount = *count;
    } else {
        return false;
    }
    return !value.empty();
}

std::optional<Arguments> parseArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            arguments.help = true;
        } else if (option == "--sink") {
            arguments.sink = true;
        } else if (i + 1 >= argc || !takeValue(option, argv[i + 1], arguments)) {
            std::cerr << "lumvara-dongle-emu: bad option or value: " << option << "\n" << USAGE;
            return std::nullopt;
        } else {
            ++i;
        }
    }
    // The link follows a pty that changes on every replug; a tty stays put.
    if (arguments.emulator.linkPath && arguments.emulator.ttyPath) {
        std::cerr << "lumvara-dongle-emu: --link and --tty exclude each other\n" << USAGE;
        return std::nullopt;
    }
    return arguments;
}

bool installSignalHandlers() {
    if (::pipe(signalPipe.data()) < 0) return false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // Closed pipes and a terminal left behind by "emu &" must not stop us:
    // EPIPE and EIO are handled where they occur.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGTTIN, SIG_IGN);
    return true;
}

// Passes complete lines to the emulator; false once "quit" was among them.
bool forwardLines(std::string& pending, DongleEmulator& emulator) {
    std::size_t end = 0;
    while ((end = pending.find('\n')) != std::string::npos) {
        emulator.command(std::string_view(pending).substr(0, end));
        pending.erase(0, end + 1);
        if (emulator.quitRequested()) return false;
    }
    return true;
}

// Runs until quit, SIGINT or SIGTERM. The end of stdin is not a reason to
// stop, so that the emulator keeps serving when started in the background.
void serveConsole(DongleEmulator& emulator) {
    std::string pending;
    bool stdinOpen = true;
    while (true) {
        std::array<pollfd, 2> fds{{{signalPipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}}};
        if (::poll(fds.data(), stdinOpen ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;
        if (!stdinOpen || fds[1].revents == 0) continue;
        std::array<char, 4096> buffer{};
        ssize_t count = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            stdinOpen = false;
            pending += '\n';
        } else {
            pending.append(buffer.data(), static_cast<std::size_t>(count));
        }
        if (!forwardLines(pending, emulator)) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    auto arguments = parseArguments(argc, argv);
    if (!arguments) return 2;
    if (arguments->help) {
        std::cout << USAGE << "Commands:\n";
        for (const std::string& line : DongleEmulator::commandHelp()) {
            std::cout << line << "\n";
        }
        return 0;
    }
    if (!installSignalHandlers()) {
        std::perror("lumvara-dongle-emu: pipe");
        return 1;
    }
    EmulatorOptions options = arguments->emulator;
    options.version = composeFirmwareVersion(options.version, arguments->sink, arguments->variant);
    options.echoToStdout = true;
    try {
        DongleEmulator emulator(options);
        emulator.start();
        serveConsole(emulator);
        // Lets the commands given just before quit reach the host.
        emulator.waitUntilIdle(std::chrono::milliseconds(500));
    } catch (const std::exception& error) {
        std::cerr << "lumvara-dongle-emu: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
