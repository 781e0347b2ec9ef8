#pragma once
// What the host makes of a dongle's version text, how two version texts
// compare, and what may stand for the latest version. No toolkit and no
// network here: the detection handler, the window, the bus and the web
// query share these rules.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumvara {

// The fixed latest-version text that stands for "the web query failed".
inline constexpr std::string_view LATEST_VERSION_UNAVAILABLE = "Unable";

struct DongleFirmware {
    std::string variant;          // last character when it is not a decimal digit, else empty
    std::string firmwareVersion;  // the version text without its variant letter
    bool a2dpSink = false;        // the text begins with "AS": sink firmware
};

DongleFirmware dongleFirmwareFrom(std::string_view versionText);

// Compares two version texts run by run: runs of decimal digits as numbers,
// other runs as text; a text that runs out first is the smaller.
// Returns a negative number, zero or a positive number.
int compareVersionRuns(std::string_view a, std::string_view b);

// True when `latest` names a newer version than `current`.
bool isNewerVersion(std::string_view latest, std::string_view current);

// The longest latest-version text the vendor's answer may be.
inline constexpr std::size_t MAX_LATEST_VERSION_BYTES = 32;

// True when `text` looks like a version: 1 to MAX_LATEST_VERSION_BYTES bytes
// of printable ASCII without spaces. The window shows the latest version and
// puts it in a link; anything else in its place is not the vendor's version.
bool looksLikeVersion(std::string_view text);

}  // namespace lumvara
