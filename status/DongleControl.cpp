/*
 * Checks a requested change against the tracked status and sends it only when every check passes.
 * The checks build on each other: deviceRow calls devicesOffered, which calls connected. A
 * returned refusal means that nothing was sent and that done is dropped uncalled; an empty result
 * says only that the change was passed on. What the dongle made of it arrives later through done,
 * and refusalFor turns that answer into the same Refusal type.
 */
#include "status/DongleControl.hpp"

#include <algorithm>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMsgAm.hpp"

namespace lumvara {

namespace {

using audio_modes::BROADCAST;
using audio_modes::HIGH_QUALITY;

// For a request whose argument is wrong in itself, whereas notAvailable is for one that the
// present mode or firmware rules out.
Refusal invalid(std::string message) {
    return {Refusal::Kind::InvalidArgument, std::move(message)};
}

Refusal notAvailable(std::string message) {
    return {Refusal::Kind::NotAvailable, std::move(message)};
}

// A text the dongle can take as one command's payload; `what` names it.
ControlResult checkText(const std::string& text, std::size_t maxBytes, const std::string& what) {
    // The UTF-8 check comes before the search for control characters, and the length last, so the
    // message names the first problem in that order.
    if (text.empty()) return invalid("The " + what + " is empty.");
    if (!vesk_fields::isValidUtf8(text)) return invalid("The " + what + " is not valid UTF-8.");
    if (vesk_fields::hasControlCharacter(text))
        return invalid("The " + what + " holds a control character, which cannot be sent.");
    // The limit counts bytes, not characters: 16 letters "é" take 32 bytes and exceed the 30 of a
    // broadcast name.
    if (text.size() > maxBytes)
        return invalid("The " + what + " takes " + std::to_string(text.size()) +
                       " bytes; the dongle takes at most " + std::to_string(maxBytes) + ".");
    return std::nullopt;
}

// A name the caller made up is quoted back only when it cannot carry
// anything but itself into a log line or a terminal.
bool quotable(std::string_view name) {
    constexpr std::size_t MAX_QUOTED_BYTES = 32;
    // Spaces and bytes from 0x80 up fail as well: where char is signed such bytes are negative and
    // fall below ' ', elsewhere they lie above 0x7F.
    return name.size() <= MAX_QUOTED_BYTES &&
           std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

}  // namespace

// Unchanged counts as success, since the dongle already has the wanted value.
ControlResult refusalFor(const CommandAnswer& answer) {
    using Kind = CommandAnswer::Kind;
    switch (answer.kind) {
        case Kind::Accepted:
        case Kind::Unchanged:
            return std::nullopt;
        case Kind::Refused:
            // The dongle's two codes, as its protocol defines them.
            if (answer.errorCode == 1)
                return Refusal{Refusal::Kind::RefusedByDongle,
                               "The dongle refused the change: not allowed in its present state."};
            if (answer.errorCode == 2)
                return Refusal{Refusal::Kind::RefusedByDongle,
                               "The dongle refused the change: it took the command as malformed."};
            return Refusal{
                Refusal::Kind::RefusedByDongle,
                "The dongle refused the change (error " + std::to_string(answer.errorCode) + ")."};
        case Kind::NoAnswer:
            return Refusal{Refusal::Kind::NoAnswer, "The dongle did not answer the command."};
        case Kind::NotSent:
            // Leaves the switch for the return below it, which reports the command as not
            // connected.
            break;
    }
    return Refusal{Refusal::Kind::NotConnected, "The dongle's state is still being read."};
}

DongleControl::DongleControl(VeskCommands& commands, const DongleStatusTracker& tracker)
    : commands(commands), tracker(tracker) {}

void DongleControl::send(const std::function<void(VeskCommands&)>& change, CommandDone done) {
    // sendAnswered is used only when somebody waits for the answer; otherwise the change runs
    // directly on commands.
    if (done)
        commands.sendAnswered(change, std::move(done));
    else
        change(commands);
}

// Two stages can fail: the tracker knows whether a dongle was found, while commands becomes
// connected only once the dongle's state is read. Asking the tracker first keeps the two messages
// apart.
ControlResult DongleControl::connected() const {
    if (!tracker.status().connected)
        return Refusal{Refusal::Kind::NotConnected, "No dongle is connected."};
    if (!commands.isConnected())
        return Refusal{Refusal::Kind::NotConnected, "The dongle's state is still being read."};
    return std::nullopt;
}

ControlResult DongleControl::setAudioMode(int mode, CommandDone done) {
    if (auto refused = connected()) return refused;
    if (mode < 0 || mode > BROADCAST)
        return invalid("The audio mode is 0 (high quality), 1 (gaming) or 2 (broadcast).");
    // Checked after the range, so a mode such as 5 is an invalid argument on sink firmware too.
    if (tracker.status().sinkFirmware)
        return notAvailable("The dongle's firmware has no audio modes.");
    send([mode](VeskCommands& c) { c.setAudioMode(mode); }, std::move(done));
    return std::nullopt;
}

ControlResult DongleControl::setBroadcastName(const std::string& name, CommandDone done) {
    if (auto refused = connected()) return refused;
    if (auto refused = checkText(name, MAX_BROADCAST_NAME_BYTES, "broadcast name")) return refused;
    // Each write is a write to the dongle's settings: the name it has stays.
    if (name == tracker.status().broadcastName) {
        // Here done runs before this method returns, so a caller must be ready for its answer by
        // the time of the call.
        if (done) done({CommandAnswer::Kind::Unchanged});
    } else {
        // The lambda holds name by reference, so the change has to run before this call returns;
        // the key below is passed in the same way.
        send([&name](VeskCommands& c) { c.setBroadcastName(name); }, std::move(done));
    }
    return std::nullopt;
}

ControlResult DongleControl::setBroadcastKey(const std::string& key, CommandDone done) {
    if (auto refused = connected()) return refused;
    // The message never quotes the key.
    if (auto refused = checkText(key, MAX_BROADCAST_KEY_BYTES, "broadcast key")) return refused;
    // The dongle never reports its key, so an equal one cannot be recognised and skipped as an
    // equal name is.
    send([&key](VeskCommands& c) { c.setBroadcastKey(key); }, std::move(done));
    return std::nullopt;
}

ControlResult DongleControl::setSwitch(std::string_view name, bool on, CommandDone done) {
    // The name is checked before the connection, so an unknown switch is reported as such even
    // without a dongle. The message quotes it only if quotable allows.
    if (std::find(std::begin(SWITCH_NAMES), std::end(SWITCH_NAMES), name) == std::end(SWITCH_NAMES))
        return invalid(quotable(name) ? "There is no switch \"" + std::string(name) + "\"."
                                      : std::string("There is no such switch."));
    if (auto refused = connected()) return refused;
    // The mode rules below cover two switches; the other five need only a connection.
    const DongleStatus& status = tracker.status();
    // The window shows these two only in the mode they belong to.
    if (name == "AptxLossless" && status.audioMode != HIGH_QUALITY)
        return notAvailable("aptX Lossless can be switched in the high-quality mode only.");
    if (name == "GattClient" && status.audioMode != BROADCAST)
        return notAvailable("The GATT client can be switched in the broadcast mode only.");

    send(
        [name, on](VeskCommands& c) {
            // The last branch serves PreferLeAudio, the one name left after the check against
            // SWITCH_NAMES. A name added to that list without a branch of its own would end up
            // switching this setting.
            if (name == "Led")
                c.enableLed(on);
            else if (name == "AptxLossless")
                c.enableAptxLossless(on);
            else if (name == "GattClient")
                c.enableGattClient(on);
            else if (name == "PublicBroadcast")
                c.setPublicBroadcast(on);
            else if (name == "BroadcastHighQuality")
                c.setBroadcastHighQuality(on);
            else if (name == "BroadcastEncrypt")
                c.setBroadcastEncrypt(on);
            else
                c.setPreferLea(on);
        },
        std::move(done));
    return std::nullopt;
}

ControlResult DongleControl::devicesOffered() const {
    if (auto refused = connected()) return refused;
    const DongleStatus& status = tracker.status();
    // As the window's devices box: off while broadcasting, unless the
    // firmware has no modes.
    if (!status.sinkFirmware && status.audioMode == BROADCAST)
        return notAvailable("The recent devices are not offered in the broadcast mode.");
    return std::nullopt;
}

// With two recent devices, indexes 0 and 1 pass and 2 is refused; an empty list refuses every
// index. The index is unsigned, so there is no negative case to check.
ControlResult DongleControl::deviceRow(unsigned index) const {
    if (auto refused = devicesOffered()) return refused;
    const std::size_t count = tracker.status().recentDevices.size();
    if (index >= count)
        return invalid("There is no recent device " + std::to_string(index) + "; the list has " +
                       std::to_string(count) + ".");
    return std::nullopt;
}

ControlResult DongleControl::addDevice(CommandDone done) {
    if (auto refused = devicesOffered()) return refused;
    // Pairing needs no row, so an empty device list does not stop it.
    send([](VeskCommands& c) { c.setNewPairing(); }, std::move(done));
    return std::nullopt;
}

ControlResult DongleControl::toggleConnection(unsigned index, CommandDone done) {
    if (auto refused = deviceRow(index)) return refused;
    send([index](VeskCommands& c) { c.toggleConnection(static_cast<int>(index)); },
         std::move(done));
    return std::nullopt;
}

ControlResult DongleControl::deleteDevice(unsigned index, CommandDone done) {
    if (auto refused = deviceRow(index)) return refused;
    send([index](VeskCommands& c) { c.clearIndexedDevice(static_cast<int>(index)); },
         std::move(done));
    return std::nullopt;
}

ControlResult DongleControl::clearDevices(CommandDone done) {
    // Checks the mode but not the list: clearing an empty list is still sent.
    if (auto refused = devicesOffered()) return refused;
    send([](VeskCommands& c) { c.clearAllPairedDevices(); }, std::move(done));
    return std::nullopt;
}

}  // namespace lumvara
