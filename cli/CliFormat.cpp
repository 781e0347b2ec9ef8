/*
 * Turns a DongleStatus or a list of recent devices into one finished string, as JSON or as
 * readable lines; runStandalone picks the form by the command's json flag. The JSON status walks
 * the BUS_PROPERTIES table and lets each field's C++ type choose a jsonValue overload, while the
 * readable status is laid out line by line by hand. Text from outside passes through jsonString in
 * the one form and escapedForTerminal in the other. The functions share only constant word tables
 * and keep nothing between calls.
 */
#include "cli/CliFormat.hpp"

#include <array>
#include <cstdio>
#include <type_traits>
#include <variant>

#include "desktop/BusInterface.hpp"
#include "protocol/OutsideText.hpp"
#include "protocol/VeskFields.hpp"
#include "status/DongleFacts.hpp"

namespace lumvara {

namespace {

// Both tables are indexed by the audio mode's number, so their order must stay 0, 1, 2 as in
// CliCommand::audioMode. The keys go into the JSON, the words into the readable lines.
constexpr std::array<std::string_view, 3> AUDIO_MODE_KEYS{"hq", "gaming", "broadcast"};
constexpr std::array<std::string_view, 3> AUDIO_MODE_WORDS{"high quality", "gaming", "broadcast"};

std::string jsonByte(std::uint8_t value) {
    return value == DongleStatus::UNKNOWN ? "null" : std::to_string(value);
}

std::string jsonBool(bool value) {
    return value ? "true" : "false";
}

// The overloads are told apart by the exact type of the status member. A bare string literal must
// not be passed here: its pointer would convert to bool before std::string and print true.
std::string jsonValue(bool value) {
    return jsonBool(value);
}
std::string jsonValue(std::uint8_t value) {
    return jsonByte(value);
}
std::string jsonValue(std::int16_t value) {
    return std::to_string(value);
}
std::string jsonValue(const std::string& value) {
    return jsonString(value);
}
std::string jsonValue(const std::vector<std::string>& values) {
    std::string out = "[";
    for (const std::string& value : values) {
        // More than the opening bracket means an element is already there, so an empty list gives
        // [].
        if (out.size() > 1) out += ',';
        out += jsonString(value);
    }
    return out + "]";
}

// The property's name from a small letter: "FirmwareVersion" is
// "firmwareVersion". The names are ASCII, and no locale may change them.
std::string jsonFieldName(std::string_view propertyName) {
    std::string name(propertyName);
    if (name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
    return name;
}

std::string jsonValue(const StatusField& field, const DongleStatus& status) {
    return std::visit(
        [&status](auto member) -> std::string {
            // The test must be if constexpr: a monostate is no member pointer, and the other
            // branch would not compile for it. A property without a field becomes null.
            if constexpr (std::is_same_v<decltype(member), std::monostate>)
                return "null";
            else
                return jsonValue(status.*member);
        },
        field);
}

template <std::size_t N>
std::string_view wordFor(std::uint8_t value, const std::array<std::string_view, N>& words) {
    // A value past the table gives an empty view, which the callers test for and replace with
    // their own fallback.
    return value < words.size() ? words[value] : std::string_view{};
}

// "Connected (4)": the window's word and the dongle's number.
template <std::size_t N>
std::string stateText(std::uint8_t value, const std::array<std::string_view, N>& words) {
    // Tested first, so that the marker is not printed as a number. Another value without a word
    // shows as its bare number.
    if (value == DongleStatus::UNKNOWN) return "unknown";
    const std::string_view word = wordFor(value, words);
    const std::string number = std::to_string(value);
    return word.empty() ? number : std::string(word) + " (" + number + ")";
}

const char* onOff(bool value) {
    return value ? "on" : "off";
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    while (!text.empty()) {
        // Unsigned, because a plain char may be negative from 0x80 up and would then pass the test
        // for control characters below.
        const auto byte = static_cast<unsigned char>(text[0]);
        std::size_t length = 1;
        if (byte == '"') {
            out += "\\\"";
        } else if (byte == '\\') {
            out += "\\\\";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else if ((length = vesk_fields::validUtf8SequenceLength(text)) > 0) {
            out.append(text.substr(0, length));
        } else {
            // The failed check left length at 0, and removing nothing would loop for ever. One bad
            // byte is dropped for each replacement character, and reading resumes at the next
            // byte.
            length = 1;
            out += "\\ufffd";
        }
        text.remove_prefix(length);
    }
    out += '"';
    return out;
}

// There is no early return for a missing dongle as in statusText, so scripts find the same field
// names either way.
std::string statusJson(const DongleStatus& s) {
    std::string out = "{";
    for (const BusProperty& property : BUS_PROPERTIES) {
        // The problem is the exit status's and the message's to tell.
        if (!property.fromStatus() || property.field == StatusField(&DongleStatus::problem))
            continue;
        // The length decides on the comma, not the position in the table, since the first
        // properties may be skipped.
        if (out.size() > 1) out += ',';
        out += '"';
        out += jsonFieldName(property.name);
        out += "\":";
        // The audio mode by the word the `mode` command takes.
        if (property.field == StatusField(&DongleStatus::audioMode)) {
            // Mode 1 becomes "gaming"; a number outside 0 to 2 becomes null.
            const std::string_view mode = wordFor(s.audioMode, AUDIO_MODE_KEYS);
            out += mode.empty() ? "null" : jsonString(mode);
        } else {
            out += jsonValue(property.field, s);
        }
    }
    return out + "}\n";
}

std::string statusText(const DongleStatus& s) {
    if (!s.connected) return "Connected: no\n";
    std::string out;
    // The views may point into temporaries, such as stateText's result, which last only until the
    // call ends; the text is copied at once.
    auto line = [&](std::string_view key, std::string_view value) {
        out.append(key);
        out += ": ";
        out.append(value);
        out += '\n';
    };
    // What the dongle or the system named: escaped, so that no name can
    // start a line of its own or drive the terminal.
    auto outsideLine = [&](std::string_view key, std::string_view value) {
        line(key, escapedForTerminal(value));
    };
    line("Connected", "yes");
    outsideLine("Port", s.port);
    outsideLine("Firmware version", s.firmwareVersion);
    const std::string_view mode = wordFor(s.audioMode, AUDIO_MODE_WORDS);
    line("Audio mode", mode.empty() ? "unknown" : mode);
    line("Source state", stateText(s.sourceState, SOURCE_STATE_WORDS));
    line("LE Audio state", stateText(s.leAudioState, LE_AUDIO_STATE_WORDS));
    outsideLine("Codec", s.codec);
    // An RSSI of 0 counts as no reading here.
    line("RSSI", s.rssi == 0 ? "unknown" : std::to_string(s.rssi) + " dBm");
    outsideLine("Broadcast name", s.broadcastName);
    line("Public broadcast", onOff(s.publicBroadcast));
    line("High-quality music broadcast", onOff(s.broadcastHighQuality));
    line("Encrypted broadcast", onOff(s.broadcastEncrypt));
    line("LED", onOff(s.led));
    line("aptX Lossless", onOff(s.aptxLossless));
    line("GATT client", onOff(s.gattClient));
    line("Prefer LE Audio", onOff(s.preferLeAudio));
    if (s.recentDevices.empty()) line("Recent devices", "none");
    // Rows are numbered from 1, the number that CliCommand::deviceIndex turns back into an index.
    for (std::size_t row = 0; row < s.recentDevices.size(); ++row)
        outsideLine("Recent device " + std::to_string(row + 1), s.recentDevices[row]);
    return out;
}

std::string devicesJson(const std::vector<std::string>& devices) {
    std::string out = "{\"devices\":[";
    for (std::size_t row = 0; row < devices.size(); ++row) {
        if (row > 0) out += ',';
        out += "{\"number\":" + std::to_string(row + 1) + ",\"name\":" + jsonString(devices[row]) +
               "}";
    }
    return out + "]}\n";
}

// With no devices the result is an empty string.
std::string devicesText(const std::vector<std::string>& devices) {
    std::string out;
    for (std::size_t row = 0; row < devices.size(); ++row)
        out += std::to_string(row + 1) + "  " + escapedForTerminal(devices[row]) + "\n";
    return out;
}

}  // namespace lumvara
