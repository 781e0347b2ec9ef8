// The system serial facility: the Linux port list from a sysfs tree built by
// the test, the emulator seam, and termios I/O on a real pseudo-terminal:
// exclusive use, writes that never wait, and interrupted waits.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>

#include "link/SerialPort.hpp"
#include "link/SystemSerial.hpp"
#include "link/VeskInterface.hpp"
#include "tests/support/TemporaryDirectory.hpp"

namespace lumvara {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The master side of a pseudo-terminal whose slave the code under test opens.
class Pty {
  public:
    // The slave can be opened only after grantpt and unlockpt. Raw mode turns off echo and the
    // translation of line ends, so the test sees the bytes exactly as they were sent. The name is
    // copied because ptsname returns a buffer that a later call may overwrite.
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        slavePath = ptsname(master);
        termios raw{};
        tcgetattr(master, &raw);
        cfmakeraw(&raw);
        tcsetattr(master, TCSANOW, &raw);
    }
    ~Pty() { hangUp(); }
    void write(std::string_view bytes) {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // One read of at most 256 bytes, which blocks until something has arrived. An error or the end
    // of input gives an empty string.
    std::string read() {
        char buffer[256];
        ssize_t count = ::read(master, buffer, sizeof buffer);
        return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
    }
    void hangUp() {
        if (master >= 0) ::close(master);
        // Marks the master as closed, so the destructor after an explicit hang-up does not close
        // the same number again, which might by then belong to another file.
        master = -1;
    }
    int master;
    std::string slavePath;
};

// The line end is added as sysfs does for its attributes. The identities expected below contain
// none, so the reader has to strip it.
void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

// A tree shaped like Linux's: a CDC ACM dongle, a USB-serial adapter of
// another maker, a PCI UART, a built-in platform UART and a virtual console.
void buildSysfs(const fs::path& sys) {
    fs::path usbDongle = sys / "devices/pci0000:00/0000:00:14.0/usb1/1-2";
    writeFile(usbDongle / "idVendor", "0a12");
    writeFile(usbDongle / "idProduct", "4007");
    writeFile(usbDongle / "serial", "QNV208-5F21A0");
    writeFile(usbDongle / "manufacturer", "Tarnwick");
    writeFile(usbDongle / "product", "QNV208 LE Audio");
    fs::path acmInterface = usbDongle / "1-2:1.0";
    fs::create_directories(acmInterface / "tty/ttyACM0");

    fs::path usbAdapter = sys / "devices/pci0000:00/0000:00:14.0/usb1/1-1";
    writeFile(usbAdapter / "idVendor", "10c4");
    writeFile(usbAdapter / "idProduct", "ea60");
    writeFile(usbAdapter / "product", "CP2102 USB to UART");
    // A USB-serial adapter has one more directory between the interface and the tty than the CDC
    // ACM dongle. The search for the USB attributes must climb one level further here, and the
    // location becomes "ttyUSB0" instead of "1-2:1.0".
    fs::path adapterTty = usbAdapter / "1-1:1.0/ttyUSB0";
    fs::create_directories(adapterTty / "tty/ttyUSB0");

    fs::path pciUart = sys / "devices/pci0000:00/0000:00:16.3";
    fs::create_directories(pciUart / "tty/ttyS4");
    fs::path platformUart = sys / "devices/platform/serial8250";
    fs::create_directories(platformUart / "tty/ttyS0");
    fs::create_directories(sys / "bus/platform");
    fs::create_directories(sys / "bus/pci");
    // The subsystem link is what tells the two UARTs apart: the one on the platform bus is left
    // out of the list, the one on PCI is kept.
    fs::create_symlink(sys / "bus/platform", platformUart / "subsystem");
    fs::create_symlink(sys / "bus/pci", pciUart / "subsystem");

    fs::create_directories(sys / "class/tty");
    fs::create_directories(sys / "devices/virtual/tty/tty0");
    // The console gets no "device" link, unlike the ttys below, and is not listed.
    fs::create_directory_symlink(sys / "devices/virtual/tty/tty0", sys / "class/tty/tty0");
    struct Tty {
        const char* name;
        fs::path node;
        fs::path device;
    };
    for (const Tty& tty : {Tty{"ttyACM0", acmInterface / "tty/ttyACM0", acmInterface},
                           Tty{"ttyUSB0", adapterTty / "tty/ttyUSB0", adapterTty},
                           Tty{"ttyS4", pciUart / "tty/ttyS4", pciUart},
                           Tty{"ttyS0", platformUart / "tty/ttyS0", platformUart}}) {
        // As in the real tree, class/tty holds links to the nodes, and each node points back to
        // its device. Both links must exist for a port to be followed to its USB attributes.
        fs::create_directory_symlink(tty.device, tty.node / "device");
        fs::create_directory_symlink(tty.node, sys / "class/tty" / tty.name);
    }
}

TEST(SerialEnumeration, ListsRealPortsWithTheirUsbIdentity) {
    TemporaryDirectory root;
    buildSysfs(root.path);

    std::vector<SerialPortInfo> ports = listSysfsSerialPorts(root.path);

    // Of the five entries in class/tty, tty0 and ttyS0 are dropped. The others are expected in
    // order of name, which a directory listing by itself does not promise.
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].name, "ttyACM0");
    EXPECT_EQ(ports[0].path, "/dev/ttyACM0");
    EXPECT_EQ(ports[0].description, "QNV208 LE Audio");
    // The vendor and product numbers appear in capitals although the files hold "0a12", and the
    // location is the name of the interface's directory.
    EXPECT_EQ(ports[0].hardwareId,
              "USB VID:PID=0A12:4007 SER=QNV208-5F21A0 MFR=Tarnwick PRODUCT=QNV208 LE Audio "
              "LOCATION=1-2:1.0");
    EXPECT_EQ(ports[1].name, "ttyS4");
    EXPECT_EQ(ports[1].hardwareId, "n/a");
    EXPECT_EQ(ports[2].name, "ttyUSB0");
    // The adapter has no serial or manufacturer file, and those parts are left out rather than
    // shown empty.
    EXPECT_EQ(ports[2].hardwareId,
              "USB VID:PID=10C4:EA60 PRODUCT=CP2102 USB to UART LOCATION=ttyUSB0");

    // Only the dongle qualifies.
    std::regex pattern(VeskInterface::PORT_PATTERN);
    std::vector<std::string> qualifying;
    for (const auto& port : ports) {
        if (std::regex_search(port.hardwareId, pattern)) qualifying.push_back(port.name);
    }
    EXPECT_EQ(qualifying, std::vector<std::string>{"ttyACM0"});
}

