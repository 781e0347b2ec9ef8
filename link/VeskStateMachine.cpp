#include "link/VeskStateMachine.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <utility>

#include "link/ScanLog.hpp"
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
    return std::make_unique<VeskInterface>(observer, makeSystemSerialFacility(), VeskLinkTiming{},
                                           makeSystemDeviceMonitor());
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

// The chain's next step: recorded before it is written, so that its reply
// always finds it, and the reply must come in time.
void VeskStateMachine::sendChainQuery(std::unique_ptr<VeskMessage> query) {
    chainReplyDeadline = std::chrono::steady_clock::now() + CHAIN_REPLY_TIMEOUT;
    lastCmd = std::move(query);
    inf->sendMsg(*lastCmd);
}

// Queued before it is written, so that its answer always finds it. The
// answer goes to whoever asked for it on this thread (sendAnswered).
void VeskStateMachine::sendCommand(std::unique_ptr<VeskMessage> command, Value value) {
    CommandDone done;
    if (answerWanted && answerWanted->thread == std::this_thread::get_id())
        done = std::exchange(answerWanted, std::nullopt)->done;
    outstanding.push_back({std::move(command), std::move(value), std::move(done),
                           std::chrono::steady_clock::now() + ANSWER_TIMEOUT});
    inf->sendMsg(*outstanding.back().command);
}

// The value a setting will have once the commands sent for it are carried
// out: a new command for a register builds on it, or it would undo a change
// still on its way.
std::optional<int> VeskStateMachine::lastSent(std::string_view header,
                                              const std::optional<int>& confirmed) const {
    for (auto it = outstanding.rbegin(); it != outstanding.rend(); ++it)
        if (it->command->header == header)
            if (const int* value = std::get_if<int>(&it->value)) return *value;
    return confirmed;
}

void VeskStateMachine::answer(CommandDone done, CommandAnswer result) {
    if (!done) return;
    poster([done = std::move(done), result] { done(result); });
}

// The change sendAnswered ran sent nothing.
void VeskStateMachine::answerUnsent(CommandAnswer::Kind kind) {
    if (answerWanted && answerWanted->thread == std::this_thread::get_id())
        answer(std::exchange(answerWanted, std::nullopt)->done, {kind});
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
        if (state == INIT) {
            blankLineAnswerDue = true;
            sendChainQuery(std::make_unique<VeskMsgVr>(true));
        }
        return;
    }
    scanLine("VeskStateMachine reset bypass");
    lastCmd.reset();
    chainReplyDeadline.reset();
    blankLineAnswerDue = false;
    for (Outstanding& unanswered : std::exchange(outstanding, {}))
        answer(std::move(unanswered.done), {CommandAnswer::Kind::NoAnswer});
    toRestore.clear();
    state = INIT;
    // Released: the observer may take its time, and must not hold up commands.
    lock.unlock();
    auto heldPort = std::exchange(portHeldElsewhere, std::nullopt);
    auto forbiddenPort = std::exchange(portForbidden, std::nullopt);
    if (heldPort)
        delegate.dongleInUse(*heldPort);
    else if (forbiddenPort)
        delegate.dongleNotPermitted(*forbiddenPort);
    else
        delegate.deviceDetected(false, std::nullopt, std::nullopt);
}

void VeskStateMachine::portInUse(const std::string& port) {
    portHeldElsewhere = port;
}

void VeskStateMachine::portNotPermitted(const std::string& path) {
    portForbidden = path;
}

std::optional<std::chrono::milliseconds> VeskStateMachine::replyWaitLeft(
    std::chrono::steady_clock::time_point now) {
    Lock lock(stateLock);
    if (state == CONNECTED) {
        expireUnanswered(now);
        if (outstanding.empty()) return std::nullopt;
        return std::chrono::ceil<std::chrono::milliseconds>(outstanding.front().deadline - now);
    }
    if (!chainReplyDeadline || !lastCmd) return std::nullopt;
    if (now >= *chainReplyDeadline) {
        // Thrown to the link loop, which logs it and resets the link.
        throw std::runtime_error("VeskStateMachine: query chain stalled at " + lastCmd->header);
    }
    return std::chrono::ceil<std::chrono::milliseconds>(*chainReplyDeadline - now);
}

// A command the dongle left unanswered is given up: what it asked for is not
// what the dongle is known to have.
void VeskStateMachine::expireUnanswered(std::chrono::steady_clock::time_point now) {
    while (!outstanding.empty() && outstanding.front().deadline <= now) {
        Outstanding expired = std::move(outstanding.front());
        outstanding.pop_front();
        const std::string& header = expired.command->header;
        veskLog({"VeskStateMachine: no answer to ", header});
        if (std::find(toRestore.begin(), toRestore.end(), header) == toRestore.end())
            toRestore.push_back(header);
        restoreIfSettled(header);
        answer(std::move(expired.done), {CommandAnswer::Kind::NoAnswer});
    }
}

