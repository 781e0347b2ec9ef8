#pragma once
// What a firmware upgrade needs of the HID device-firmware-upgrade library:
// connect to the dongle's vendor-defined HID interface, send an image, follow
// its progress and disconnect. Every call is made on the upgrade thread.
//
// The library exists on Windows only (a DLL beside the executable); elsewhere
// opening it fails, and tests put a scripted library in its place.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace lumvara {

// The library could not be loaded, lacks an operation, or refused an argument.
class HidDfuError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class HidDfu {
  public:
    static constexpr int HIDDFU_ERROR_NONE = 0;  // every failure code is negative

    struct Connection {
        int result;
        int count;  // reported by the library, not needed by the upgrade
    };

    virtual ~HidDfu() = default;
    // Throws HidDfuError for an image name the library cannot be given; asked
    // before connecting, so that a refused name never leaves it connected.
    virtual void checkFileName(const std::string& fileName) { static_cast<void>(fileName); }
    virtual Connection hidDfuConnect(std::uint16_t vid, std::uint16_t pid, std::uint16_t usage,
                                     std::uint16_t usagePage) = 0;
    // fileName is UTF-8.
    virtual int hidDfuUpgradeBin(const std::string& fileName) = 0;
    // 0 to 100; 100 once the library has finished, successfully or not.
    virtual int hidDfuGetProgress() = 0;
    virtual int hidDfuGetResult() = 0;
    virtual int hidDfuDisconnect() = 0;
};

// Creates a binding from the application directory (UTF-8); throws HidDfuError.
using HidDfuFactory = std::function<std::unique_ptr<HidDfu>(const std::string& appPath)>;

// The system's library: on Windows HidDfu.dll from appPath; elsewhere none.
std::unique_ptr<HidDfu> openHidDfu(const std::string& appPath);

}  // namespace lumvara
