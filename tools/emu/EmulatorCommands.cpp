// The console commands: short words typed by hand or piped in by scripts, each
// run on the I/O thread so that what it sends lands between host replies in
// the order the commands were given.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <exception>
#include <optional>

#include "tools/emu/EmulatorEngine.hpp"

namespace lumvara {

namespace {

// At seven bytes a line this caps a flood at 7,000,000 bytes, all built in memory before the first
// write.
constexpr long MAX_FLOOD_LINES = 1'000'000;
// Must stay at or below 10, since flood makes the state's single digit by adding it to '0'.
constexpr int LE_AUDIO_STATES = 7;
// Latin-1 "é" where UTF-8 needs two bytes, as a name typed on an old host
// and stored without a check would come back.
constexpr std::string_view INVALID_UTF8_NAME = "Caf\xE9!";

// Runs of blanks yield no empty words, and blank text yields an empty list. The words are views
// into text, so they must not outlive it.
std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(" \t", start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) words.push_back(text.substr(start, end - start));
        // May step one past the end of the text after the last word, which the loop condition then
        // catches.
        start = end + 1;
    }
    return words;
}

// Hex arguments may carry a 0x prefix, since people type them either way.
std::optional<int> parseArgument(std::string_view word, int base, long highest) {
    // Only base 16 drops the prefix, so in a decimal argument it reaches the number parser as
    // typed.
    if (base == 16 && (word.starts_with("0x") || word.starts_with("0X"))) word.remove_prefix(2);
    auto value = line_text::parseNumber(word, base);
    // The limit is checked before the cast, so a long too big for an int is refused instead of
    // narrowed.
    if (!value || *value > highest) return std::nullopt;
    return static_cast<int>(*value);
}

// A missing word, an extra word and a bad or too large number all come back as nullopt, so callers
// have one failure to answer, normally with the usage hint.
std::optional<int> singleArgument(std::string_view args, int base, long highest) {
    auto words = splitWords(args);
    if (words.size() != 1) return std::nullopt;
    return parseArgument(words[0], base, highest);
}

// Headers are two upper-case letters on the wire; people type either case.
std::optional<std::vector<std::string>> parseHeaders(const std::vector<std::string_view>& words) {
    // No words give an empty list and not nullopt, so a caller that needs at least one header must
    // check for that itself.
    std::vector<std::string> headers;
    for (std::string_view word : words) {
        std::string header(word);
        for (char& c : header) {
            // toupper is undefined for negative values, which a plain char holding a non-ASCII
            // byte can have.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        bool isHeader = header.size() == 2 && std::all_of(header.begin(), header.end(), [](char c) {
                            return c >= 'A' && c <= 'Z';
                        });
        // One bad word rejects the whole list, so a command is never carried out for only some of
        // its headers.
        if (!isHeader) return std::nullopt;
        headers.push_back(std::move(header));
    }
    return headers;
}

// Two digits are a minimum width: 7 becomes "07". The buffer has room for seven digits, and the
// indexes shown here are far smaller.
std::string twoDigits(std::size_t value) {
    std::array<char, 8> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%02zu", value);
    return buffer.data();
}

}  // namespace