void VeskStateMachine::handleMessage(const VeskMessage& message) {
    Lock lock(stateLock);
    veskLog({"VeskStateMachine: handleMessage ", message.header});
    if (state == INIT) {
        handleQueryChain(message, lock);
    } else if (message.is<VeskMsgOk>() || message.is<VeskMsgEr>()) {
        settle(message);
    } else {
        handleSpontaneous(message);
    }
}

void VeskStateMachine::handleQueryChain(const VeskMessage& message, Lock& lock) {
    const bool okOrEr = message.is<VeskMsgOk>() || message.is<VeskMsgEr>();
    if (okOrEr && std::exchange(blankLineAnswerDue, false)) return;
    // An ER to a query of the chain would leave it waiting for good.
    if (message.is<VeskMsgEr>() && lastCmd)
        throw std::runtime_error("VeskStateMachine: query chain refused at " + lastCmd->header);
    if (!matches(lastCmd, message)) return;
    if (auto vr = message.as<VeskMsgVr>()) {
        blankLineAnswerDue = false;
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

// An OK or ER answers the oldest command still waiting for one. The device
// list query is answered by the list instead, and waits for its end.
void VeskStateMachine::settle(const VeskMessage& reply) {
    auto waiting = std::find_if(outstanding.begin(), outstanding.end(),
                                [](const Outstanding& o) { return !o.command->is<VeskMsgFn>(); });
    if (waiting == outstanding.end()) return;  // an answer to nothing we sent
    Outstanding settled = std::move(*waiting);
    outstanding.erase(waiting);
    const std::string& header = settled.command->header;
    CommandAnswer result{CommandAnswer::Kind::Accepted};
    if (auto er = reply.as<VeskMsgEr>()) {
        result = {CommandAnswer::Kind::Refused, er->error};
        if (std::find(toRestore.begin(), toRestore.end(), header) == toRestore.end())
            toRestore.push_back(header);
    } else {
        confirm(settled);
    }
    restoreIfSettled(header);
    answer(std::move(settled.done), result);
}

// The dongle carried the command out: its value is the dongle's now.
void VeskStateMachine::confirm(const Outstanding& settled) {
    const VeskMessage& command = *settled.command;
    const int* number = std::get_if<int>(&settled.value);
    if (command.is<VeskMsgAm>() && number) {
        audioMode = *number;
    } else if (command.is<VeskMsgLf>() && number) {
        preferLea = *number;
    } else if (command.is<VeskMsgBm>() && number) {
        broadcastMode = *number;
    } else if (command.is<VeskMsgFt>() && number) {
        feature = *number;
    } else if (auto name = std::get_if<std::string>(&settled.value);
               command.is<VeskMsgBn>() && name) {
        broadcastName = *name;
    } else if (command.is<VeskMsgCp>()) {
        pairedDevices.clear();
        post([](VeskStateMachineDelegate& d) { d.pairedDevicesUpdateInd({}); });
    }
}

// The window shows what was sent last; after a refusal it shows the dongle's
// value again, once no later command for the same setting can change it.
void VeskStateMachine::restoreIfSettled(const std::string& header) {
    auto refused = std::find(toRestore.begin(), toRestore.end(), header);
    if (refused == toRestore.end()) return;
    const bool stillWaiting =
        std::any_of(outstanding.begin(), outstanding.end(),
                    [&header](const Outstanding& o) { return o.command->header == header; });
    if (stillWaiting) return;
    toRestore.erase(refused);
    announceConfirmed(header);
}

void VeskStateMachine::announceConfirmed(const std::string& header) {
    if (header == VeskMsgAm::HEADER && audioMode) {
        post([mode = *audioMode](VeskStateMachineDelegate& d) { d.audioModeInd(mode); });
    } else if (header == VeskMsgLf::HEADER && preferLea) {
        post([mode = *preferLea](VeskStateMachineDelegate& d) { d.preferLeaInd(mode); });
    } else if (header == VeskMsgBm::HEADER && broadcastMode) {
        post([mode = *broadcastMode](VeskStateMachineDelegate& d) { d.broadcastModeInd(mode); });
    } else if (header == VeskMsgBn::HEADER && broadcastName) {
        post([name = *broadcastName](VeskStateMachineDelegate& d) { d.broadcastNameInd(name); });
    } else if (header == VeskMsgFt::HEADER && feature) {
        postFeatures(*feature);
    }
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
            return;
        }
        deliverPairedDevices();
        // The end of a list answers the oldest query for one, if any asked.
        auto query = std::find_if(outstanding.begin(), outstanding.end(),
                                  [](const Outstanding& o) { return o.command->is<VeskMsgFn>(); });
        if (query != outstanding.end()) {
            CommandDone done = std::move(query->done);
            outstanding.erase(query);
            answer(std::move(done), {CommandAnswer::Kind::Accepted});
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

void VeskStateMachine::sendAnswered(const std::function<void(VeskCommands&)>& change,
                                    CommandDone done) {
    {
        Lock lock(stateLock);
        answerWanted = AnswerWanted{std::this_thread::get_id(), std::move(done)};
    }
    change(*this);
    Lock lock(stateLock);
    answerUnsent(state == CONNECTED ? CommandAnswer::Kind::Unchanged
                                    : CommandAnswer::Kind::NotSent);
}

void VeskStateMachine::setAudioMode(int mode) {
    Lock lock(stateLock);
    if (state != CONNECTED) return;
    sendCommand(std::make_unique<VeskMsgAm>(true, mode), mode);
}

void VeskStateMachine::setPreferLea(bool enable) {
    Lock lock(stateLock);
    if (state != CONNECTED) return;
    int mode = enable ? 1 : 0;
    sendCommand(std::make_unique<VeskMsgLf>(true, mode), mode);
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

// Builds on the mode last sent, so that a change still waiting for its OK
// is kept. Sends only while connected: during the query chain a BM command
// would take the place of the outstanding query and stall the chain.
void VeskStateMachine::setBroadcastModeBit(bool enable, int ownBit, const char* logLine) {
    Lock lock(stateLock);
    const std::optional<int> base = lastSent(VeskMsgBm::HEADER, broadcastMode);
    if (state != CONNECTED || !base) return;
    bool old = (*base & ownBit) != 0;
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
    int mode = (*base & keptMask) + (enable ? ownBit : 0);
    sendCommand(std::make_unique<VeskMsgBm>(true, mode), mode);
}

// A name or key with a control character would not be one line on the
// wire; the command builder refuses it too, this says so without throwing.
void VeskStateMachine::setBroadcastName(const std::string& name) {
    Lock lock(stateLock);
    if (state != CONNECTED) return;
    if (vesk_fields::hasControlCharacter(name)) {
        veskLog("VeskStateMachine: a broadcast name with control characters is not sent");
        answerUnsent(CommandAnswer::Kind::NotSent);
        return;
    }
    sendCommand(std::make_unique<VeskMsgBn>(true, name), name);
}

void VeskStateMachine::setBroadcastKey(const std::string& key) {
    Lock lock(stateLock);
    if (state != CONNECTED) return;
    if (vesk_fields::hasControlCharacter(key)) {
        veskLog("VeskStateMachine: a broadcast key with control characters is not sent");
        answerUnsent(CommandAnswer::Kind::NotSent);
        return;
    }
    sendCommand(std::make_unique<VeskMsgBe>(true, key));
}

void VeskStateMachine::setNewPairing() {
    Lock lock(stateLock);
    if (state != CONNECTED) return;
    if (a2dpSink) {
        sendCommand(std::make_unique<VeskMsgMd>(true, 1));
    } else {
        sendCommand(std::make_unique<VeskMsgIq>());
    }
}

void VeskStateMachine::clearAllPairedDevices() {
    Lock lock(stateLock);
    if (state != CONNECTED) return;
    sendCommand(std::make_unique<VeskMsgCp>());
}

void VeskStateMachine::clearIndexedDevice(int index) {
    Lock lock(stateLock);
    if (state != CONNECTED) return;
    sendCommand(std::make_unique<VeskMsgCp>(index));
}

void VeskStateMachine::getRecentlyUsedDevices() {
    Lock lock(stateLock);
    refreshPairedDevices();
}

// Expects stateLock held: also runs inside handleMessage.
void VeskStateMachine::refreshPairedDevices() {
    if (state != CONNECTED) return;
    pairedDevices.clear();
    sendCommand(std::make_unique<VeskMsgFn>(true));
}

void VeskStateMachine::toggleConnection(int index) {
    Lock lock(stateLock);
    if (state != CONNECTED) return;
    sendCommand(std::make_unique<VeskMsgTc>(index));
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

// Sets `ownBit` of the feature value last sent and keeps the other switches'
// bits. Sends on every call; `feature` changes only when the dongle says OK.
void VeskStateMachine::setFeatureBits(bool enable, int ownBit) {
    Lock lock(stateLock);
    if (state != CONNECTED) return;
    int keptMask = feature_bits::ALL & ~ownBit;
    int value =
        (lastSent(VeskMsgFt::HEADER, feature).value_or(0) & keptMask) + (enable ? ownBit : 0);
    sendCommand(std::make_unique<VeskMsgFt>(true, value), value);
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
    // What waits for an answer: the chain's query, or the command sent last.
    std::optional<std::string> waitingHeader;
    Value waitingValue;
    if (lastCmd) {
        waitingHeader = lastCmd->header;
    } else if (!outstanding.empty()) {
        waitingHeader = outstanding.back().command->header;
        waitingValue = outstanding.back().value;
    }
    return {state,         waitingHeader, waitingValue, audioMode, preferLea, broadcastMode,
            broadcastName, pairedDevices, sourceState,  a2dpSink,  feature,   outstanding.size()};
}

}  // namespace lumvara
