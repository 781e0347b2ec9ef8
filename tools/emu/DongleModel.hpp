#pragma once
// The dongle as the host sees it over the wire, without any I/O: it answers
// one host line at a time and builds the lines the dongle sends on its own.
// Keeping it free of the pty lets tests drive every answer directly.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumvara {

struct RecentDevice {
    std::string address;  // 12 hex digits
    std::string name;     // UTF-8; empty for a device that never told its name
};

struct DongleSettings {
    std::string version = "1.4.2b";
    int audioMode = 0;
    int sourceState = 0x04;
    int leAudioState = 0;
    int preferLea = 1;
    int broadcastMode = 2;
    std::string broadcastName = "Lumvara Cast";
    int features = 5;
    int codec = 0x06;
    int rssi = 0xC4;
    int rate = 0x0258;
    bool broadcastKeySet = false;
    bool discoverable = false;
    std::vector<RecentDevice> devices;
};

// What a faulty dongle does with a host line of one header instead of answering it.
enum class HeaderFault {
    Ignore,  // no reply at all
    Reject,  // ER=01 in place of the reply
};

// The version text the dongle reports: a trailing non-digit names the
// firmware variant, and sink firmware starts with "AS".
std::string composeFirmwareVersion(std::string version, bool sink, std::optional<char> variant);

class DongleModel {
  public:
    static constexpr std::size_t MAX_DEVICES = 16;
    static constexpr std::size_t MAX_NAME_BYTES = 30;
    static constexpr std::size_t MAX_KEY_BYTES = 16;

    // deviceCount is clamped to 0..MAX_DEVICES.
    explicit DongleModel(std::string version = "1.4.2b", int deviceCount = 3);

    // The reply lines, without CR LF, to one host line given without CR LF.
    std::vector<std::string> handleHostLine(std::string_view line);

    // Lines of this header are then faulted instead of carried out, until the
    // fault is cleared; the fault given last for a header is the one it has.
    // Only lines framed as "BC:HH" or "BC:HH=..." have a header: the dongle
    // checks the framing first, so anything else still gets ER=02.
    void setHeaderFault(std::string_view header, HeaderFault fault);
    void clearHeaderFaults(HeaderFault fault);
    // In alphabetical order.
    std::vector<std::string> headersWith(HeaderFault fault) const;

    // The line that reports the current value of one header ("ST" gives
    // "ST=04"), or nothing for a header that carries no value.
    std::optional<std::string> report(std::string_view header) const;
    // One FN line per recently used device, then the end line with the count.
    std::vector<std::string> deviceListReport() const;

    // Devices added later get addresses no earlier device had. False when full.
    bool addDevice(std::string name);
    bool removeDevice(std::size_t index);

    // Human-readable lines for the console; the broadcast key never appears.
    std::vector<std::string> describe() const;

    // Kept for the dongle's own use; describe() and the console never show it.
    const std::string& broadcastKey() const { return storedBroadcastKey; }

    DongleSettings& settings() { return currentSettings; }
    const DongleSettings& settings() const { return currentSettings; }

  private:
    using Payload = std::optional<std::string_view>;

    std::vector<std::string> answer(std::string_view header, Payload payload);
    std::vector<std::string> answerSetting(std::string_view header, Payload payload);
    std::vector<std::string> answerAction(std::string_view header, Payload payload);
    std::string setNumber(int& field, std::string_view payload, int highest);
    std::string setBroadcastName(std::string_view payload);
    std::string setBroadcastKey(std::string_view payload);
    std::string clearDevices(Payload payload);
    std::string connectDevice(Payload payload);
    std::optional<std::size_t> existingIndex(Payload payload) const;

    DongleSettings currentSettings;
    std::map<std::string, HeaderFault, std::less<>> headerFaults;
    std::string storedBroadcastKey;
    unsigned nextDeviceSerial = 0;
};

}  // namespace lumvara