// The order of the entries is the order that help prints. An entry's name is also what its handler
// passes to hint, so the two must change together.
const std::vector<EmulatorEngine::CommandEntry>& EmulatorEngine::commandTable() {
    using E = EmulatorEngine;
    // Built on the first call; the language makes that initialization safe when several threads
    // get here at once.
    static const std::vector<CommandEntry> table = {
        {"st", "st <hex>", "set the source state (00..FF) and send ST", &E::reportSourceState},
        {"la", "la <n>", "set the LE Audio state (0..99) and send LA", &E::reportLeAudioState},
        {"ac", "ac <codec> [<rssi> <rate>]", "set the codec (hex) and send AC", &E::reportCodec},
        {"ft", "ft <n>", "set the feature set (0..99) and send FT", &E::reportFeatures},
        {"am", "am <n>", "set the audio mode (0..99) and send AM", &E::reportAudioMode},
        {"bm", "bm <n>", "set the broadcast mode (0..99) and send BM", &E::reportBroadcastMode},
        {"lf", "lf <n>", "set the LE Audio preference (0..99) and send LF", &E::reportPreferLea},
        {"bn", "bn <text>", "set the broadcast name and send BN", &E::reportBroadcastName},
        {"fn", "fn", "send the recently used device list", &E::sendDeviceList},
        {"add", "add [<name>]", "add a recently used device (sends nothing)", &E::addDevice},
        {"del", "del <index>", "delete a recently used device (sends nothing)", &E::deleteDevice},
        {"raw", "raw <text>", "send the text and CR LF exactly", &E::sendRaw},
        {"unplug", "unplug", "close the port (and remove the link)", &E::unplug},
        {"replug", "replug", "plug in again (on a new pty)", &E::replug},
        {"crlf", "crlf", "send a bare CR LF", &E::sendBareCrLf},
        {"malformed", "malformed", "send AM=zz", &E::sendMalformed},
        {"badutf8", "badutf8", "send a BN line of invalid UTF-8", &E::sendBadUtf8},
        {"badname", "badname", "store a broadcast name of invalid UTF-8 (sends nothing)",
         &E::storeBadName},
        {"nocrlf", "nocrlf <text>", "send the text without CR LF", &E::sendWithoutCrLf},
        {"silence", "silence on|off", "stop or resume answering the host", &E::setSilence},
        {"ignore", "ignore <HH>...|off", "leave host lines with these headers unanswered",
         &E::setIgnored},
        {"er", "er <HH>...|off", "answer ER=01 to host lines with these headers", &E::setRejected},
        {"stall", "stall on|off", "stop or resume reading from the port", &E::setStall},
        {"flood", "flood <n>", "send n LA lines cycling 0..6 at once", &E::flood},
        {"state", "state", "print the current settings", &E::printState},
        {"help", "help", "print this list", &E::printHelp},
        {"quit", "quit", "exit the program", &E::takenAtSubmit},
    };
    return table;
}

std::vector<std::string> EmulatorEngine::commandHelp() {
    std::vector<std::string> lines;
    for (const CommandEntry& entry : commandTable()) {
        std::array<char, 160> buffer{};
        // The lengths are passed explicitly, so the texts need no terminator. Syntax shorter than
        // 28 characters is padded to line up the purposes, longer syntax pushes its purpose to the
        // right, and a line beyond the buffer is cut.
        std::snprintf(buffer.data(), buffer.size(), "  %-28.*s %.*s",
                      static_cast<int>(entry.syntax.size()), entry.syntax.data(),
                      static_cast<int>(entry.purpose.size()), entry.purpose.data());
        lines.emplace_back(buffer.data());
    }
    return lines;
}

// Expects a line that submit has already trimmed: with a leading blank the command word would come
// out empty.
void EmulatorEngine::runCommand(std::string_view line) {
    std::size_t space = line.find_first_of(" \t");
    std::string_view word = line.substr(0, space);
    // Only the one separator after the word is dropped, so text commands keep further blanks: "bn
    // Hall" passes " Hall" with its leading space.
    std::string_view args = space == std::string_view::npos ? "" : line.substr(space + 1);
    const auto& table = commandTable();
    // The match is exact and case-sensitive: "st" is a command, "ST" is not.
    auto entry = std::find_if(table.begin(), table.end(), [&](const CommandEntry& candidate) {
        return candidate.name == word;
    });
    if (entry == table.end()) {
        print("unknown command '" + line_text::printable(word) + "', type help for the list");
        return;
    }
    (this->*(entry->run))(args);
}

