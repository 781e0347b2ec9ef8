/*
 * Decides whether the extra port can be listed and builds the facility from the environment.
 * extraPortInfo examines the path anew on each call, so its answer follows the device as it comes
 * and goes.
 */
#include <filesystem>
#include <system_error>

#include "link/SerialPort.hpp"

std::optional<SerialPortInfo> extraPortInfo(const std::string& path) {
    std::filesystem::path device(path);
    // With an error code given, a missing path answers false instead of throwing.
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

std::unique_ptr<SerialFacility> makeSystemSerialFacility() {
    const char* extraPort = std::getenv(EXTRA_PORT_VARIABLE);
    // An unset variable and an empty one both mean no extra port.
    if (extraPort == nullptr || *extraPort == '\0') return makeSystemSerialFacility(std::nullopt);
    return makeSystemSerialFacility(std::string(extraPort));
}
