#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "link/SystemSerial.hpp"

namespace lumvara {

namespace {

class SystemSerialFacility : public SerialFacility {
  public:
    explicit SystemSerialFacility(std::optional<std::string> extraPort)
        : extraPort(std::move(extraPort)) {}

    std::vector<SerialPortInfo> listPorts() override {
        std::vector<SerialPortInfo> ports = listSystemSerialPorts();
        if (extraPort) {
            if (auto extra = extraPortInfo(*extraPort)) ports.push_back(std::move(*extra));
        }
        return ports;
    }

    std::unique_ptr<SerialPort> open(const SerialPortInfo& port,
                                     const SerialLineSettings& settings) override {
        return openSystemSerialPort(port.path, settings);
    }

  private:
    const std::optional<std::string> extraPort;
};

}  // namespace

#if defined(_WIN32)

namespace {

bool isComPortName(std::string_view name) {
    constexpr std::string_view PREFIX = "COM";
    if (name.size() <= PREFIX.size() || name.size() > PREFIX.size() + 3) return false;
    if (!name.starts_with(PREFIX)) return false;
    return name.substr(PREFIX.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether a device answers to the name now. An open for no access neither
// reads nor writes it; a port held open (by this program, too) refuses it
// and exists all the same. wine's QueryDosDevice knows only the COM ports
// of its prefix at start, not a link made later, so it cannot tell.
bool comPortExists(const std::string& name) {
    const std::string device = "\\\\.\\" + name;
    HANDLE handle = CreateFileA(device.c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return true;
    }
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

}  // namespace

std::optional<SerialPortInfo> extraPortInfo(const std::string& name) {
    // Under wine a COM port is a link in the prefix's dosdevices, listed for
    // as long as the emulator keeps it pointing at its pty.
    if (!isComPortName(name) || !comPortExists(name)) return std::nullopt;
    return SerialPortInfo{name, std::string(EXTRA_PORT_DESCRIPTION),
                          std::string(EXTRA_PORT_HARDWARE_ID), name};
}

#else

std::optional<SerialPortInfo> extraPortInfo(const std::string& path) {
    std::filesystem::path device(path);
    std::error_code error;
    // Follows a symlink, so the emulator's link counts while it points at a pty.
    if (!device.is_absolute() || !std::filesystem::is_character_file(device, error)) {
        return std::nullopt;
    }
    constexpr std::string_view DEV_PREFIX = "/dev/";
    std::string name = path.starts_with(DEV_PREFIX) ? path.substr(DEV_PREFIX.size()) : path;
    return SerialPortInfo{name, std::string(EXTRA_PORT_DESCRIPTION),
                          std::string(EXTRA_PORT_HARDWARE_ID), path};
}

#endif

std::unique_ptr<SerialFacility> makeSystemSerialFacility(std::optional<std::string> extraPort) {
    return std::make_unique<SystemSerialFacility>(std::move(extraPort));
}

std::unique_ptr<SerialFacility> makeSystemSerialFacility() {
    const char* extraPort = std::getenv(EXTRA_PORT_VARIABLE);
    if (extraPort == nullptr || *extraPort == '\0') return makeSystemSerialFacility(std::nullopt);
    return makeSystemSerialFacility(std::string(extraPort));
}

}  // namespace lumvara
