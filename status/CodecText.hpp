#pragma once
// The codec in use as the window words it. No toolkit: the window, the
// session bus and the command line show the same text.

#include <string>
#include <string_view>

namespace lumvara {

// The words that the caller translates.
struct CodecWords {
    std::string unknown = "Unknown";
    std::string rssi = "RSSI";
};

// `codec`, `rssi` and `rate` as the dongle reports them; the link's quality
// is told for aptX Adaptive and aptX Lossless when the dongle knows it.
std::string codecText(int codec, int rssi, int rate, const CodecWords& words);

// The reported signal strength in dBm, or 0 when the report tells none.
int rssiDbm(int codec, int rssi);

}  // namespace lumvara
