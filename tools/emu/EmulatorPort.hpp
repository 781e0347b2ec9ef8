#pragma once
// The emulator's end of the serial port: either a pty master whose slave the
// host opens as it would open the dongle's port, or an existing tty (a USB
// gadget's serial function) whose other end the host's kernel presents as
// the dongle. Used by the emulator's I/O thread only.

#include <string>

namespace lumvara {

class EmulatorPort {
  public:
    EmulatorPort() = default;
    ~EmulatorPort() { close(); }
    EmulatorPort(const EmulatorPort&) = delete;
    EmulatorPort& operator=(const EmulatorPort&) = delete;

    // A fresh pty in raw mode with a non-blocking master; path() is its
    // slave. Throws std::system_error when the system has no pty to give.
    void openPty();
    // The tty at ttyPath, non-blocking, raw at 921600 baud 8N1, ignoring the
    // modem lines. Throws std::system_error when it cannot be opened.
    void openTty(const std::string& ttyPath);
    // A pty's host then reads EIO and polls POLLHUP, as after unplugging; a
    // tty's other end just stops getting answers.
    void close();

    bool isOpen() const { return portFd >= 0; }
    int fd() const { return portFd; }
    // What the host opens: the pty slave, or the tty itself.
    const std::string& path() const { return devicePath; }

  private:
    int portFd = -1;
    // Held open and never read: without it the master sees a hangup whenever
    // the host closes the port, and the pty's settings would reset.
    int ownSlave = -1;
    std::string devicePath;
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
