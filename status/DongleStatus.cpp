/*
 * Keeps one DongleStatus as the current picture of the dongle and tells listeners when it changes.
 * Detection results and the dongle's indications all pass through change(), which edits a copy,
 * compares it and reports the old and the new status. News of newer firmware takes a separate
 * path: it goes to its own listeners and leaves the status as it is. The detection number ties
 * such news to the dongle it was asked for.
 */
#include "status/DongleStatus.hpp"

#include <utility>

#include "protocol/FirmwareVersion.hpp"
#include "protocol/VeskMsgBm.hpp"
#include "status/DongleFacts.hpp"

namespace lumvara {

namespace {

using namespace broadcast_mode_bits;

// A state the window can name; any other keeps what it had.
void setKnownByte(std::uint8_t& field, int value, int count) {
    // With 12 source states, 11 is stored and 12 or -1 is ignored. The range check also keeps the
    // cast to a byte from losing anything.
    if (value >= 0 && value < count) field = static_cast<std::uint8_t>(value);
}

// The states with a word; the window shows no other.
constexpr int SOURCE_STATE_COUNT = static_cast<int>(SOURCE_STATE_WORDS.size());
constexpr int LE_AUDIO_STATE_COUNT = static_cast<int>(LE_AUDIO_STATE_WORDS.size());
// The modes 0 to 2; a mode added to the protocol is ignored until this count grows.
constexpr int AUDIO_MODE_COUNT = 3;

}  // namespace

std::string notPermittedProblem(const std::string& path) {
    return "Lumvara may not open your Tarnwick dongle (" + path +
           "): see Permissions in the README";
}

DongleStatusTracker::DongleStatusTracker(CodecWords codecWords)
    : codecWords(std::move(codecWords)) {}

// A new listener is not told the present status; it hears from the next change on.
void DongleStatusTracker::addListener(Listener listener) {
    listeners.push_back(std::move(listener));
}

void DongleStatusTracker::addNewerFirmwareListener(NewerFirmwareListener listener) {
    newerFirmwareListeners.push_back(std::move(listener));
}

void DongleStatusTracker::change(const std::function<void(DongleStatus&)>& edit) {
    // The edit works on a copy, so the old status stays whole for the comparison and for the
    // listeners.
    DongleStatus next = current;
    edit(next);
    // A repeated report changes nothing and reaches no listener, so an echo followed by an equal
    // indication is announced once.
    if (next == current) return;
    // current is replaced before the listeners run, so one that asks the tracker for its status
    // already gets the new values.
    const DongleStatus before = std::exchange(current, std::move(next));
    for (const Listener& listener : listeners)
        listener(before, current);
}

void DongleStatusTracker::dongleFound(const std::string& port, const std::string& versionText,
                                      std::uint64_t detection) {
    const DongleFirmware firmware = dongleFirmwareFrom(versionText);
    // Remembered so that latestVersionFound can tell this dongle's answer from one asked for an
    // earlier detection.
    connectedDetection = detection;
    // Reset and new facts share one edit, so listeners do not see an empty status in between.
    change([&](DongleStatus& status) {
        // Nothing from an earlier dongle describes this one.
        status = DongleStatus{};
        status.connected = true;
        status.port = port;
        status.firmwareVersion = firmware.firmwareVersion;
        status.sinkFirmware = firmware.a2dpSink;
    });
}

void DongleStatusTracker::dongleMissing() {
    // Goes back to 0 together with the status, so that no earlier detection stays on record.
    connectedDetection = 0;
    change([](DongleStatus& status) { status = DongleStatus{}; });
}

void DongleStatusTracker::dongleForbidden(const std::string& path) {
    connectedDetection = 0;
    change([&](DongleStatus& status) {
        status = DongleStatus{};
        // Set after the reset, which would wipe it; connected stays at its default.
        status.problem = notPermittedProblem(path);
    });
}

void DongleStatusTracker::latestVersionFound(std::uint64_t detection,
                                             const std::string& latestVersion) {
    // The answer may come after the dongle was unplugged or replaced. If detection 3 asked and
    // detection 4 is now connected, the answer is dropped.
    if (!current.connected || detection != connectedDetection ||
        latestVersionNews(latestVersion, current.firmwareVersion) != LatestVersionNews::Newer)
        return;
    for (const NewerFirmwareListener& listener : newerFirmwareListeners)
        listener(latestVersion);
}

void DongleStatusTracker::audioModeInd(int mode) {
    // The mode keeps its default on sink firmware, whatever is reported.
    if (!hasAudioModes(current.sinkFirmware)) return;
    change([&](DongleStatus& status) { setKnownByte(status.audioMode, mode, AUDIO_MODE_COUNT); });
}

void DongleStatusTracker::sourceStateInd(int state) {
    change(
        [&](DongleStatus& status) { setKnownByte(status.sourceState, state, SOURCE_STATE_COUNT); });
}

void DongleStatusTracker::leAudioStateInd(int state) {
    change([&](DongleStatus& status) {
        setKnownByte(status.leAudioState, state, LE_AUDIO_STATE_COUNT);
    });
}

void DongleStatusTracker::broadcastModeInd(int state) {
    // One edit sets all three flags, so a report that alters several of them is announced once.
    change([&](DongleStatus& status) {
        status.broadcastEncrypt = (state & ENCRYPTED) != 0;
        status.publicBroadcast = (state & PUBLIC_BROADCAST) != 0;
        status.broadcastHighQuality = (state & HIGH_QUALITY_MUSIC) != 0;
    });
}

void DongleStatusTracker::preferLeaInd(int state) {
    change([&](DongleStatus& status) { status.preferLeAudio = state == 1; });
}

void DongleStatusTracker::broadcastNameInd(const std::string& name) {
    change([&](DongleStatus& status) { status.broadcastName = name; });
}

void DongleStatusTracker::pairedDevicesUpdateInd(const std::vector<std::string>& pairedDevices) {
    // The report replaces the whole list, so row numbers held from before may now mean other
    // devices.
    change([&](DongleStatus& status) { status.recentDevices = pairedDevices; });
}

void DongleStatusTracker::audioCodecInUseInd(int codec, int rssi, int rate) {
    // The text and the number come from the same report in one edit, so listeners do not see them
    // disagree.
    change([&](DongleStatus& status) {
        status.codec = codecText(codec, rssi, rate, codecWords);
        status.rssi = static_cast<std::int16_t>(rssiDbm(codec, rssi));
    });
}

void DongleStatusTracker::ledEnabledInd(int enabled) {
    change([&](DongleStatus& status) { status.led = enabled != 0; });
}

void DongleStatusTracker::aptxLosslessEnabledInd(int enabled) {
    change([&](DongleStatus& status) { status.aptxLossless = enabled != 0; });
}

void DongleStatusTracker::gattClientEnabledInd(int enabled) {
    change([&](DongleStatus& status) { status.gattClient = enabled != 0; });
}

}  // namespace lumvara
