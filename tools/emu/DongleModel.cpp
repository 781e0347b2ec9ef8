/*
 * Turns one host line into the dongle's reply lines and carries out the changes it asks for.
 * handleHostLine checks the framing, then any fault set for the header, and passes the rest to
 * answer, which picks a report, a setting or an action. A refused line leaves the settings as they
 * were. The reports read the same settings that the host's lines change, so queries and describe()
 * show the latest values. Nothing here locks, so calls from several threads need ordering by the
 * caller.
 */
#include "tools/emu/DongleModel.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "tools/emu/LineText.hpp"

namespace lumvara {

namespace {

constexpr std::string_view OK = "OK";
constexpr std::string_view NOT_ALLOWED = "ER=01";
// Covers bad framing, unknown headers and malformed or out-of-range values; ER=01 is left for
// rejected headers and overlong keys.
constexpr std::string_view BAD_FORMAT = "ER=02";
constexpr std::string_view HOST_PREFIX = "BC:";

// Sized by MAX_DEVICES, so the constructor's clamped count cannot index past the end; raising the
// limit needs more names here.
constexpr std::array<std::string_view, DongleModel::MAX_DEVICES> DEFAULT_NAMES = {
    "Aurel Buds",    "Studio Desk",    "J\xC3\xBCrgen's Phone", "Car Kit",      "Orbit Headset",
    "Kitchen Radio", "Tessa's Tablet", "Lumen Earbuds",         "Office Dock",  "Garden Box",
    "Nova Watch",    "Bass Cube",      "Meeting Room",          "Trail Phones", "Loft Soundbar",
    "Coach Band",
};

// Patterns may use fewer than three numbers, since snprintf ignores surplus arguments. Results are
// cut at 31 characters, which the patterns here stay under.
std::string format(const char* pattern, int a, int b = 0, int c = 0) {
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), pattern, a, b, c);
    return buffer.data();
}

// A stable, distinct address per serial so that device lists look the same
// on every run and removed devices never come back under an old address.
std::string makeAddress(unsigned serial) {
    // The multiplier is odd, so serials differ modulo 2^24 and so do the results until 2^24
    // serials are used up. Serial 0 gives A4C1385F12E0, serial 1 gives A4C138FD4A59.
    unsigned low = (serial * 0x9E3779u + 0x5F12E0u) & 0xFFFFFFu;
    return "A4C138" + format("%06X", static_cast<int>(low));
}

// Host numbers are "%02X": at least two upper-case hex digits. Anything else
// is a host formatting fault that a strict dongle reports.
std::optional<int> parseHostNumber(std::string_view text) {
    // "05" is 5 but "5" is refused. Four digits at most keep the value within 0xFFFF.
    if (text.size() < 2 || text.size() > 4) return std::nullopt;
    // Checked before parseNumber because that also accepts lower-case digits, which a strict
    // dongle must refuse.
    bool allDigits = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    });
    if (!allDigits) return std::nullopt;
    return static_cast<int>(*line_text::parseNumber(text, 16));
}

std::vector<std::string> one(std::string_view line) {
    return {std::string(line)};
}

// Each header listed here needs a branch in report(), because answer() dereferences that result
// without testing it.
bool isQueryOnly(std::string_view header) {
    return header == "VR" || header == "ST" || header == "LA" || header == "AC";
}

}  // namespace

std::string composeFirmwareVersion(std::string version, bool sink, std::optional<char> variant) {
    if (variant) {
        // An existing variant letter is replaced, not added to: "1.4.2b" with variant 'c' becomes
        // "1.4.2c", and so does "1.4.2".
        if (!version.empty() && (version.back() < '0' || version.back() > '9')) version.pop_back();
        version += *variant;
    }
    if (sink && !version.starts_with("AS")) version = "AS" + version;
    return version;
}

DongleModel::DongleModel(std::string version, int deviceCount) {
    currentSettings.version = std::move(version);
    auto count = static_cast<std::size_t>(std::clamp(deviceCount, 0, int{MAX_DEVICES}));
    for (std::size_t i = 0; i < count; ++i) {
        addDevice(std::string(DEFAULT_NAMES[i]));
    }
}

