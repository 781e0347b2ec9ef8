#include "link/VeskStateMachine.hpp"

#include <cstdio>
#include <stdexcept>
#include <thread>
#include <utility>

#include "link/VeskInterface.hpp"
#include "protocol/VeskFields.hpp"
#include "protocol/VeskLog.hpp"
#include "protocol/VeskMessages.hpp"

namespace lumvara {

namespace {

bool matches(const std::unique_ptr<VeskMessage>& lastCmd, const VeskMessage& reply) {
    return lastCmd && lastCmd->header == reply.header;
}

}  // namespace

std::unique_ptr<VeskLink> VeskStateMachine::serialLink(VeskInterfaceDelegate& observer) {
    return std::make_unique<VeskInterface>(observer, makeSystemSerialFacility());
}

VeskStateMachine::VeskStateMachine(VeskStateMachineDelegate& delegate, VeskPoster poster,
                                   const VeskLinkFactory& makeLink)
    : delegate(delegate), poster(std::move(poster)), inf(makeLink(*this)) {}

std::jthread VeskStateMachine::start() {
    return std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

void VeskStateMachine::run(std::stop_token stop) {
    inf->run(std::move(stop));
}

void VeskStateMachine::post(std::function<void(VeskStateMachineDelegate&)> indication) {
    VeskStateMachineDelegate& observer = delegate;
    poster([&observer, indication = std::move(indication)] { indication(observer); });
}

void VeskStateMachine::postFeatures(int value) {
    int led = (value & feature_bits::LED) != 0 ? 1 : 0;
    int aptxLossless = (value & feature_bits::APTX_LOSSLESS) != 0 ? 1 : 0;
    int gattClient = (value & feature_bits::GATT_CLIENT) != 0 ? 1 : 0;
    post([led](VeskStateMachineDelegate& d) { d.ledEnabledInd(led); });
    post([aptxLossless](VeskStateMachineDelegate& d) { d.aptxLosslessEnabledInd(aptxLossless); });
    post([gattClient](VeskStateMachineDelegate& d) { d.gattClientEnabledInd(gattClient); });
}

// Recorded before it is written, so that its reply always finds it.
void VeskStateMachine::recordAndSend(std::unique_ptr<VeskMessage> command) {
    lastCmd = std::move(command);
    inf->sendMsg(*lastCmd);
}

// The chain's next step: the reply to this query must come in time.
void VeskStateMachine::sendChainQuery(std::unique_ptr<VeskMessage> query) {
    chainReplyDeadline = std::chrono::steady_clock::now() + CHAIN_REPLY_TIMEOUT;
    recordAndSend(std::move(query));
}

// Every list the window shows is exactly one list of the dongle's: the next
// one starts empty, whether the host asked for it or not.
void VeskStateMachine::deliverPairedDevices() {
    post([list = std::exchange(pairedDevices, {})](VeskStateMachineDelegate& d) {
        d.pairedDevicesUpdateInd(list);
    });
}

void VeskStateMachine::interfaceState(bool enabled, const std::optional<std::string>&) {
    Lock lock(stateLock);
    if (enabled) {
        if (state == INIT) sendChainQuery(std::make_unique<VeskMsgVr>(true));
        return;
    }
    veskLog("VeskStateMachine reset bypass");
    lastCmd.reset();
    pendingCmdPara = std::monostate{};
    chainReplyDeadline.reset();
    state = INIT;
    // Released: the observer may take its time, and must not hold up commands.
    lock.unlock();
    if (auto heldPort = std::exchange(portHeldElsewhere, std::nullopt))
        delegate.dongleInUse(*heldPort);
    else
        delegate.deviceDetected(false, std::nullopt, std::nullopt);
}

void VeskStateMachine::portInUse(const std::string& port) {
    portHeldElsewhere = port;
}

std::optional<std::chrono::milliseconds> VeskStateMachine::replyWaitLeft(
    std::chrono::steady_clock::time_point now) {
    Lock lock(stateLock);
    if (state != INIT || !chainReplyDeadline || !lastCmd) return std::nullopt;
    if (now >= *chainReplyDeadline) {
        // Thrown to the link loop, which logs it and resets the link.
        throw std::runtime_error("VeskStateMachine: query chain stalled at " + lastCmd->header);
    }
    return std::chrono::ceil<std::chrono::milliseconds>(*chainReplyDeadline - now);
}

void VeskStateMachine::handleMessage(const VeskMessage& message) {
    Lock lock(stateLock);
    veskLog({"VeskStateMachine: handleMessage ", message.header});
    if (state == INIT) {
        handleQueryChain(message, lock);
    } else if (message.is<VeskMsgOk>()) {
        settleOk();
    } else if (message.is<VeskMsgEr>()) {
        settleEr();
    } else {
        handleSpontaneous(message);
    }
}

void VeskStateMachine::handleQueryChain(const VeskMessage& message, Lock& lock) {
    // An ER to a query of the chain would leave it waiting for good.
    if (message.is<VeskMsgEr>() && lastCmd)
        throw std::runtime_error("VeskStateMachine: query chain refused at " + lastCmd->header);
    if (!matches(lastCmd, message)) return;
    if (auto vr = message.as<VeskMsgVr>()) {
        const std::string version = vr->verStr.value_or("");
        a2dpSink = isSinkFirmware(version);
        std::optional<std::string> port = inf->portName();
        // Released: the observer must not hold up the GUI thread's commands.
        // Only the link thread changes `state`, so INIT still holds when the
        // lock is back.
        lock.unlock();
        delegate.deviceDetected(true, port, version);
        lock.lock();
        sendChainQuery(std::make_unique<VeskMsgAm>(true));
    } else if (auto am = message.as<VeskMsgAm>()) {
        audioMode = am->mode;
        post([mode = *am->mode](VeskStateMachineDelegate& d) { d.audioModeInd(mode); });
        sendChainQuery(std::make_unique<VeskMsgSt>(true));
    } else if (auto st = message.as<VeskMsgSt>()) {
        sourceState = st->state;
        post([state = *st->state](VeskStateMachineDelegate& d) { d.sourceStateInd(state); });
        sendChainQuery(std::make_unique<VeskMsgLa>(true));
    } else if (auto la = message.as<VeskMsgLa>()) {
        post([state = *la->state](VeskStateMachineDelegate& d) { d.leAudioStateInd(state); });
        sendChainQuery(std::make_unique<VeskMsgLf>(true));
    } else if (auto lf = message.as<VeskMsgLf>()) {
        preferLea = lf->mode;
        post([mode = *lf->mode](VeskStateMachineDelegate& d) { d.preferLeaInd(mode); });
        sendChainQuery(std::make_unique<VeskMsgBm>(true));
    } else if (auto bm = message.as<VeskMsgBm>()) {
        broadcastMode = bm->mode;
        post([mode = *bm->mode](VeskStateMachineDelegate& d) { d.broadcastModeInd(mode); });
        sendChainQuery(std::make_unique<VeskMsgBn>(true));
    } else if (auto bn = message.as<VeskMsgBn>()) {
        broadcastName = bn->name;
        post([name = *bn->name](VeskStateMachineDelegate& d) { d.broadcastNameInd(name); });
        pairedDevices.clear();
        sendChainQuery(std::make_unique<VeskMsgFn>(true));
    } else if (auto fn = message.as<VeskMsgFn>()) {
        if (fn->btAddress) {
            pairedDevices.push_back(*fn->name);
            // A long list is progress: each line gives the next one its time.
            chainReplyDeadline = std::chrono::steady_clock::now() + CHAIN_REPLY_TIMEOUT;
            return;
        }
        deliverPairedDevices();
        sendChainQuery(std::make_unique<VeskMsgFt>(true));
    } else if (auto ft = message.as<VeskMsgFt>()) {
        feature = ft->feature;
        postFeatures(*ft->feature);
        sendChainQuery(std::make_unique<VeskMsgAc>(true));
    } else if (auto ac = message.as<VeskMsgAc>()) {
        lastCmd.reset();
        chainReplyDeadline.reset();
        state = CONNECTED;
        post([codec = *ac->codec, rssi = ac->rssi, rate = ac->rate](VeskStateMachineDelegate& d) {
            d.audioCodecInUseInd(codec, rssi, rate);
        });
    }
}

void VeskStateMachine::settleOk() {
    auto pendingInt = [this] {
        const int* value = std::get_if<int>(&pendingCmdPara);
        return value ? std::optional<int>(*value) : std::nullopt;
    };
    bool clearLastCmd = true;
    if (!lastCmd) {
        // nothing outstanding
    } else if (lastCmd->is<VeskMsgAm>()) {
        audioMode = pendingInt();
    } else if (lastCmd->is<VeskMsgLf>()) {
        preferLea = pendingInt();
    } else if (lastCmd->is<VeskMsgBm>()) {
        broadcastMode = pendingInt();
    } else if (lastCmd->is<VeskMsgBn>()) {
        if (auto name = std::get_if<std::string>(&pendingCmdPara)) broadcastName = *name;
    } else if (lastCmd->is<VeskMsgCp>()) {
        // Stays outstanding: every further OK empties the list again.
        clearLastCmd = false;
        pairedDevices.clear();
        post([](VeskStateMachineDelegate& d) { d.pairedDevicesUpdateInd({}); });
    } else if (auto ft = lastCmd->as<VeskMsgFt>()) {
        feature = ft->feature;
    }
    if (clearLastCmd) lastCmd.reset();
    pendingCmdPara = std::monostate{};
}

// The dongle refused: show the last confirmed value again in place of the
// rejected one.
void VeskStateMachine::settleEr() {
    if (!lastCmd) {
        // nothing to announce
    } else if (lastCmd->is<VeskMsgAm>() && audioMode) {
        post([mode = *audioMode](VeskStateMachineDelegate& d) { d.audioModeInd(mode); });
    } else if (lastCmd->is<VeskMsgLf>() && preferLea) {
        post([mode = *preferLea](VeskStateMachineDelegate& d) { d.preferLeaInd(mode); });
    } else if (lastCmd->is<VeskMsgBm>() && broadcastMode) {
        post([mode = *broadcastMode](VeskStateMachineDelegate& d) { d.broadcastModeInd(mode); });
    } else if (lastCmd->is<VeskMsgBn>() && broadcastName) {
        post([name = *broadcastName](VeskStateMachineDelegate& d) { d.broadcastNameInd(name); });
    } else if (lastCmd->is<VeskMsgFt>() && feature) {
        postFeatures(*feature);
    }
    lastCmd.reset();
    pendingCmdPara = std::monostate{};
}

void VeskStateMachine::handleSpontaneous(const VeskMessage& message) {
    if (auto st = message.as<VeskMsgSt>()) {
        sourceState = st->state;
        int state = *st->state;
        post([state](VeskStateMachineDelegate& d) { d.sourceStateInd(state); });
        // A source that connects or starts streaming moves to the top of the list.
        if (state == 4 || state == 6) refreshPairedDevices();
    } else if (auto la = message.as<VeskMsgLa>()) {
        post([state = *la->state](VeskStateMachineDelegate& d) { d.leAudioStateInd(state); });
    } else if (auto fn = message.as<VeskMsgFn>()) {
        if (fn->btAddress) {
            pairedDevices.push_back(*fn->name);
        } else {
            deliverPairedDevices();
            lastCmd.reset();
        }
    } else if (auto ac = message.as<VeskMsgAc>()) {
        post([codec = *ac->codec, rssi = ac->rssi, rate = ac->rate](VeskStateMachineDelegate& d) {
            d.audioCodecInUseInd(codec, rssi, rate);
        });
    } else if (auto ft = message.as<VeskMsgFt>()) {
        feature = ft->feature;
        postFeatures(*ft->feature);
    }
}

// --- Commands. Each holds stateLock from its test to the end of its write.

void VeskStateMachine::setAudioMode(int mode) {
    Lock lock(stateLock);
    if (state != CONNECTED) return;
    pendingCmdPara = mode;
    recordAndSend(std::make_unique<VeskMsgAm>(true, mode));
}

void VeskStateMachine::setPreferLea(bool enable) {
    Lock lock(stateLock);
    if (state != CONNECTED) return;
    int mode = enable ? 1 : 0;
    pendingCmdPara = mode;
    recordAndSend(std::make_unique<VeskMsgLf>(true, mode));
}

void VeskStateMachine::setPublicBroadcast(bool enable) {
    setBroadcastModeBit(enable, broadcast_mode_bits::PUBLIC_BROADCAST, "setPublicBroadcast");
}

void VeskStateMachine::setBroadcastHighQuality(bool enable) {
    setBroadcastModeBit(enable, broadcast_mode_bits::HIGH_QUALITY_MUSIC, "setBroadcastHighQuality");
}

void VeskStateMachine::setBroadcastEncrypt(bool enable) {
    setBroadcastModeBit(enable, broadcast_mode_bits::ENCRYPTED, nullptr);
}

// Compares with the last confirmed mode, not with a change still waiting for
// its OK. Sends only while connected: during the query chain a BM command
// would take the place of the outstanding query and stall the chain.
void VeskStateMachine::setBroadcastModeBit(bool enable, int ownBit, const char* logLine) {
    Lock lock(stateLock);
    if (state != CONNECTED || !broadcastMode) return;
    bool old = (*broadcastMode & ownBit) != 0;
    if (old == enable) return;
    if (logLine) {
        veskLog(logLine);
    } else {
        char line[64];
        std::snprintf(line, sizeof line, "setBroadcastEncrypt old: %d, new %d", old ? 1 : 0,
                      enable ? 1 : 0);
        veskLog(line);
    }
    int keptMask = broadcast_mode_bits::ALL & ~ownBit;
    int mode = (*broadcastMode & keptMask) + (enable ? ownBit : 0);
    pendingCmdPara = mode;
    recordAndSend(std::make_unique<VeskMsgBm>(true, mode));
}

// A name or key with a control character would not be one line on the
// wire; the command builder refuses it too, this says so without throwing.
void VeskStateMachine::setBroadcastName(const std::string& name) {
    Lock lock(stateLock);
    if (state != CONNECTED) return;
    if (vesk_fields::hasControlCharacter(name)) {
        veskLog("VeskStateMachine: a broadcast name with control characters is not sent");
        return;
    }
    pendingCmdPara = name;
    recordAndSend(std::make_unique<VeskMsgBn>(true, name));
}

void VeskStateMachine::setBroadcastKey(const std::string& key) {
    Lock lock(stateLock);
    if (state != CONNECTED) return;
    if (vesk_fields::hasControlCharacter(key)) {
        veskLog("VeskStateMachine: a broadcast key with control characters is not sent");
        return;
    }
    recordAndSend(std::make_unique<VeskMsgBe>(true, key));
}

void VeskStateMachine::setNewPairing() {
    Lock lock(stateLock);
    if (state != CONNECTED) return;
    if (a2dpSink) {
        recordAndSend(std::make_unique<VeskMsgMd>(true, 1));
    } else {
        recordAndSend(std::make_unique<VeskMsgIq>());
    }
}

void VeskStateMachine::clearAllPairedDevices() {
    Lock lock(stateLock);
    if (state != CONNECTED) return;
    recordAndSend(std::make_unique<VeskMsgCp>());
}

void VeskStateMachine::clearIndexedDevice(int index) {
    Lock lock(stateLock);
    if (state != CONNECTED) return;
    recordAndSend(std::make_unique<VeskMsgCp>(index));
}

void VeskStateMachine::getRecentlyUsedDevices() {
    Lock lock(stateLock);
    refreshPairedDevices();
}

// Expects stateLock held: also runs inside handleMessage.
void VeskStateMachine::refreshPairedDevices() {
    if (state != CONNECTED) return;
    pairedDevices.clear();
    recordAndSend(std::make_unique<VeskMsgFn>(true));
}

void VeskStateMachine::toggleConnection(int index) {
    Lock lock(stateLock);
    if (state != CONNECTED) return;
    recordAndSend(std::make_unique<VeskMsgTc>(index));
}

void VeskStateMachine::enableLed(bool enable) {
    setFeatureBits(enable, feature_bits::LED);
}

void VeskStateMachine::enableAptxLossless(bool enable) {
    setFeatureBits(enable, feature_bits::APTX_LOSSLESS);
}

void VeskStateMachine::enableGattClient(bool enable) {
    setFeatureBits(enable, feature_bits::GATT_CLIENT);
}

// Sets `ownBit` of the feature value and keeps the other switches' bits.
// Sends on every call; `feature` changes only when the dongle says OK.
void VeskStateMachine::setFeatureBits(bool enable, int ownBit) {
    Lock lock(stateLock);
    if (state != CONNECTED) return;
    int keptMask = feature_bits::ALL & ~ownBit;
    int value = (feature.value_or(0) & keptMask) + (enable ? ownBit : 0);
    recordAndSend(std::make_unique<VeskMsgFt>(true, value));
}

std::optional<int> VeskStateMachine::getSourceState() const {
    Lock lock(stateLock);
    return sourceState;
}

bool VeskStateMachine::isConnected() const {
    Lock lock(stateLock);
    return state == CONNECTED;
}

VeskDongleState VeskStateMachine::snapshot() const {
    Lock lock(stateLock);
    return {state,          lastCmd ? std::optional(lastCmd->header) : std::nullopt,
            pendingCmdPara, audioMode,
            preferLea,      broadcastMode,
            broadcastName,  pairedDevices,
            sourceState,    a2dpSink,
            feature};
}

}  // namespace lumvara
