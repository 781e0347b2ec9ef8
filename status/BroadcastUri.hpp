#pragma once
// The Broadcast Audio URI that lets a phone or a broadcast assistant join the
// dongle's LE broadcast, and the QR code that carries it. Pure functions, on
// any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumvara {

// What the dongle's state tells of its broadcast. The dongle never reports
// its key: `key` is one the user typed, given only when it is to be shared.
struct BroadcastShare {
    std::string name;  // UTF-8; empty when the dongle has not told it
    bool highQuality = false;
    bool encrypted = false;
    std::optional<std::string> key;  // UTF-8
};

// "BLUETOOTH:UUID:184F;" with BN (the name), BC (the key, only for an
// encrypted broadcast) and SQ or HQ, each ended by ';', and a final ';'.
std::string broadcastAudioUri(const BroadcastShare& share);

// RFC 4648 base64 with padding, as the URI's fields carry their bytes.
std::string base64(std::string_view bytes);

// A QR code's modules, row by row, true for dark; square.
using QrModules = std::vector<std::vector<bool>>;

// The QR code of `text` (error correction M, the smallest version that fits),
// without its quiet zone. Throws std::length_error when the text does not fit.
QrModules qrModules(const std::string& text);

// The code as lines of UTF-8 half blocks, two module rows to a line, with a
// quiet zone of `quietModules` around it: a block or half block is dark.
std::vector<std::string> qrHalfBlockLines(const QrModules& modules, int quietModules = 4);

}  // namespace lumvara
