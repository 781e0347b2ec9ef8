// macOS: the IOKit serial services, with the USB identity of the device above.
#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOKitLib.h>
#include <IOKit/serial/IOSerialKeys.h>

#include <algorithm>
#include <cstdio>

#include "link/SystemSerial.hpp"

namespace lumvara {

namespace {

// Releases an IOKit object when it goes out of scope.
class IoObject {
  public:
    // Takes over one reference. Copying is deleted because two owners would release it twice.
    explicit IoObject(io_object_t object) : object(object) {}
    ~IoObject() { IOObjectRelease(object); }
    IoObject(const IoObject&) = delete;
    IoObject& operator=(const IoObject&) = delete;

  private:
    io_object_t object;
};

// Looks on the service and then up through its parents, since the USB properties sit on a device
// above the serial service. The caller owns the returned value and must release it; null means not
// found.
CFTypeRef searchProperty(io_object_t service, const char* key) {
    CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
    if (name == nullptr) return nullptr;
    CFTypeRef value =
        IORegistryEntrySearchCFProperty(service, kIOServicePlane, name, kCFAllocatorDefault,
                                        kIORegistryIterateRecursively | kIORegistryIterateParents);
    CFRelease(name);
    return value;
}

std::string stringProperty(io_object_t service, const char* key) {
    CFTypeRef value = searchProperty(service, key);
    std::string text;
    char buffer[256];
    // Null is tested first because CFGetTypeID must not be given it. Text that does not fit the
    // buffer with its terminator gives an empty string, just like a missing property.
    if (value && CFGetTypeID(value) == CFStringGetTypeID() &&
        CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof buffer,
                           kCFStringEncodingUTF8)) {
        text = buffer;
    }
    if (value) CFRelease(value);
    return text;
}

int numberProperty(io_object_t service, const char* key) {
    CFTypeRef value = searchProperty(service, key);
    // Stays -1 when the property is absent or not a number; describe relies on that, as real ids
    // are not negative.
    int number = -1;
    if (value && CFGetTypeID(value) == CFNumberGetTypeID()) {
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &number);
    }
    if (value) CFRelease(value);
    return number;
}

SerialPortInfo describe(io_object_t service) {
    SerialPortInfo info;
    info.path = stringProperty(service, kIOCalloutDeviceKey);
    // Drops the five characters of "/dev/": "/dev/cu.usbmodem1" becomes "cu.usbmodem1".
    info.name = info.path.starts_with("/dev/") ? info.path.substr(5) : info.path;
    int vendor = numberProperty(service, "idVendor");
    int product = numberProperty(service, "idProduct");
    std::string productName = stringProperty(service, "USB Product Name");
    info.description = productName.empty() ? info.name : productName;
    // One missing id is enough to treat the port as having no USB identity.
    if (vendor < 0 || product < 0) {
        info.hardwareId = "n/a";
        return info;
    }
    char ids[32];
    // Pads to four uppercase hex digits: vendor 2578 and product 16391 give "USB
    // VID:PID=0A12:4007".
    std::snprintf(ids, sizeof ids, "USB VID:PID=%04X:%04X", vendor, product);
    info.hardwareId = ids;
    for (auto [label, key] :
         {std::pair{" SER=", "USB Serial Number"}, std::pair{" MFR=", "USB Vendor Name"},
          std::pair{" PRODUCT=", "USB Product Name"}}) {
        std::string value = stringProperty(service, key);
        if (!value.empty()) info.hardwareId += label + value;
    }
    return info;
}

}  // namespace

std::vector<SerialPortInfo> listSystemSerialPorts() {
    io_iterator_t services;
    // IOServiceGetMatchingServices consumes the matching dictionary, so it must not be released
    // here.
    if (IOServiceGetMatchingServices(MACH_PORT_NULL, IOServiceMatching(kIOSerialBSDServiceValue),
                                     &services) != KERN_SUCCESS) {
        throw SerialError("could not list the serial ports");
    }
    // Frees the iterator on every way out, including an exception from describe.
    IoObject releaseServices(services);
    std::vector<SerialPortInfo> ports;
    // Each service comes with a reference of its own, released at the end of its turn; a zero
    // object ends the loop.
    while (io_object_t service = IOIteratorNext(services)) {
        IoObject releaseService(service);
        ports.push_back(describe(service));
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.name < b.name; });
    return ports;
}

}  // namespace lumvara
