// Serial ports on Linux, macOS and other POSIX systems: termios for the I/O,
// sysfs (Linux) or IOKit (macOS) for the port list.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#if defined(__APPLE__)
#include <IOKit/serial/ioss.h>
#endif

#include <algorithm>

#include "link/SystemSerial.hpp"

namespace lumvara {

namespace {

// std::strerror may share one buffer between threads; this does not.
std::string errnoText(const std::string& what) {
    return what + ": " + std::generic_category().message(errno);
}

#if !defined(__APPLE__)
speed_t speedFor(int baudRate) {
    switch (baudRate) {
#if defined(B921600)
        case 921600:
            return B921600;
#endif
        case 115200:
            return B115200;
        case 9600:
            return B9600;
        default:
            throw SerialError("unsupported baud rate " + std::to_string(baudRate));
    }
}
#endif

// macOS has no B921600: the port opens at a standard rate and IOSSIOSPEED sets
// the real one afterwards.
void setCustomSpeed([[maybe_unused]] int fd, [[maybe_unused]] int baudRate) {
#if defined(__APPLE__)
    speed_t speed = static_cast<speed_t>(baudRate);
    if (::ioctl(fd, IOSSIOSPEED, &speed) < 0) {
        throw SerialError(errnoText("could not set the baud rate"));
    }
#endif
}

// A pipe that wakes a poll on another thread: interruptWait writes a byte,
// the interrupted wait reads them all.
class WakePipe {
  public:
    WakePipe() {
        int ends[2];
#if defined(__linux__)
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) < 0)
            throw SerialError(errnoText("could not create a pipe"));
#else
        if (::pipe(ends) < 0) throw SerialError(errnoText("could not create a pipe"));
        for (int end : ends) {
            if (::fcntl(end, F_SETFD, FD_CLOEXEC) < 0 ||
                ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK) < 0) {
                ::close(ends[0]);
                ::close(ends[1]);
                throw SerialError(errnoText("could not create a pipe"));
            }
        }
#endif
        readEnd = ends[0];
        writeEnd = ends[1];
    }
    ~WakePipe() {
        ::close(readEnd);
        ::close(writeEnd);
    }
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    // A full pipe already holds a wake-up, so a failed write loses nothing.
    void wake() {
        const char byte = 1;
        [[maybe_unused]] ssize_t ignored = ::write(writeEnd, &byte, 1);
    }
    void drain() {
        char bytes[64];
        while (::read(readEnd, bytes, sizeof bytes) > 0) {
        }
    }
    int pollable() const {
        return readEnd;
    }

  private:
    int readEnd = -1;
    int writeEnd = -1;
};

