/*
 * Checks a requested change against the tracker's status and sends it through VeskCommands only if
 * it is allowed. An empty result means that no check refused the change, not that the dongle has
 * accepted it; waiting for the answer is the caller's part. The device methods share a chain of
 * checks, from connected through devicesOffered to deviceRow, where each step first runs the one
 * before and returns its refusal unchanged.
 */
#include "app/status/DongleControl.hpp"

#include <algorithm>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMsgAm.hpp"

namespace lumvara {

namespace {

using audio_modes::BROADCAST;
using audio_modes::HIGH_QUALITY;

Refusal invalid(std::string message) {
    return {Refusal::Kind::InvalidArgument, std::move(message)};
}

Refusal notAvailable(std::string message) {
    return {Refusal::Kind::NotAvailable, std::move(message)};
}

// A text the dongle can take as one command's payload; `what` names it.
ControlResult checkText(const std::string& text, std::size_t maxBytes, const std::string& what) {
    // The checks run from the general to the particular, and the first that fails decides the
    // message.
    if (text.empty()) return invalid("The " + what + " is empty.");
    if (!vesk_fields::isValidUtf8(text)) return invalid("The " + what + " is not valid UTF-8.");
    if (vesk_fields::hasControlCharacter(text))
        return invalid("The " + what + " holds a control character, which cannot be sent.");
    // The limit counts bytes, not characters: an "é" in UTF-8 uses two of them.
    if (text.size() > maxBytes)
        return invalid("The " + what + " takes " + std::to_string(text.size()) +
                       " bytes; the dongle takes at most " + std::to_string(maxBytes) + ".");
    return std::nullopt;
}

}  // namespace

DongleControl::DongleControl(VeskCommands& commands, const DongleStatusTracker& tracker)
    : commands(commands), tracker(tracker) {}

// Two sources must agree. The tracker says whether a dongle is there at all, and the command side
// whether its state has been read; testing in this order gives each case its own message.
ControlResult DongleControl::connected() const {
    if (!tracker.status().connected)
        return Refusal{Refusal::Kind::NotConnected, "No dongle is connected."};
    if (!commands.isConnected())
        return Refusal{Refusal::Kind::NotConnected, "The dongle's state is still being read."};
    return std::nullopt;
}

ControlResult DongleControl::setAudioMode(int mode) {
    if (auto refused = connected()) return refused;
    // Tested before the cast-free value goes to the dongle, so negative modes and those above
    // broadcast are never sent.
    if (mode < 0 || mode > BROADCAST)
        return invalid("The audio mode is 0 (high quality), 1 (gaming) or 2 (broadcast).");
    if (tracker.status().sinkFirmware)
        return notAvailable("The dongle's firmware has no audio modes.");
    // Sent even when the dongle is in this mode already, unlike an unchanged broadcast name.
    commands.setAudioMode(mode);
    return std::nullopt;
}

// An unchanged name counts as success with nothing sent. runStandalone relies on that: it compares
// the number of commands sent and does not wait for a reply that would never come.
ControlResult DongleControl::setBroadcastName(const std::string& name) {
    if (auto refused = connected()) return refused;
    if (auto refused = checkText(name, MAX_BROADCAST_NAME_BYTES, "broadcast name")) return refused;
    // Each write is a write to the dongle's settings: the name it has stays.
    if (name != tracker.status().broadcastName) commands.setBroadcastName(name);
    return std::nullopt;
}

ControlResult DongleControl::setBroadcastKey(const std::string& key) {
    if (auto refused = connected()) return refused;
    // The message never quotes the key.
    if (auto refused = checkText(key, MAX_BROADCAST_KEY_BYTES, "broadcast key")) return refused;
    // There is no comparison with a present key here, so each accepted call sends one.
    commands.setBroadcastKey(key);
    return std::nullopt;
}

// The name is checked before the connection, so an unknown switch is reported as such even with no
// dongle connected.
ControlResult DongleControl::setSwitch(std::string_view name, bool on) {
    if (std::find(std::begin(SWITCH_NAMES), std::end(SWITCH_NAMES), name) == std::end(SWITCH_NAMES))
        return invalid("There is no switch \"" + std::string(name) + "\".");
    if (auto refused = connected()) return refused;
    const DongleStatus& status = tracker.status();
    // The window shows these two only in the mode they belong to.
    if (name == "AptxLossless" && status.audioMode != HIGH_QUALITY)
        return notAvailable("aptX Lossless can be switched in the high-quality mode only.");
    if (name == "GattClient" && status.audioMode != BROADCAST)
        return notAvailable("The GATT client can be switched in the broadcast mode only.");

    // The list check above guards this chain. A listed name without a branch of its own ends in
    // the last one, setPreferLea, so a new switch needs a branch here as well as its name in the
    // list.
    if (name == "Led")
        commands.enableLed(on);
    else if (name == "AptxLossless")
        commands.enableAptxLossless(on);
    else if (name == "GattClient")
        commands.enableGattClient(on);
    else if (name == "PublicBroadcast")
        commands.setPublicBroadcast(on);
    else if (name == "BroadcastHighQuality")
        commands.setBroadcastHighQuality(on);
    else if (name == "BroadcastEncrypt")
        commands.setBroadcastEncrypt(on);
    else
        commands.setPreferLea(on);
    return std::nullopt;
}

// The common condition for everything that touches the device list, including pairing and
// clearing, which need no row.
ControlResult DongleControl::devicesOffered() const {
    if (auto refused = connected()) return refused;
    const DongleStatus& status = tracker.status();
    // As the window's devices box: off while broadcasting, unless the
    // firmware has no modes.
    if (!status.sinkFirmware && status.audioMode == BROADCAST)
        return notAvailable("The recent devices are not offered in the broadcast mode.");
    return std::nullopt;
}

// With three devices, index 2 passes and index 3 is refused; an empty list refuses every index. A
// device number of 0 wraps to a huge unsigned index in CliCommand::deviceIndex and is refused here
// too.
ControlResult DongleControl::deviceRow(unsigned index) const {
    if (auto refused = devicesOffered()) return refused;
    const std::size_t count = tracker.status().recentDevices.size();
    if (index >= count)
        return invalid("There is no recent device " + std::to_string(index) + "; the list has " +
                       std::to_string(count) + ".");
    return std::nullopt;
}

ControlResult DongleControl::addDevice() {
    if (auto refused = devicesOffered()) return refused;
    commands.setNewPairing();
    return std::nullopt;
}

// The same command connects or disconnects, and nothing here tells which. A caller that wants only
// to connect must look at the status first, as runStandalone does with isDeviceInUse.
ControlResult DongleControl::toggleConnection(unsigned index) {
    if (auto refused = deviceRow(index)) return refused;
    // The row check bounds the index by the list's size before it is narrowed to int.
    commands.toggleConnection(static_cast<int>(index));
    return std::nullopt;
}

ControlResult DongleControl::deleteDevice(unsigned index) {
    if (auto refused = deviceRow(index)) return refused;
    commands.clearIndexedDevice(static_cast<int>(index));
    return std::nullopt;
}

// The list is not examined, so the command goes out even when it is empty.
ControlResult DongleControl::clearDevices() {
    if (auto refused = devicesOffered()) return refused;
    commands.clearAllPairedDevices();
    return std::nullopt;
}

}  // namespace lumvara