// "BC:AM=01" splits into header "AM" and payload "01". "BC:AM=" has an empty payload, which is not
// the same as the missing payload of "BC:AM". Both are views into the given line and must not
// outlive this call.
std::vector<std::string> DongleModel::handleHostLine(std::string_view line) {
    if (!line.starts_with(HOST_PREFIX)) return one(BAD_FORMAT);
    std::string_view body = line.substr(HOST_PREFIX.size());
    if (body.size() < 2) return one(BAD_FORMAT);
    Payload payload;
    if (body.size() > 2) {
        if (body[2] != '=') return one(BAD_FORMAT);
        payload = body.substr(3);
    }
    std::string_view header = body.substr(0, 2);
    if (auto fault = headerFaults.find(header); fault != headerFaults.end()) {
        // An empty list means that the host gets no reply at all.
        if (fault->second == HeaderFault::Ignore) return {};
        return one(NOT_ALLOWED);
    }
    return answer(header, payload);
}

void DongleModel::setHeaderFault(std::string_view header, HeaderFault fault) {
    headerFaults.insert_or_assign(std::string(header), fault);
}

void DongleModel::clearHeaderFaults(HeaderFault fault) {
    std::erase_if(headerFaults, [&](const auto& entry) { return entry.second == fault; });
}

std::vector<std::string> DongleModel::headersWith(HeaderFault fault) const {
    std::vector<std::string> headers;
    for (const auto& [header, kind] : headerFaults) {
        if (kind == fault) headers.push_back(header);
    }
    return headers;
}

std::vector<std::string> DongleModel::answer(std::string_view header, Payload payload) {
    if (isQueryOnly(header)) return payload ? one(BAD_FORMAT) : one(*report(header));
    if (header == "FN") return payload ? one(BAD_FORMAT) : deviceListReport();
    // Without a payload a header is first taken as a query. Headers that report nothing, such as
    // CP or IQ, go on to answerAction.
    if (!payload) {
        if (auto line = report(header)) return one(*line);
    } else {
        auto reply = answerSetting(header, payload);
        if (!reply.empty()) return reply;
    }
    return answerAction(header, payload);
}

// An empty result tells answer() that the header is no setting, so each setting must return a
// line, also when it refuses the value.
std::vector<std::string> DongleModel::answerSetting(std::string_view header, Payload payload) {
    if (header == "AM") return one(setNumber(currentSettings.audioMode, *payload, 2));
    if (header == "LF") return one(setNumber(currentSettings.preferLea, *payload, 1));
    if (header == "BM") return one(setNumber(currentSettings.broadcastMode, *payload, 7));
    if (header == "FT") return one(setNumber(currentSettings.features, *payload, 7));
    if (header == "BN") return one(setBroadcastName(*payload));
    return {};
}

// Takes what is left after reports and settings, so an unknown header ends in the final ER=02. IQ
// and TC only reply and change no state.
std::vector<std::string> DongleModel::answerAction(std::string_view header, Payload payload) {
    if (header == "BE") return one(payload ? setBroadcastKey(*payload) : BAD_FORMAT);
    if (header == "IQ") return one(payload ? BAD_FORMAT : OK);
    if (header == "CP") return one(clearDevices(payload));
    if (header == "TC") return one(connectDevice(payload));
    if (header == "MD" && payload) {
        // setNumber writes an int but discoverable is a bool, so the value goes through a local
        // and is copied only after OK.
        int mode = 0;
        std::string reply = setNumber(mode, *payload, 1);
        if (reply == OK) currentSettings.discoverable = mode == 1;
        return one(reply);
    }
    return one(BAD_FORMAT);
}

// The field is written only after both checks, so a refused value keeps the old one. There is no
// lower bound to test, as parseHostNumber never yields a negative number.
std::string DongleModel::setNumber(int& field, std::string_view payload, int highest) {
    auto value = parseHostNumber(payload);
    if (!value || *value > highest) return std::string(BAD_FORMAT);
    field = *value;
    return std::string(OK);
}

std::string DongleModel::setBroadcastName(std::string_view payload) {
    // The limit counts bytes, not characters: a "ü" takes two of the 30.
    if (payload.empty() || payload.size() > MAX_NAME_BYTES || !line_text::isValidUtf8(payload)) {
        return std::string(BAD_FORMAT);
    }
    currentSettings.broadcastName = payload;
    return std::string(OK);
}

std::string DongleModel::setBroadcastKey(std::string_view payload) {
    if (payload.empty()) return std::string(BAD_FORMAT);
    // A key of 17 bytes or more gets ER=01, an empty one ER=02; either way the earlier key stays.
    if (payload.size() > MAX_KEY_BYTES) return std::string(NOT_ALLOWED);
    storedBroadcastKey = payload;
    // The settings carry only this flag. The key itself is kept outside them, so a copy of the
    // settings does not contain it.
    currentSettings.broadcastKeySet = true;
    return std::string(OK);
}

