#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "link/SystemSerial.hpp"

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

std::unique_ptr<SerialFacility> makeSystemSerialFacility(std::optional<std::string> extraPort) {
    return std::make_unique<SystemSerialFacility>(std::move(extraPort));
}

std::unique_ptr<SerialFacility> makeSystemSerialFacility() {
    const char* extraPort = std::getenv(EXTRA_PORT_VARIABLE);
    if (extraPort == nullptr || *extraPort == '\0') return makeSystemSerialFacility(std::nullopt);
    return makeSystemSerialFacility(std::string(extraPort));
}