// Returns void so that handlers can leave with "return hint(...)". A name missing from the table
// prints nothing.
void EmulatorEngine::hint(std::string_view commandName) const {
    for (const CommandEntry& entry : commandTable()) {
        if (entry.name == commandName) print("usage: " + std::string(entry.syntax));
    }
}

// Sends the value as the model formats it. A header without a value would go out as a bare CR LF.
void EmulatorEngine::reportHeader(std::string_view header) {
    std::string line;
    {
        // The lock ends before sendLine, because sendBytes takes the same mutex. The value cannot
        // change in between, as commands and host lines both run on the I/O thread.
        std::lock_guard lock(mutex);
        line = model.report(header).value_or("");
    }
    sendLine(line);
}

// Shared path of the decimal settings: store the number through the member pointer, then report
// it. "la 3" stores 3 and sends LA, while "la 100" exceeds 99 and only prints the usage, with the
// setting untouched.
void EmulatorEngine::reportDecimal(std::string_view args, int DongleSettings::*field,
                                   std::string_view header, std::string_view commandName) {
    auto value = singleArgument(args, 10, 99);
    if (!value) return hint(commandName);
    {
        std::lock_guard lock(mutex);
        model.settings().*field = *value;
    }
    reportHeader(header);
}

void EmulatorEngine::reportSourceState(std::string_view args) {
    // Hex with or without prefix: "04" and "0x04" both give 4, and "100" is 256, above 0xFF, so it
    // is refused.
    auto value = singleArgument(args, 16, 0xFF);
    if (!value) return hint("st");
    {
        std::lock_guard lock(mutex);
        model.settings().sourceState = *value;
    }
    reportHeader("ST");
}

void EmulatorEngine::reportLeAudioState(std::string_view args) {
    reportDecimal(args, &DongleSettings::leAudioState, "LA", "la");
}

void EmulatorEngine::reportFeatures(std::string_view args) {
    reportDecimal(args, &DongleSettings::features, "FT", "ft");
}

void EmulatorEngine::reportAudioMode(std::string_view args) {
    reportDecimal(args, &DongleSettings::audioMode, "AM", "am");
}

void EmulatorEngine::reportBroadcastMode(std::string_view args) {
    reportDecimal(args, &DongleSettings::broadcastMode, "BM", "bm");
}

void EmulatorEngine::reportPreferLea(std::string_view args) {
    reportDecimal(args, &DongleSettings::preferLea, "LF", "lf");
}

void EmulatorEngine::reportCodec(std::string_view args) {
    auto words = splitWords(args);
    if (words.size() != 1 && words.size() != 3) return hint("ac");
    auto codec = parseArgument(words[0], 16, 0xFF);
    // With the codec alone these zeros are stored too, replacing whatever signal and rate values
    // were set before.
    std::optional<int> rssi = 0;
    std::optional<int> rate = 0;
    if (words.size() == 3) {
        rssi = parseArgument(words[1], 16, 0xFF);
        rate = parseArgument(words[2], 16, 0xFFFF);
    }
    // All three are checked before any is stored, so a bad rate does not leave a new codec behind.
    if (!codec || !rssi || !rate) return hint("ac");
    {
        std::lock_guard lock(mutex);
        DongleSettings& settings = model.settings();
        settings.codec = *codec;
        settings.rssi = *rssi;
        settings.rate = *rate;
    }
    reportHeader("AC");
}

void EmulatorEngine::reportBroadcastName(std::string_view args) {
    // An empty name cannot be set from here; the bare command prints its usage.
    if (args.empty()) return hint("bn");
    {
        std::lock_guard lock(mutex);
        model.settings().broadcastName = args;
    }
    reportHeader("BN");
}

void EmulatorEngine::sendDeviceList(std::string_view) {
    std::vector<std::string> lines;
    {
        // The lines are copied out under the lock and sent after it, since each sendLine locks the
        // mutex again.
        std::lock_guard lock(mutex);
        lines = model.deviceListReport();
    }
    for (const std::string& line : lines) {
        sendLine(line);
    }
}