TEST(SerialEnumeration, AMissingTreeIsAnError) {
    // An unreadable tree must not look like a machine without serial ports, so it throws instead
    // of returning an empty list.
    EXPECT_THROW(listSysfsSerialPorts("/nonexistent-sysfs"), SerialError);
}

TEST(ExtraPort, ListsATerminalDeviceByPathOrLink) {
    Pty pty;
    TemporaryDirectory directory;
    fs::path link = directory.path / "dongle";
    fs::create_symlink(pty.slavePath, link);

    auto direct = extraPortInfo(pty.slavePath);
    ASSERT_TRUE(direct);
    // For example, "/dev/pts/3" is listed as "pts/3".
    EXPECT_EQ(direct->name, pty.slavePath.substr(5));  // without "/dev/"
    EXPECT_EQ(direct->path, pty.slavePath);
    EXPECT_EQ(direct->description, "Lumvara dongle emulator");
    // Carries the same vendor and product numbers as the real dongle in the tree above.
    EXPECT_EQ(direct->hardwareId, "USB VID:PID=0A12:4007 SER=QNV208-EMU LOCATION=emulator");

    auto viaLink = extraPortInfo(link.string());
    ASSERT_TRUE(viaLink);
    // A path outside /dev is kept whole as the name, and the link is not resolved to the slave it
    // points to.
    EXPECT_EQ(viaLink->name, link.string());
    EXPECT_EQ(viaLink->path, link.string());
}

