// Serial ports on Linux, macOS and other POSIX systems: termios for the I/O,
// sysfs (Linux) or IOKit (macOS) for the port list.
#if !defined(_WIN32)

#include <fcntl.h>
#include <poll.h>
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

class PosixSerialPort : public SerialPort {
  public:
    PosixSerialPort(const std::string& path, const SerialLineSettings& settings)
        : fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
        if (fd < 0) throw SerialError(errnoText("could not open port " + path));
        try {
            configure(settings);
        } catch (...) {
            ::close(fd);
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
        if (count == 0 && (pollOnce(0) & (POLLHUP | POLLERR | POLLNVAL))) throw gone();
        return static_cast<std::size_t>(count);
    }

    std::size_t read(char* buffer, std::size_t capacity,
                     std::chrono::milliseconds timeout) override {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            short events = pollOnce(std::max<long long>(remaining.count(), 0));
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

    void waitReadable(std::chrono::milliseconds timeout) override { pollOnce(timeout.count()); }

    void write(std::string_view bytes) override {
        while (!bytes.empty()) {
            ssize_t count = ::write(fd, bytes.data(), bytes.size());
            if (count > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(count));
            } else if (count < 0 && errno == EAGAIN) {
                pollfd request{fd, POLLOUT, 0};
                if (::poll(&request, 1, WRITE_TIMEOUT_MS) == 0)
                    throw SerialError("write timed out");
            } else if (count < 0 && errno != EINTR) {
                throw SerialError(errnoText("write failed"));
            }
        }
    }

    void close() override {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

  private:
    static constexpr int WRITE_TIMEOUT_MS = 1000;

    static SerialError gone() {
        return SerialError(
            "device reports readiness to read but returned no data "
            "(device disconnected?)");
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

    short pollOnce(long long timeoutMs) {
        pollfd request{fd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&request, 1, static_cast<int>(timeoutMs));
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) throw SerialError(errnoText("polling the port failed"));
        return ready == 0 ? 0 : request.revents;
    }

    int fd;
};

}  // namespace

#if !defined(__linux__) && !defined(__APPLE__)
// No port enumeration here yet: only the extra port is found.
std::vector<SerialPortInfo> listSystemSerialPorts() {
    return {};
}
#endif

std::unique_ptr<SerialPort> openSystemSerialPort(const std::string& path,
                                                 const SerialLineSettings& settings) {
    return std::make_unique<PosixSerialPort>(path, settings);
}

#endif
