#pragma once
// What each platform provides for the system serial facility: its own port
// list (without the extra port) and its way of opening a port.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "link/SerialPort.hpp"

namespace lumvara {

std::vector<SerialPortInfo> listSystemSerialPorts();
std::unique_ptr<SerialPort> openSystemSerialPort(const std::string& path,
                                                 const SerialLineSettings& settings);

#if defined(__linux__)
// The ports that sysfs under `sysfsRoot` shows (normally "/sys"), as named
// under /dev, sorted by name.
std::vector<SerialPortInfo> listSysfsSerialPorts(const std::filesystem::path& sysfsRoot,
                                                 const std::filesystem::path& devRoot = "/dev");
#endif

}  // namespace lumvara