TEST(ExtraPort, IsListedAfterTheRealPortsOnlyWhileItExists) {
    TemporaryDirectory directory;
    fs::path link = directory.path / "dongle";
    // Made while the link does not exist yet: whether the port is there is decided at each
    // listing, not here.
    auto facility = makeSystemSerialFacility(link.string());
    auto listed = [&] {
        // The machine running the test may have serial ports of its own, so only the last entry is
        // looked at, and only if there is one.
        auto ports = facility->listPorts();
        return !ports.empty() && ports.back().path == link.string();
    };

    EXPECT_FALSE(listed());
    Pty pty;
    fs::create_symlink(pty.slavePath, link);
    EXPECT_TRUE(listed());
    fs::remove(link);
    EXPECT_FALSE(listed());
}

class PosixSerialPort : public ::testing::Test {
  protected:
    std::unique_ptr<SerialPort> openSlave() {
        auto facility = makeSystemSerialFacility(std::nullopt);
        // The port is opened from its description alone and need not be in the facility's list.
        // The facility is gone when this returns, so the port must work without it. The slave has
        // to exist, or there is no description to dereference.
        return facility->open(*extraPortInfo(pty.slavePath), VeskInterface::LINE_SETTINGS);
    }
    Pty pty;
};

TEST_F(PosixSerialPort, ReadsAndWritesRawBytes) {
    auto port = openSlave();
    ASSERT_TRUE(port->isOpen());

    port->write("BC:VR\r\n");
    EXPECT_EQ(pty.read(), "BC:VR\r\n");

    pty.write("VR=1.0\r\n");
    // bytesWaiting() tells only what has arrived, so the wait comes first. The 8 bytes are the six
    // of "VR=1.0" and the two of the line end.
    port->waitReadable(2000ms);
    EXPECT_EQ(port->bytesWaiting(), 8u);
    char buffer[64];
    std::size_t count = port->read(buffer, sizeof buffer, 1000ms);
    EXPECT_EQ(std::string(buffer, count), "VR=1.0\r\n");  // no CR LF translation
}

TEST_F(PosixSerialPort, AReadWithNothingArrivingTimesOutWithNoBytes) {
    auto port = openSlave();
    char buffer[16];
    EXPECT_EQ(port->read(buffer, sizeof buffer, 20ms), 0u);
    EXPECT_EQ(port->bytesWaiting(), 0u);
}

TEST_F(PosixSerialPort, AHangUpIsAnError) {
    auto port = openSlave();
    pty.hangUp();

    // The hang-up ends the wait without an exception; the calls after it report the loss.
    port->waitReadable(2000ms);
    EXPECT_THROW(port->bytesWaiting(), SerialError);
    char buffer[16];
    EXPECT_THROW(port->read(buffer, sizeof buffer, 1000ms), SerialError);
}

TEST_F(PosixSerialPort, ASecondOpenIsRefusedAsInUseUntilTheFirstCloses) {
    // Held open before the port is, as the emulator holds its pty's slave.
    int bystander = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(bystander, 0);
    // Whether the terminal is exclusive, where the system tells (Linux).
    auto exclusive = [&](int expected) {
#if defined(TIOCGEXCL)
        // Starts at a value the system never gives, so a call that left it untouched could not
        // pass for 0 or 1.
        int flag = -1;
        EXPECT_EQ(::ioctl(bystander, TIOCGEXCL, &flag), 0);
        EXPECT_EQ(flag, expected);
#else
        (void)expected;
#endif
    };

    auto first = openSlave();
    exclusive(1);
    // Run as root, which TIOCEXCL does not stop, only the lock refuses this.
    EXPECT_THROW(openSlave(), SerialPortInUse);

    first->close();
    // Otherwise the terminal would stay exclusive while the bystander keeps it open.
    exclusive(0);
    // The port opened here is dropped at once; that the open succeeds shows that the first port's
    // lock went with its close.
    EXPECT_NO_THROW(openSlave());
    ::close(bystander);
}

