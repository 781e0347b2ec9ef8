#pragma once
// What the dongle's reports mean, written once for the window, the bus, the
// tray and the command line: the words for its states, which recent device
// is in use, what sink firmware lacks, and when a latest version is news.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace lumvara {

// Marks an English word for the catalogs (scripts/update-pot.sh reads these
// marks); the window shows the word translated, the command line as it is.
consteval std::string_view translatable(std::string_view word) {
    return word;
}

// The words for the source states the dongle reports, by number.
inline constexpr std::array<std::string_view, 12> SOURCE_STATE_WORDS{
    translatable("Initializing"),    translatable("Idle"),
    translatable("Pairing"),         translatable("Connecting"),
    translatable("Connected"),       translatable("Audio starting"),
    translatable("Audio streaming"), translatable("Audio stopping"),
    translatable("Disconnecting"),   translatable("Voice starting"),
    translatable("Voice streaming"), translatable("Voice stopping")};

// The words for the LE Audio states, by number.
inline constexpr std::array<std::string_view, 7> LE_AUDIO_STATE_WORDS{
    translatable("Disconnected"),       translatable("Connected"),
    translatable("Unicast starting"),   translatable("Unicast streaming"),
    translatable("Broadcast starting"), translatable("Broadcast streaming"),
    translatable("Streaming stopping")};

// The source states from this one on have a device connected.
inline constexpr int SOURCE_CONNECTED = 4;

// True when the recent device in row `index` is the one connected now: the
// dongle keeps the device in use first in its list.
constexpr bool isRecentDeviceInUse(std::size_t index, std::optional<int> sourceState) {
    return index == 0 && sourceState && *sourceState >= SOURCE_CONNECTED;
}

// Sink firmware has no audio modes: a mode it reports is not shown.
constexpr bool hasAudioModes(bool sinkFirmware) {
    return !sinkFirmware;
}

enum class LatestVersionNews {
    Unavailable,  // the vendor could not be asked
    Newer,        // an upgrade is available
    NotNewer,     // the dongle has the latest version, or a newer one
};

// What the vendor's latest version means for a dongle with firmware `current`.
LatestVersionNews latestVersionNews(std::string_view latest, std::string_view current);

}  // namespace lumvara
