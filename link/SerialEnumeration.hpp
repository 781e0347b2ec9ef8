#pragma once
// The platform's own port list, without the extra port.

#include <filesystem>
#include <vector>

#include "link/SerialPort.hpp"

std::vector<SerialPortInfo> listSystemSerialPorts();

#if defined(__linux__)
// The ports that sysfs under `sysfsRoot` shows (normally "/sys"), as named
// under /dev, sorted by name.
std::vector<SerialPortInfo> listSysfsSerialPorts(const std::filesystem::path& sysfsRoot,
                                                 const std::filesystem::path& devRoot = "/dev");
#endif