void EmulatorEngine::addDevice(std::string_view args) {
    std::string note;
    {
        std::lock_guard lock(mutex);
        // A reference to the live list, so after a successful add back() is the new device and
        // size() - 1 its index: the fourth device is shown as 03.
        const auto& devices = model.settings().devices;
        if (model.addDevice(std::string(args))) {
            const RecentDevice& added = devices.back();
            std::string name = added.name.empty() ? "(no name)" : line_text::printable(added.name);
            note =
                "added device " + twoDigits(devices.size() - 1) + " " + added.address + " " + name;
        } else {
            note = "the device list is full";
        }
    }
    print(note);
}

void EmulatorEngine::deleteDevice(std::string_view args) {
    auto index = singleArgument(args, 10, 99);
    if (!index) return hint("del");
    bool removed = false;
    {
        std::lock_guard lock(mutex);
        // The index counts from zero, as the add command prints it.
        removed = model.removeDevice(static_cast<std::size_t>(*index));
    }
    auto shown = twoDigits(static_cast<std::size_t>(*index));
    print(removed ? "deleted device " + shown : "no device " + shown);
}

void EmulatorEngine::sendRaw(std::string_view args) {
    // Without text this sends a bare CR LF, the same as the crlf command.
    sendLine(args);
}

void EmulatorEngine::unplug(std::string_view) {
    // Cleared even when the port is already closed: after a tty hang-up the I/O loop keeps trying
    // to reopen it, and would otherwise plug the dongle back in.
    reopenWanted = false;
    if (!port.isOpen()) return print("already unplugged");
    pullPlug();
    print("unplugged");
}

void EmulatorEngine::replug(std::string_view) {
    // Unplugging first drops unsent output and any half-received host line, so neither carries
    // over to the new port.
    if (port.isOpen()) unplug({});
    try {
        plugIn();
        print("replugged " + port.path());
    } catch (const std::exception& error) {
        // plugIn can fail after opening the port, when the link cannot be placed; this closes the
        // port again so that the emulator counts as unplugged.
        pullPlug();
        print(std::string("replug failed: ") + error.what());
    }
}

void EmulatorEngine::sendBareCrLf(std::string_view) {
    sendLine("");
}

void EmulatorEngine::sendMalformed(std::string_view) {
    sendLine("AM=zz");
}

void EmulatorEngine::sendBadUtf8(std::string_view) {
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8. The stored broadcast name stays as it
    // was.
    sendLine("BN=\xFF\xFE");
}

void EmulatorEngine::sendWithoutCrLf(std::string_view args) {
    if (args.empty()) return hint("nocrlf");
    // Whatever is sent next continues the same line for the host: "nocrlf LA=" followed by "raw
    // 03" arrives as "LA=03" and CR LF.
    sendBytes(args, line_text::printable(args) + " (no CR LF)");
}

void EmulatorEngine::setSilence(std::string_view args) {
    auto words = splitWords(args);
    if (words.size() != 1 || (words[0] != "on" && words[0] != "off")) return hint("silence");
    {
        std::lock_guard lock(mutex);
        // While silent, host lines are still recorded as received but do not reach the model, so
        // they change no settings either. Console commands go on sending.
        silent = words[0] == "on";
    }
    print(words[0] == "on" ? "silence on" : "silence off");
}

