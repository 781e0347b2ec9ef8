#pragma once
// The platform's serial ports, behind a small interface so that the link can
// be tested with a fake. The system's implementation is in SystemSerial*.cpp.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumvara {

// Any failure of a serial port: opening, polling, reading, writing, or the
// device going away. Its text is what the link logs.
class SerialError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Opening failed because another program holds the port.
class SerialPortInUse : public SerialError {
  public:
    using SerialError::SerialError;
};

// Opening failed because this user may not open the port (no ACL, not in
// the port's group): the port is there, and stays shut until that changes.
class SerialPortNotPermitted : public SerialError {
  public:
    using SerialError::SerialError;
};

struct SerialPortInfo {
    std::string name;  // as enumerated, never with a "/dev/" prefix
    std::string description;
    std::string hardwareId;  // "USB VID:PID=0A12:4007 SER=... MFR=... PRODUCT=..." for USB ports
    std::string path;        // where the port is opened
};

struct SerialLineSettings {
    int baudRate = 921600;
    int dataBits = 8;
    int stopBits = 1;
};

// An open port. Reads happen on one thread while another may write, so an
// implementation must allow one read and one write at the same time, and
// interruptWait from any thread at any time during the port's life.
class SerialPort {
  public:
    virtual ~SerialPort() = default;

    virtual bool isOpen() const = 0;
    // Bytes received and not read yet. Throws SerialError once the device is gone.
    virtual std::size_t bytesWaiting() = 0;
    // Reads up to `capacity` bytes of what has arrived, waiting at most `timeout`
    // for the first. Returns 0 only when the time-out expired; throws SerialError
    // when the device is gone.
    virtual std::size_t read(char* buffer, std::size_t capacity,
                             std::chrono::milliseconds timeout) = 0;
    // Returns as soon as bytes arrive or the device goes away, at the latest
    // after `timeout`.
    virtual void waitReadable(std::chrono::milliseconds timeout) = 0;
    // Makes the read or wait now in progress return at once (a read with 0
    // bytes), or when none is, the next one to start. Several calls before a
    // wait make one early return.
    virtual void interruptWait() = 0;
    // Hands all of `bytes` to the system without waiting for the device;
    // throws SerialError when it does not take them at once.
    virtual void write(std::string_view bytes) = 0;
    virtual void close() = 0;
};

class SerialFacility {
  public:
    virtual ~SerialFacility() = default;

    // The system's ports in a stable order. Throws SerialError.
    virtual std::vector<SerialPortInfo> listPorts() = 0;
    // Throws SerialPortInUse when another program holds the port,
    // SerialPortNotPermitted when this user may not open it, and SerialError
    // when it cannot be opened for any other reason.
    virtual std::unique_ptr<SerialPort> open(const SerialPortInfo& port,
                                             const SerialLineSettings& settings) = 0;
};

// The emulator seam: a terminal device named by LUMVARA_EXTRA_PORT (on
// Windows a COM port name such as COM9) is listed after the real ports for as
// long as it exists.
inline constexpr const char* EXTRA_PORT_VARIABLE = "LUMVARA_EXTRA_PORT";
inline constexpr std::string_view EXTRA_PORT_DESCRIPTION = "Lumvara dongle emulator";
inline constexpr std::string_view EXTRA_PORT_HARDWARE_ID =
    "USB VID:PID=0A12:4007 SER=QNV208-EMU LOCATION=emulator";

// The system's serial ports, plus `extraPort` (an absolute path) when given.
std::unique_ptr<SerialFacility> makeSystemSerialFacility(std::optional<std::string> extraPort);
// The same, with the extra port taken from LUMVARA_EXTRA_PORT.
std::unique_ptr<SerialFacility> makeSystemSerialFacility();

// The extra port's entry when `path` is absolute and names a terminal device
// now; on Windows, when it is a COM port name the system knows now.
std::optional<SerialPortInfo> extraPortInfo(const std::string& path);

}  // namespace lumvara
