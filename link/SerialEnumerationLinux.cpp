// Linux: every tty in sysfs that has a device behind it; USB ports carry the
// identity of their USB device, found by walking up to the directory that
// holds idVendor.
#include <algorithm>
#include <cctype>
#include <fstream>

#include "link/SystemSerial.hpp"

namespace lumvara {

namespace fs = std::filesystem;

namespace {

// A missing or unreadable file leaves value empty, so callers cannot tell an absent attribute from
// an empty one.
std::string attribute(const fs::path& directory, const char* name) {
    std::ifstream file(directory / name);
    std::string value;
    std::getline(file, value);
    // The cast matters: isspace is undefined for negative char values, which bytes outside ASCII
    // can be.
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
        value.pop_back();
    }
    return value;
}

// Makes hex digits uniform: "0a12" becomes "0A12", the form that hardware ids use.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Climbs from the tty's device towards devicesRoot. From .../1-2/1-2:1.0 it returns .../1-2 if
// idVendor lies there. Gives nullopt when no directory below devicesRoot has one.
std::optional<fs::path> usbDeviceAbove(fs::path directory, const fs::path& devicesRoot) {
    std::error_code error;
    // The root directory is its own parent, so without the has_relative_path test a path outside
    // devicesRoot could loop forever.
    while (directory.has_relative_path() && directory != devicesRoot &&
           directory.string().starts_with(devicesRoot.string())) {
        if (fs::exists(directory / "idVendor", error)) return directory;
        directory = directory.parent_path();
    }
    return std::nullopt;
}

std::string usbHardwareId(const fs::path& usbDevice, const fs::path& portDevice) {
    std::string id = "USB VID:PID=" + upper(attribute(usbDevice, "idVendor")) + ":" +
                     upper(attribute(usbDevice, "idProduct"));
    for (auto [label, name] : {std::pair{" SER=", "serial"}, std::pair{" MFR=", "manufacturer"},
                               std::pair{" PRODUCT=", "product"}}) {
        std::string value = attribute(usbDevice, name);
        // An empty attribute drops its label too, so the id has no dangling " SER=".
        if (!value.empty()) id += label + value;
    }
    return id + " LOCATION=" + portDevice.filename().string();
}

std::optional<SerialPortInfo> describeTty(const fs::directory_entry& tty,
                                          const fs::path& devicesRoot, const fs::path& devRoot) {
    std::error_code error;
    // Resolves the symlink to the real directory, because usbDeviceAbove climbs by path and must
    // meet the true parents.
    fs::path device = fs::canonical(tty.path() / "device", error);
    if (error) return std::nullopt;  // virtual consoles and ptys have no device
    // Built-in 8250 UARTs are listed whether or not any hardware answers.
    fs::path subsystem = fs::canonical(device / "subsystem", error);
    // A device without a subsystem link sets error and is kept; only a resolved "platform" is left
    // out.
    if (!error && subsystem.filename() == "platform") return std::nullopt;

    SerialPortInfo info;
    info.name = tty.path().filename().string();
    info.path = (devRoot / info.name).string();
    if (auto usbDevice = usbDeviceAbove(device, devicesRoot)) {
        std::string product = attribute(*usbDevice, "product");
        info.description = product.empty() ? info.name : product;
        info.hardwareId = usbHardwareId(*usbDevice, device);
    } else {
        info.description = info.name;
        info.hardwareId = "n/a";
    }
    return info;
}

}  // namespace

std::vector<SerialPortInfo> listSysfsSerialPorts(const fs::path& sysfsRoot,
                                                 const fs::path& devRoot) {
    std::vector<SerialPortInfo> ports;
    std::error_code error;
    // Canonical like the device paths it is compared with; otherwise a sysfsRoot reached through a
    // symlink would match none of them.
    const fs::path devicesRoot = fs::weakly_canonical(sysfsRoot) / "devices";
    // If the directory cannot be opened, the iterator starts at its end, so the loop is skipped
    // and the check after it throws.
    for (const fs::directory_entry& tty : fs::directory_iterator(sysfsRoot / "class/tty", error)) {
        if (auto info = describeTty(tty, devicesRoot, devRoot)) ports.push_back(std::move(*info));
    }
    if (error) throw SerialError("could not list the serial ports: " + error.message());
    // Compares names as text, so ttyUSB10 comes before ttyUSB2.
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.name < b.name; });
    return ports;
}

std::vector<SerialPortInfo> listSystemSerialPorts() {
    return listSysfsSerialPorts("/sys");
}

}  // namespace lumvara
