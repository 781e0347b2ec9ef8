#pragma once
// How the command line prints the dongle's state and its recent devices:
// readable lines, or one JSON object whose field names scripts rely on.

#include <string>
#include <string_view>
#include <vector>

#include "status/DongleStatus.hpp"

namespace lumvara {

// `text` as a JSON string, quotes included. UTF-8 passes through; a byte
// that starts no valid UTF-8 sequence becomes U+FFFD, so the document is
// always valid.
std::string jsonString(std::string_view text);

// Each ends with a newline. The readable lines show the dongle's texts with
// their control characters escaped (escapedForTerminal).
std::string statusJson(const DongleStatus& status);
std::string statusText(const DongleStatus& status);
std::string devicesJson(const std::vector<std::string>& devices);
std::string devicesText(const std::vector<std::string>& devices);

}  // namespace lumvara
