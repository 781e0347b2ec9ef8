/*
 * Passes each command on to the wrapped VeskCommands, then shows its expected effect by handing an
 * indication to the show callback. Single values are echoed as they were set; the three broadcast
 * switches share one number, so they are rebuilt from the shown status first. The key, the pairing
 * and the device commands are forwarded without an echo.
 */
#include "status/CommandEcho.hpp"

#include "protocol/VeskMsgBm.hpp"

namespace lumvara {

namespace {

using namespace broadcast_mode_bits;

// The reverse of what DongleStatusTracker::broadcastModeInd does with the number.
int broadcastBits(const DongleStatus& status) {
    return (status.broadcastEncrypt ? ENCRYPTED : 0) |
           (status.publicBroadcast ? PUBLIC_BROADCAST : 0) |
           (status.broadcastHighQuality ? HIGH_QUALITY_MUSIC : 0);
}

}  // namespace

CommandEcho::CommandEcho(VeskCommands& commands, const DongleStatusTracker& shown, Show show)
    : commands(commands), shown(shown), show(std::move(show)) {}

void CommandEcho::echo(const Indication& indication) const {
    // Before the dongle's state is read nothing is sent, so nothing changed.
    if (commands.isConnected()) show(indication);
}

// broadcastModeInd sets all three flags from one number, so the other two bits must go along
// unchanged. With encryption and public broadcast shown, switching public off yields ENCRYPTED
// alone; sending just the changed bit would show encryption as off.
void CommandEcho::echoBroadcastBit(int bit, bool enable) const {
    const int before = broadcastBits(shown.status());
    const int after = enable ? before | bit : before & ~bit;
    // Captured by value, so the indication stays valid if the receiver keeps it.
    echo([after](VeskStateMachineDelegate& d) { d.broadcastModeInd(after); });
}

// The change runs through this object, so that it is shown as well.
void CommandEcho::sendAnswered(const std::function<void(VeskCommands&)>& change, CommandDone done) {
    // change is held by reference, so the wrapped function may run only while this call lasts.
    commands.sendAnswered([this, &change](VeskCommands&) { change(*this); }, std::move(done));
}

void CommandEcho::setAudioMode(int mode) {
    // The command goes out before the echo, here and in the other setters; a sender that is not
    // connected then leaves the display as it was.
    commands.setAudioMode(mode);
    echo([mode](VeskStateMachineDelegate& d) { d.audioModeInd(mode); });
}

void CommandEcho::setPreferLea(bool enable) {
    commands.setPreferLea(enable);
    // The tracker takes only 1 as on for this indication, so the bool is mapped to exactly 1 or 0.
    echo([enable](VeskStateMachineDelegate& d) { d.preferLeaInd(enable ? 1 : 0); });
}

void CommandEcho::setPublicBroadcast(bool enable) {
    commands.setPublicBroadcast(enable);
    echoBroadcastBit(PUBLIC_BROADCAST, enable);
}

void CommandEcho::setBroadcastHighQuality(bool enable) {
    commands.setBroadcastHighQuality(enable);
    echoBroadcastBit(HIGH_QUALITY_MUSIC, enable);
}

void CommandEcho::setBroadcastEncrypt(bool enable) {
    commands.setBroadcastEncrypt(enable);
    echoBroadcastBit(ENCRYPTED, enable);
}

void CommandEcho::setBroadcastName(const std::string& name) {
    commands.setBroadcastName(name);
    echo([name](VeskStateMachineDelegate& d) { d.broadcastNameInd(name); });
}

void CommandEcho::setBroadcastKey(const std::string& key) {
    commands.setBroadcastKey(key);  // shown nowhere
}

// The dongle reports its device list itself after these.
void CommandEcho::setNewPairing() {
    commands.setNewPairing();
}

void CommandEcho::clearAllPairedDevices() {
    commands.clearAllPairedDevices();
}

void CommandEcho::clearIndexedDevice(int index) {
    commands.clearIndexedDevice(index);
}

void CommandEcho::toggleConnection(int index) {
    commands.toggleConnection(index);
}

void CommandEcho::enableLed(bool enable) {
    commands.enableLed(enable);
    echo([enable](VeskStateMachineDelegate& d) { d.ledEnabledInd(enable ? 1 : 0); });
}

void CommandEcho::enableAptxLossless(bool enable) {
    commands.enableAptxLossless(enable);
    echo([enable](VeskStateMachineDelegate& d) { d.aptxLosslessEnabledInd(enable ? 1 : 0); });
}

void CommandEcho::enableGattClient(bool enable) {
    commands.enableGattClient(enable);
    echo([enable](VeskStateMachineDelegate& d) { d.gattClientEnabledInd(enable ? 1 : 0); });
}

}  // namespace lumvara