class PosixSerialPort : public SerialPort {
  public:
    PosixSerialPort(const std::string& path, const SerialLineSettings& settings)
        : fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
        // EBUSY: another program made the port exclusive with TIOCEXCL.
        if (fd < 0 && errno == EBUSY) throw inUse(path);
        if (fd < 0 && (errno == EACCES || errno == EPERM))
            throw SerialPortNotPermitted(errnoText("could not open port " + path));
        if (fd < 0) throw SerialError(errnoText("could not open port " + path));
        // TIOCEXCL does not stop root, so a copy running as root is kept out by
        // the lock; the lock goes with the descriptor when it closes.
        if (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) throw inUse(path);
            errno = error;
            throw SerialError(errnoText("could not lock port " + path));
        }
        try {
            if (::ioctl(fd, TIOCEXCL) < 0) throw SerialError(errnoText("could not reserve port"));
            configure(settings);
        } catch (...) {
            close();
            throw;
        }
    }
    ~PosixSerialPort() override { close(); }

    bool isOpen() const override { return fd >= 0; }

    std::size_t bytesWaiting() override {
        int count = 0;
        if (::ioctl(fd, FIONREAD, &count) < 0)
            throw SerialError(errnoText("polling the port failed"));
        // An unplugged device reports nothing waiting; only poll tells it is gone.
        if (count == 0 && (portEvents(0, false) & (POLLHUP | POLLERR | POLLNVAL))) throw gone();
        return static_cast<std::size_t>(count);
    }

    std::size_t read(char* buffer, std::size_t capacity,
                     std::chrono::milliseconds timeout) override {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            short events = portEvents(std::max<long long>(remaining.count(), 0), true);
            if (events == 0) return 0;
            if (events & POLLIN) {
                ssize_t count = ::read(fd, buffer, capacity);
                if (count > 0) return static_cast<std::size_t>(count);
                if (count == 0) throw gone();
                if (errno != EAGAIN && errno != EINTR) throw SerialError(errnoText("read failed"));
            } else {
                throw gone();
            }
        }
    }

    void waitReadable(std::chrono::milliseconds timeout) override {
        portEvents(timeout.count(), true);
    }

    void interruptWait() override { wakeUp.wake(); }

    // The descriptor is non-blocking: a dongle that stops reading fills the
    // kernel's buffer, and the caller (the GUI thread among them) must not
    // wait for it to drain.
    void write(std::string_view bytes) override {
        while (!bytes.empty()) {
            ssize_t count = ::write(fd, bytes.data(), bytes.size());
            if (count > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(count));
            } else if (count == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
                throw SerialError("write failed: the dongle is not reading");
            } else if (errno != EINTR) {
                throw SerialError(errnoText("write failed"));
            }
        }
    }

    // Exclusive use is a mark on the terminal, not on this descriptor: it
    // outlives the close while something else keeps the terminal open (the
    // emulator holds its pty's slave), and would then lock out our own next
    // open.
    void close() override {
        if (fd < 0) return;
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        fd = -1;
    }

  private:
    static SerialError gone() {
        return SerialError(
            "device reports readiness to read but returned no data "
            "(device disconnected?)");
    }

    static SerialPortInUse inUse(const std::string& path) {
        return SerialPortInUse("could not open port " + path + ": in use by another program");
    }

    void configure(const SerialLineSettings& settings) {
        termios options{};
        if (::tcgetattr(fd, &options) < 0) throw SerialError(errnoText("could not configure port"));
        ::cfmakeraw(&options);
        options.c_cflag |= CLOCAL | CREAD;
        options.c_cflag &= ~(CSIZE | CSTOPB | PARENB | CRTSCTS);
        options.c_cflag |= settings.dataBits == 7 ? CS7 : CS8;
        if (settings.stopBits == 2) options.c_cflag |= CSTOPB;
        options.c_cc[VMIN] = 0;
        options.c_cc[VTIME] = 0;
#if defined(__APPLE__)
        speed_t speed = B9600;
#else
        speed_t speed = speedFor(settings.baudRate);
#endif
        ::cfsetispeed(&options, speed);
        ::cfsetospeed(&options, speed);
        if (::tcsetattr(fd, TCSANOW, &options) < 0) {
            throw SerialError(errnoText("could not configure port"));
        }
        setCustomSpeed(fd, settings.baudRate);
        // A pseudo-terminal has no modem lines and refuses these with ENOTTY.
        int lines = TIOCM_DTR | TIOCM_RTS;
        if (::ioctl(fd, TIOCMBIS, &lines) < 0 && errno != ENOTTY && errno != EINVAL) {
            throw SerialError(errnoText("could not set the modem lines"));
        }
    }

    // The port's events, or 0 once `timeoutMs` passed. An interruptible poll
    // also ends, with 0, at interruptWait, which then wins over bytes that
    // arrived at the same time: the caller asked to stop waiting.
    short portEvents(long long timeoutMs, bool interruptible) {
        pollfd requests[2] = {{fd, POLLIN, 0}, {wakeUp.pollable(), POLLIN, 0}};
        int ready;
        do {
            ready = ::poll(requests, interruptible ? 2 : 1, static_cast<int>(timeoutMs));
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) throw SerialError(errnoText("polling the port failed"));
        if (interruptible && requests[1].revents != 0) {
            wakeUp.drain();
            return 0;
        }
        return ready == 0 ? 0 : requests[0].revents;
    }

    WakePipe wakeUp;
    int fd;
};

}  // namespace

std::unique_ptr<SerialPort> openSystemSerialPort(const std::string& path,
                                                 const SerialLineSettings& settings) {
    return std::make_unique<PosixSerialPort>(path, settings);
}

}  // namespace lumvara