// "BC:CP" forgets all devices, "BC:CP=01" only the second, after which the later ones move down an
// index. "BC:CP=" is refused and does not count as clearing all.
std::string DongleModel::clearDevices(Payload payload) {
    if (!payload) {
        currentSettings.devices.clear();
        return std::string(OK);
    }
    auto index = existingIndex(payload);
    if (!index) return std::string(BAD_FORMAT);
    removeDevice(*index);
    return std::string(OK);
}

std::string DongleModel::connectDevice(Payload payload) {
    return std::string(existingIndex(payload) ? OK : BAD_FORMAT);
}

// The index is hexadecimal and counts from 0, so "0A" needs at least eleven devices. Missing,
// malformed and too large indexes all give nothing.
std::optional<std::size_t> DongleModel::existingIndex(Payload payload) const {
    if (!payload) return std::nullopt;
    auto index = parseHostNumber(*payload);
    if (!index || static_cast<std::size_t>(*index) >= currentSettings.devices.size()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(*index);
}

std::optional<std::string> DongleModel::report(std::string_view header) const {
    const DongleSettings& s = currentSettings;
    if (header == "VR") return "VR=" + s.version;
    if (header == "BN") return "BN=" + s.broadcastName;
    // Written in decimal although the host sends hex; the two look alike because setNumber accepts
    // at most 7 for these fields.
    if (header == "AM") return format("AM=%02d", s.audioMode);
    if (header == "ST") return format("ST=%02X", s.sourceState);
    if (header == "LA") return format("LA=%02d", s.leAudioState);
    if (header == "LF") return format("LF=%02d", s.preferLea);
    if (header == "BM") return format("BM=%02d", s.broadcastMode);
    if (header == "FT") return format("FT=%02d", s.features);
    if (header != "AC") return std::nullopt;
    // Signal and rate are added only for these two codecs and a nonzero rssi. The defaults give
    // "AC=06,C4,0258"; with rssi 0 the line is just "AC=06".
    bool showsLink = (s.codec == 0x06 || s.codec == 0x0A) && s.rssi != 0;
    if (showsLink) return format("AC=%02X,%02X,%04X", s.codec, s.rssi, s.rate);
    return format("AC=%02X", s.codec);
}

// The end line has no comma, which sets it apart from a device line. An empty list is the single
// line "FN=00".
std::vector<std::string> DongleModel::deviceListReport() const {
    std::vector<std::string> lines;
    const auto& devices = currentSettings.devices;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        std::string line = format("FN=%02d,", static_cast<int>(i)) + devices[i].address;
        // A nameless device's line ends after the address, without a trailing comma.
        if (!devices[i].name.empty()) line += "," + devices[i].name;
        lines.push_back(std::move(line));
    }
    lines.push_back(format("FN=%02d", static_cast<int>(devices.size())));
    return lines;
}

bool DongleModel::addDevice(std::string name) {
    if (currentSettings.devices.size() >= MAX_DEVICES) return false;
    // The serial advances only when a device is added and is never given back on removal, which
    // keeps addresses from being reused.
    currentSettings.devices.push_back({makeAddress(nextDeviceSerial++), std::move(name)});
    return true;
}

bool DongleModel::removeDevice(std::size_t index) {
    auto& devices = currentSettings.devices;
    if (index >= devices.size()) return false;
    devices.erase(devices.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

// The report() calls are dereferenced untested, so a header added here must be one that always has
// a value.
std::vector<std::string> DongleModel::describe() const {
    const DongleSettings& s = currentSettings;
    std::string summary = "state VR=" + s.version + " " + *report("AM") + " " + *report("ST") +
                          " " + *report("LA") + " " + *report("LF") + " " + *report("BM") + " " +
                          *report("FT") + " " + *report("AC");
    summary += " BN=\"" + line_text::printable(s.broadcastName) + "\"";
    summary += s.broadcastKeySet ? " key=set" : " key=unset";
    summary += s.discoverable ? " discoverable=on" : " discoverable=off";
    std::vector<std::string> lines{summary};
    // The list's end line is included, so the last line for three devices is "device FN=03". Names
    // pass through printable() because valid UTF-8 can still hold control characters.
    for (const std::string& line : deviceListReport()) {
        lines.push_back("device " + line_text::printable(line));
    }
    return lines;
}

}  // namespace lumvara