// A port the user may not open is not one in use. Root opens it whatever its
// mode, so as root the open runs in a child that has become nobody.
TEST_F(PosixSerialPort, AModeThatShutsTheUserOutIsNOT_PERMITTEDRatherThanInUse) {
    ASSERT_EQ(::chmod(pty.slavePath.c_str(), 0), 0);
    // The child hands its result to the parent as its exit status. Starting at 10 keeps the values
    // apart from the 0 and 1 with which processes commonly end.
    enum Result { NOT_PERMITTED = 10, OTHER_ERROR, OPENED, NO_USER_CHANGE };
    auto tryOpen = [&]() -> Result {
        try {
            openSlave();
            return OPENED;
        } catch (const SerialPortNotPermitted& error) {
            // The text is compared as well as the type, since it names the port and the system's
            // reason.
            return std::string(error.what()) ==
                           "could not open port " + pty.slavePath + ": Permission denied"
                       ? NOT_PERMITTED
                       : OTHER_ERROR;
        } catch (const SerialError&) {
            return OTHER_ERROR;
        }
    };
    // For an ordinary user mode 0 shuts out even the owner, so the open can be tried in this
    // process.
    if (::geteuid() != 0) {
        EXPECT_EQ(tryOpen(), NOT_PERMITTED);
        return;
    }
    constexpr uid_t NOBODY = 65534;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The order matters: once the user ID is given up, the process may no longer change its
        // groups. The supplementary groups go too, because one of them might still grant access.
        // The child leaves by _exit, so it neither runs the remaining tests nor flushes output
        // copied from the parent.
        if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)
            ::_exit(NO_USER_CHANGE);
        ::_exit(tryOpen());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status to read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == NO_USER_CHANGE) GTEST_SKIP() << "cannot become nobody here";
    EXPECT_EQ(WEXITSTATUS(status), NOT_PERMITTED);
}

TEST_F(PosixSerialPort, AWriteTheOtherEndNeverReadsFailsInsteadOfWaiting) {
    auto port = openSlave();
    // 6 + 56 + 2 = 64 bytes a line, so the loop's limit of 100000 writes comes to 6.4 million
    // bytes.
    const std::string line = "BC:BN=" + std::string(56, 'x') + "\r\n";
    std::string error;
    // Far more than the terminal's buffers take.
    for (int written = 0; written < 100000 && error.empty(); ++written) {
        try {
            port->write(line);
        } catch (const SerialError& failure) {
            error = failure.what();
        }
    }
    // Also fails if every write was accepted, since the text is then still empty.
    EXPECT_EQ(error, "write failed: the dongle is not reading");
}

TEST_F(PosixSerialPort, InterruptWaitEndsTheCurrentOrTheNextWait) {
    auto port = openSlave();
    char buffer[16];

    // Before the read: the next one returns at once, and only that one.
    port->interruptWait();
    port->interruptWait();
    // Returning 0 is what a time-out gives as well, but the 20 s are not sat out. The two
    // interruptions count as one, so the read after this one gets its byte.
    EXPECT_EQ(port->read(buffer, sizeof buffer, 20s), 0u);
    pty.write("x");
    EXPECT_EQ(port->read(buffer, sizeof buffer, 2000ms), 1u);

    // Bytes arriving at the same time do not hide the interruption.
    pty.write("y");
    // Waits until the byte is really there, so that the next read finds both it and the
    // interruption.
    port->waitReadable(2000ms);
    port->interruptWait();
    // The interruption wins and the read returns nothing; the byte is not lost but comes with the
    // next read.
    EXPECT_EQ(port->read(buffer, sizeof buffer, 2000ms), 0u);
    EXPECT_EQ(port->read(buffer, sizeof buffer, 2000ms), 1u);

    // During a read or a wait on another thread.
    std::vector<std::function<void()>> blockers{
        [&] { EXPECT_EQ(port->read(buffer, sizeof buffer, 20s), 0u); },
        [&] { port->waitReadable(20s); }};
    for (auto& blocker : blockers) {
        auto blocked = std::async(std::launch::async, blocker);
        // May come before the other thread has begun to wait; the interruption is then kept for
        // it, so the test needs no signal that the thread is blocked.
        port->interruptWait();
        // 5 s is well short of the blockers' 20 s, so a lost interruption shows as a failure. The
        // future's destructor waits for its thread, so the two blockers never run at once.
        EXPECT_EQ(blocked.wait_for(5s), std::future_status::ready);
    }
}

}  // namespace

}  // namespace lumvara
