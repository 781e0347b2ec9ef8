/*
 * Opens and closes the emulator's end of a serial line, and keeps the symbolic link that can lead
 * to it. Both open functions close whatever was open, then set up the new descriptor inside a try
 * block, so a failure leaves the port shut before the exception goes on. The link functions share
 * no state with the port and work on paths alone.
 */
#include "tools/emu/EmulatorPort.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace lumvara {

namespace {

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void setFlag(int fd, int getCommand, int setCommand, int flag) {
    // The set command replaces the flags as a whole, so the present ones are read first and the
    // new bit is added to them.
    int flags = ::fcntl(fd, getCommand);
    if (flags < 0 || ::fcntl(fd, setCommand, flags | flag) < 0) throwErrno("fcntl");
}

// ptsname shares one static buffer across the process, and several emulators
// may plug in at once.
std::string slaveNameOf(int master) {
    static std::mutex nameLock;
    std::lock_guard lock(nameLock);
    const char* name = ::ptsname(master);
    if (name == nullptr) throwErrno("ptsname");
    // The returned string is built before the lock is released, so a later ptsname call cannot
    // change it.
    return name;
}

void makeRaw(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) < 0) throwErrno("tcgetattr");
    ::cfmakeraw(&settings);
    if (::tcsetattr(fd, TCSANOW, &settings) < 0) throwErrno("tcsetattr");
}

}  // namespace

void EmulatorPort::openPty() {
    close();
    portFd = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (portFd < 0) throwErrno("posix_openpt");
    try {
        setFlag(portFd, F_GETFD, F_SETFD, FD_CLOEXEC);
        setFlag(portFd, F_GETFL, F_SETFL, O_NONBLOCK);
        if (::grantpt(portFd) < 0) throwErrno("grantpt");
        if (::unlockpt(portFd) < 0) throwErrno("unlockpt");
        devicePath = slaveNameOf(portFd);
        // The slave can be opened only after unlockpt. O_NOCTTY keeps it from becoming the
        // process's controlling terminal.
        ownSlave = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (ownSlave < 0) throwErrno("open pty slave");
        makeRaw(ownSlave);
    } catch (...) {
        close();
        throw;
    }
}

void EmulatorPort::openTty(const std::string& ttyPath) {
    close();
    // O_NONBLOCK also keeps the open from waiting for a carrier.
    portFd = ::open(ttyPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (portFd < 0) throwErrno(("open " + ttyPath).c_str());
    try {
        termios settings{};
        if (::tcgetattr(portFd, &settings) < 0) throwErrno("tcgetattr");
        ::cfmakeraw(&settings);
        settings.c_cflag |= CLOCAL | CREAD;
        if (::cfsetspeed(&settings, B921600) < 0) throwErrno("cfsetspeed");
        if (::tcsetattr(portFd, TCSANOW, &settings) < 0) throwErrno("tcsetattr");
        // Whatever came before the port was raw is no line of the host's.
        ::tcflush(portFd, TCIFLUSH);
        devicePath = ttyPath;
    } catch (...) {
        close();
        throw;
    }
}

void EmulatorPort::close() {
    if (ownSlave >= 0) ::close(ownSlave);
    if (portFd >= 0) ::close(portFd);
    // Back at -1, both are skipped by a second call; the open functions and the destructor call
    // this whatever the state.
    ownSlave = -1;
    portFd = -1;
    devicePath.clear();
}

void replaceSymlink(const std::string& linkPath, const std::string& target) {
    static std::atomic<unsigned> counter{0};
    // The pid separates processes and the counter separates calls: for /tmp/d, pid 812 first tries
    // /tmp/d.tmp812.0. Staying in the link's directory keeps the rename within one file system.
    std::string temporary =
        linkPath + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) < 0) throwErrno("symlink");
    if (::rename(temporary.c_str(), linkPath.c_str()) < 0) {
        // Saved first because unlink may overwrite errno.
        int error = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), "rename " + linkPath);
    }
}

void removeSymlink(const std::string& linkPath) {
    struct stat status {};
    // lstat looks at the link itself, so one whose pty is already gone is still removed.
    if (::lstat(linkPath.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        ::unlink(linkPath.c_str());
    }
}

void checkSymlinkPlace(const std::string& linkPath) {
    struct stat status {};
    if (::lstat(linkPath.c_str(), &status) == 0 && !S_ISLNK(status.st_mode)) {
        throw std::runtime_error(linkPath + " exists and is not a symbolic link");
    }
}

}  // namespace lumvara