// Faults add up over several commands: "ignore ST" and then "ignore LA" leaves both ignored. The
// line printed at the end is the full list after the change, not just the headers given.
void EmulatorEngine::setHeaderFaults(std::string_view args, HeaderFault fault,
                                     std::string_view commandName) {
    auto words = splitWords(args);
    // Counts only as the sole word. In "ignore ST off" it is taken for a header, and its three
    // letters make the whole command invalid.
    bool off = words.size() == 1 && words[0] == "off";
    auto headers = parseHeaders(words);
    if (words.empty() || (!off && !headers)) return hint(commandName);
    std::string shown;
    {
        std::lock_guard lock(mutex);
        if (off) {
            // Clears one kind of fault only: "ignore off" leaves the headers set by "er" in place.
            model.clearHeaderFaults(fault);
        } else {
            for (const std::string& header : *headers) {
                model.setHeaderFault(header, fault);
            }
        }
        shown = headerFaultLine(fault);
    }
    print(shown);
}

// The caller must hold the mutex, as describeState and setHeaderFaults do. The result has the form
// of the command that sets it, such as "er LA ST" or "er off".
std::string EmulatorEngine::headerFaultLine(HeaderFault fault) const {
    std::string line = fault == HeaderFault::Ignore ? "ignore" : "er";
    std::vector<std::string> headers = model.headersWith(fault);
    if (headers.empty()) line += " off";
    for (const std::string& header : headers) {
        line += " " + header;
    }
    return line;
}

void EmulatorEngine::setIgnored(std::string_view args) {
    setHeaderFaults(args, HeaderFault::Ignore, "ignore");
}

void EmulatorEngine::setRejected(std::string_view args) {
    setHeaderFaults(args, HeaderFault::Reject, "er");
}

void EmulatorEngine::setStall(std::string_view args) {
    auto words = splitWords(args);
    if (words.size() != 1 || (words[0] != "on" && words[0] != "off")) return hint("stall");
    {
        std::lock_guard lock(mutex);
        // The I/O loop runs queued commands before it reads, and checks this flag again in
        // between, so a stall already holds in the wake-up that brings it. Commands and output
        // carry on.
        stalled = words[0] == "on";
    }
    print(words[0] == "on" ? "stall on" : "stall off");
}

void EmulatorEngine::storeBadName(std::string_view) {
    {
        std::lock_guard lock(mutex);
        // In UTF-8 0xE9 opens a three-byte sequence, and the "!" after it is no continuation byte,
        // so the name cannot be decoded.
        model.settings().broadcastName = INVALID_UTF8_NAME;
    }
    print("broadcast name set to \"" + line_text::printable(INVALID_UTF8_NAME) + "\"");
}

void EmulatorEngine::flood(std::string_view args) {
    auto count = singleArgument(args, 10, MAX_FLOOD_LINES);
    // Zero would send nothing and make the final state below come out as -1.
    if (!count || *count == 0) return hint("flood");
    std::string bytes;
    // Each line is seven bytes: "LA=0", one digit, CR and LF.
    bytes.reserve(static_cast<std::size_t>(*count) * 7);
    for (int i = 0; i < *count; ++i) {
        bytes += "LA=0";
        // The ninth line has i = 8, and 8 % 7 = 1 makes it "LA=01".
        bytes += static_cast<char>('0' + i % LE_AUDIO_STATES);
        bytes += "\r\n";
    }
    {
        std::lock_guard lock(mutex);
        // Leaves the model at the state of the last line sent: 10 lines end with 9 % 7 = 2, that
        // is "LA=02".
        model.settings().leAudioState = (*count - 1) % LE_AUDIO_STATES;
    }
    // Queued as one block with a one-line echo, so the console does not get a line for each LA.
    // What the host does not take at once stays in the output buffer for later writes.
    sendBytes(bytes, std::to_string(*count) + " LA lines (flood)");
}

void EmulatorEngine::printState(std::string_view) {
    // describeState locks the mutex itself, so it must not be held here.
    for (const std::string& line : describeState()) {
        print(line);
    }
}

void EmulatorEngine::printHelp(std::string_view) {
    print("commands:");
    for (const std::string& line : commandHelp()) {
        print(line);
    }
}

// Quit never reaches the I/O thread; its entry is there for help.
void EmulatorEngine::takenAtSubmit(std::string_view) {}

}  // namespace lumvara
