/*
 * Builds the answer to a share request: the URI and the QR code are made from the same string, so
 * they cannot differ. The overload for a command checks the key's length and hands over to the
 * other, which refuses unless a dongle is connected and in broadcast mode.
 */
#include "cli/CliShare.hpp"

#include <string>

#include "protocol/VeskMsgAm.hpp"
#include "status/BroadcastUri.hpp"
#include "status/DongleControl.hpp"

namespace lumvara {

namespace {

constexpr const char* DARK_ON_LIGHT = "\x1b[30;107m";
constexpr const char* PLAIN = "\x1b[0m";

}  // namespace

Outcome shareOutcome(const DongleStatus& status, const std::optional<std::string>& key,
                     bool terminal) {
    if (!status.connected) return {ExitStatus::Refused, {}, "No dongle is connected."};
    if (status.audioMode != audio_modes::BROADCAST)
        return {ExitStatus::Refused, {}, "The dongle is not in broadcast mode."};
    BroadcastShare share;
    share.name = status.broadcastName;
    share.highQuality = status.broadcastHighQuality;
    share.encrypted = status.broadcastEncrypt;
    share.key = key;
    const std::string uri = broadcastAudioUri(share);
    Outcome outcome;
    outcome.output = uri + "\n\n";
    for (const std::string& line : qrHalfBlockLines(qrModules(uri))) {
        // Colours are set and reset within each line, so the newline is written in plain ones;
        // piped output gets no escape codes.
        outcome.output += terminal ? DARK_ON_LIGHT + line + PLAIN : line;
        outcome.output += '\n';
    }
    // Only a hint beside the output: the status stays Success.
    if (status.broadcastEncrypt && !key)
        outcome.message = "The phone will ask for the broadcast key.";
    return outcome;
}

Outcome shareOutcome(const DongleStatus& status, const CliCommand& command) {
    std::optional<std::string> key;
    // An empty key counts as none given.
    if (command.withKey && !command.text.empty()) {
        if (command.text.size() > DongleControl::MAX_BROADCAST_KEY_BYTES)
            return {ExitStatus::Refused,
                    {},
                    "A broadcast key is 1 to " +
                        std::to_string(DongleControl::MAX_BROADCAST_KEY_BYTES) + " bytes long."};
        key = command.text;
    }
    return shareOutcome(status, key, command.terminal);
}

}  // namespace lumvara
