#pragma once
// The emulator's end of the serial port: a pty master whose slave the host
// opens as it would open the dongle's port.

#include <string>

namespace lumvara {

class PseudoTerminal {
  public:
    PseudoTerminal() = default;
    ~PseudoTerminal() { close(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // A fresh pty in raw mode with a non-blocking master. Throws
    // std::system_error when the system has no pty to give.
    void open();
    // The host's end then reads EIO and polls POLLHUP, as after unplugging.
    void close();

    bool isOpen() const { return master >= 0; }
    int masterFd() const { return master; }
    const std::string& slavePath() const { return slaveDevicePath; }

  private:
    int master = -1;
    // Held open and never read: without it the master sees a hangup whenever
    // the host closes the port, and the pty's settings would reset.
    int ownSlave = -1;
    std::string slaveDevicePath;
};

// Points linkPath at target through a temporary link and a rename, so that a
// host looking at linkPath never finds it missing or half made.
void replaceSymlink(const std::string& linkPath, const std::string& target);
// Removes linkPath when it is a symbolic link; anything else is left alone.
void removeSymlink(const std::string& linkPath);
// Throws std::runtime_error when linkPath exists and is not a symbolic link,
// which the emulator must not overwrite.
void checkSymlinkPlace(const std::string& linkPath);

}  // namespace lumvara
