/*
 * Words a codec number, signal byte and bit rate for display; codecText and rssiDbm both ask
 * tellsLinkQuality, so they agree on when a signal strength is told.
 */
#include "status/CodecText.hpp"

#include <iterator>

namespace lumvara {

namespace {

// Codes 6 and 8 are both aptX Adaptive.
constexpr const char* CODEC_NAMES[] = {
    "None",
    "CVSD",
    "mSBC/WBS",
    "SBC",
    "aptX\u2122",
    "aptX\u2122 HD",
    "aptX\u2122 Adaptive",
    "LC3",
    "aptX\u2122 Adaptive",
    "aptX\u2122 Lite",
    "aptX\u2122 Lossless",
    "aptX\u2122 Voice",
};
constexpr int CODEC_COUNT = static_cast<int>(std::size(CODEC_NAMES));
constexpr int APTX_ADAPTIVE = 6;
constexpr int APTX_LOSSLESS = 10;

bool tellsLinkQuality(int codec, int rssi) {
    // An rssi of 0 stands for no reading.
    return (codec == APTX_ADAPTIVE || codec == APTX_LOSSLESS) && rssi != 0;
}

}  // namespace

std::string codecText(int codec, int rssi, int rate, const CodecWords& words) {
    // A number outside the table, negative ones included, gets the caller's word for unknown.
    const std::string name =
        codec >= 0 && codec < CODEC_COUNT ? std::string(CODEC_NAMES[codec]) : words.unknown;
    if (!tellsLinkQuality(codec, rssi)) return name;
    // Codec 6 with rssi 200 and rate 420 ends in "@ 420Kbps RSSI -56dBm".
    return name + " @ " + std::to_string(rate) + "Kbps " + words.rssi + " " +
           std::to_string(rssiDbm(codec, rssi)) + "dBm";
}

int rssiDbm(int codec, int rssi) {
    // The dongle sends the signed byte as 0..255.
    return tellsLinkQuality(codec, rssi) ? rssi - 256 : 0;
}

}  // namespace lumvara
