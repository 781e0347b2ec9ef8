#pragma once
// A stand-in for the USB dongle: a pty (or a tty given to it) that answers the
// host like the dongle does, so that the application and its tests run
// without hardware.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/emu/DongleModel.hpp"

namespace lumvara {

struct EmulatorOptions {
    std::string version = "1.4.2b";       // VR answer text; "AS..." for sink firmware
    std::optional<std::string> linkPath;  // keep a symlink here to the current pty
    // Serve this existing tty instead of a pty, and open it again whenever it
    // is hung up (a USB gadget's serial function when its host goes away).
    std::optional<std::string> ttyPath = std::nullopt;
    int deviceCount = 3;        // recently used devices in the FN list
    bool echoToStdout = false;  // print "rx ..."/"tx ..." lines (the program sets it)
};

class EmulatorEngine;

class DongleEmulator {
  public:
    explicit DongleEmulator(EmulatorOptions options = {});
    ~DongleEmulator();  // stops the I/O thread (joined), closes the pty, removes the link
    DongleEmulator(const DongleEmulator&) = delete;
    DongleEmulator& operator=(const DongleEmulator&) = delete;

    // Plugs in: opens the pty or the tty and starts the I/O thread. With echoToStdout the
    // port path is printed as the first line before any other output.
    // Throws std::system_error or std::runtime_error when it cannot.
    void start();
    std::string portPath() const;  // the link path when given, else ptyPath()
    // One console command; thread-safe, returns at once. Commands run in the
    // order given, on the I/O thread; those waiting when it wakes run before it
    // reads the host's bytes, so "stall on" holds back what the host writes next.
    void command(std::string_view line);
    // Waits until the emulator has received exactly this host line (without
    // CR LF), counting lines received since construction, true when seen
    // within the timeout. Thread-safe.
    bool waitForReceived(std::string_view line, std::chrono::milliseconds timeout);
    std::vector<std::string> receivedLines() const;  // host lines received so far, without CR LF

    // True once every command given so far has run and everything it sent
    // has gone into the pty (or the dongle is unplugged). A host that does
    // not read can keep the emulator from getting there.
    bool waitUntilIdle(std::chrono::milliseconds timeout);
    bool quitRequested() const;  // after a "quit" command
    bool isPluggedIn() const;
    // The pty slave or the tty in use, also when a link is kept; empty while
    // unplugged or while a hung-up tty waits to be opened again.
    std::string ptyPath() const;
    // A copy of the dongle's current settings, as the host left them.
    DongleSettings settings() const;
    // What the "state" command prints; the broadcast key never appears.
    std::vector<std::string> describeState() const;
    // How often the I/O thread has woken up so far: it stays asleep while
    // nothing happens, also when it leaves the host's bytes unread.
    std::size_t ioWakeups() const;
    // The command list that "help" prints.
    static std::vector<std::string> commandHelp();

  private:
    std::unique_ptr<EmulatorEngine> engine;
};

}  // namespace lumvara
