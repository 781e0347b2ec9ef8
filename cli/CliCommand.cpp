/*
 * Turns the words of the command line into a command or a usage error, without touching the dongle
 * or the bus. parseArguments picks a function by the first word and hands it the remaining words;
 * that function checks their number and form before it fills in a CliCommand. Whether a value
 * suits the dongle, such as a name's length or a device's place in the list, is left to whoever
 * carries the command out. The help text and two helpers about recent devices, which the bus side
 * uses too, stand at the end.
 */
#include "cli/CliCommand.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "status/DongleControl.hpp"
#include "status/DongleFacts.hpp"

namespace lumvara {

namespace {

using Action = CliCommand::Action;
using Words = std::vector<std::string_view>;

// The switches as the command line names them, with their names on the bus.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> SWITCHES{{
    {"led", "Led"},
    {"lossless", "AptxLossless"},
    {"gatt", "GattClient"},
    {"public", "PublicBroadcast"},
    {"hq-music", "BroadcastHighQuality"},
    {"encrypt", "BroadcastEncrypt"},
    {"prefer-le", "PreferLeAudio"},
}};

// The order is part of the protocol: a mode's position here is the number sent to the window, so
// hq is 0, gaming 1 and broadcast 2. A new mode must not shift the others.
constexpr std::array<std::string_view, 3> AUDIO_MODES{"hq", "gaming", "broadcast"};

// Far more rows than a dongle lists, and far from unsigned overflow.
constexpr std::size_t MAX_DEVICE_NUMBER_DIGITS = 6;

// An empty error text beside the command marks the parse as good.
ParsedArguments command(CliCommand parsed) {
    return {std::move(parsed), {}};
}

ParsedArguments command(Action action) {
    CliCommand parsed;
    parsed.action = action;
    return command(std::move(parsed));
}

// The command beside the text is a default one that nobody asked for, so the text has to be looked
// at before the command is used.
ParsedArguments usageError(std::string why) {
    return {{}, std::move(why)};
}

// Asked only for the first word and for the words after `status` and `devices`. Elsewhere such a
// word is an ordinary argument: `broadcast name --help` asks for the name "--help".
bool isHelp(std::string_view word) {
    return word == "--help" || word == "-h";
}

// `status` and `devices` take --json and nothing else.
ParsedArguments report(Action action, std::string_view name, const Words& rest) {
    CliCommand parsed;
    parsed.action = action;
    // The words are taken from left to right and the first one that settles the matter wins:
    // `status --json --help` shows the help, while `status foo --help` is a usage error about foo.
    // A repeated --json changes nothing.
    for (std::string_view word : rest) {
        if (word == "--json") {
            parsed.json = true;
        } else if (isHelp(word)) {
            return command(Action::Help);
        } else {
            return usageError("'" + std::string(name) + "' takes only --json, not '" +
                              std::string(word) + "'");
        }
    }
    return command(std::move(parsed));
}

ParsedArguments audioMode(const Words& rest) {
    // The size is checked first because rest[0] is read below without a further test.
    if (rest.size() != 1) return usageError("'mode' takes one of hq, gaming, broadcast");
    const auto found = std::find(AUDIO_MODES.begin(), AUDIO_MODES.end(), rest[0]);
    if (found == AUDIO_MODES.end())
        return usageError("unknown audio mode '" + std::string(rest[0]) +
                          "': hq, gaming or broadcast");
    CliCommand parsed;
    parsed.action = Action::SetAudioMode;
    // The distance from the start is the mode's number: "gaming" gives 1.
    parsed.audioMode = static_cast<int>(found - AUDIO_MODES.begin());
    return command(std::move(parsed));
}

ParsedArguments broadcast(const Words& rest) {
    if (!rest.empty() && rest[0] == "name") {
        // The name is taken as it stands, a leading dash too.
        if (rest.size() != 2) return usageError("'broadcast name' takes one NAME");
        // The shell has to deliver the name as one word: `broadcast name "My Room"` passes, but
        // without the quotes rest holds three words and is refused above. An empty name in quotes
        // passes here too, since only the number of words is checked.
        CliCommand parsed;
        parsed.action = Action::SetBroadcastName;
        parsed.text = rest[1];
        return command(std::move(parsed));
    }
    if (!rest.empty() && rest[0] == "key") {
        // On the command line the key would show in the process list and the
        // shell's history.
        if (rest.size() != 1)
            return usageError(
                "'broadcast key' reads the key from standard input, not from "
                "the command line");
        // The command leaves here with an empty text. The key must be read into it before the
        // command is carried out, because windowCallFor sends text as it finds it.
        return command(Action::SetBroadcastKey);
    }
    if (!rest.empty() && rest[0] == "share") {
        CliCommand parsed;
        parsed.action = Action::ShareBroadcast;
        // A second word other than --with-key fails this test and then the size test below, so it
        // ends as a usage error; `share` alone passes both with withKey left as it was.
        if (rest.size() == 2 && rest[1] == "--with-key") {
            parsed.withKey = true;
        } else if (rest.size() != 1) {
            return usageError("'broadcast share' takes only --with-key");
        }
        return command(std::move(parsed));
    }
    return usageError("'broadcast' takes 'name NAME', 'key' or 'share [--with-key]'");
}

ParsedArguments switchCommand(const Words& rest) {
    if (rest.size() != 2) return usageError("'switch' takes a SWITCH and on or off");
    // The match is exact, capitals included.
    const auto found = std::find_if(SWITCHES.begin(), SWITCHES.end(),
                                    [&](const auto& entry) { return entry.first == rest[0]; });
    if (found == SWITCHES.end()) return usageError("unknown switch '" + std::string(rest[0]) + "'");
    if (rest[1] != "on" && rest[1] != "off")
        return usageError("a switch is turned 'on' or 'off', not '" + std::string(rest[1]) + "'");
    CliCommand parsed;
    parsed.action = Action::SetSwitch;
    // From here on the command carries the bus name, not the typed word: `switch lossless on`
    // gives "AptxLossless" with on set.
    parsed.switchName = found->second;
    // Anything but "on" or "off" was refused above, so false can only mean "off".
    parsed.on = rest[1] == "on";
    return command(std::move(parsed));
}

ParsedArguments autostart(const Words& rest) {
    // No word at all is a question, not a change, and has an action of its own.
    if (rest.empty()) return command(Action::ShowAutostart);
    if (rest.size() != 1 || (rest[0] != "on" && rest[0] != "off"))
        return usageError("'autostart' takes on or off");
    CliCommand parsed;
    parsed.action = Action::SetAutostart;
    parsed.on = rest[0] == "on";
    return command(std::move(parsed));
}

ParsedArguments devices(const Words& rest) {
    // Only a lone `clear` empties the list. With `devices clear --json` the words go to report,
    // which refuses "clear", so nothing is deleted on a doubtful line.
    if (rest.size() == 1 && rest[0] == "clear") return command(Action::ClearDevices);
    return report(Action::ListDevices, "devices", rest);
}

ParsedArguments device(const Words& rest) {
    if (rest.size() != 2 || (rest[0] != "connect" && rest[0] != "delete"))
        return usageError("'device' takes 'connect N' or 'delete N'");
    const std::string_view digits = rest[1];
    // Digits only, so "+3", "-1" and " 3" are refused. Leading zeros count towards the length:
    // "003" is device 3, but "0000003" is refused.
    if (digits.empty() || digits.size() > MAX_DEVICE_NUMBER_DIGITS ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return usageError("'" + std::string(digits) + "' is not a device number");
    unsigned number = 0;
    // Builds the number digit by digit: "42" gives 4, then 4 * 10 + 2 = 42. The length limit keeps
    // it at 999999 or less, so it cannot wrap.
    for (char digit : digits)
        number = number * 10 + static_cast<unsigned>(digit - '0');
    // Refusing 0 here lets the row, which the window counts from 0, be worked out without going
    // below zero. The upper end is not checked, since the list's length is not known yet.
    if (number == 0) return usageError("the devices are numbered from 1");
    CliCommand parsed;
    parsed.action = rest[0] == "connect" ? Action::ConnectDevice : Action::DeleteDevice;
    parsed.deviceNumber = number;
    return command(std::move(parsed));
}

}  // namespace

ParsedArguments parseArguments(const Words& arguments) {
    // Before the command only: after it, "--verbose" may be a broadcast name.
    if (!arguments.empty() && arguments[0] == "--verbose") {
        // Each call drops one leading word, so the recursion ends, and a repeated --verbose is
        // harmless. With nothing after it the command is Window. The flag is set on a usage
        // error's command as well.
        ParsedArguments parsed = parseArguments(Words(arguments.begin() + 1, arguments.end()));
        parsed.command.verbose = true;
        return parsed;
    }
    if (arguments.empty()) return command(Action::Window);
    // Counts only when it stands alone: `--hidden status` falls through to the end and is reported
    // as an unknown command.
    if (arguments.size() == 1 && arguments[0] == "--hidden") {
        CliCommand parsed;
        parsed.action = Action::Window;
        parsed.hidden = true;
        return command(std::move(parsed));
    }
    const std::string_view name = arguments[0];
    const Words rest(arguments.begin() + 1, arguments.end());
    // Words after --help or --version are ignored.
    if (isHelp(name)) return command(Action::Help);
    if (name == "--version") return command(Action::Version);
    if (name == "status") return report(Action::Status, name, rest);
    if (name == "mode") return audioMode(rest);
    if (name == "broadcast") return broadcast(rest);
    if (name == "switch") return switchCommand(rest);
    if (name == "devices") return devices(rest);
    if (name == "device") return device(rest);
    if (name == "autostart") return autostart(rest);
    return usageError("unknown command '" + std::string(name) + "'");
}

// The two length limits come from DongleControl and follow it by themselves. The modes, switches
// and commands are written out by hand, so a change to SWITCHES, AUDIO_MODES or parseArguments
// needs its line here as well.
std::string usageText() {
    return "usage: lumvara [--verbose] [COMMAND [ARGUMENTS]]\n"
           "       lumvara --hidden\n"
           "\n"
           "Without a command, lumvara opens its window. With one, it asks the window\n"
           "when it is running, and otherwise talks to the dongle itself. --verbose\n"
           "prints every diagnostic line: the window's on standard output, the\n"
           "command's on standard error.\n"
           "\n"
           "--hidden starts the window hidden in the system tray (minimised where there\n"
           "is none), as it starts at login.\n"
           "\n"
           "Commands:\n"
           "  status [--json]            show the dongle's state\n"
           "  mode hq|gaming|broadcast   set the audio mode\n"
           "  broadcast name NAME        set the broadcast name (1 to " +
           std::to_string(DongleControl::MAX_BROADCAST_NAME_BYTES) +
           " bytes)\n"
           "  broadcast key              set the broadcast key (1 to " +
           std::to_string(DongleControl::MAX_BROADCAST_KEY_BYTES) +
           " bytes), read as one\n"
           "                             line from standard input\n"
           "  broadcast share [--with-key]\n"
           "                             print the broadcast's Broadcast Audio URI and its\n"
           "                             QR code, for a phone to join; with --with-key the\n"
           "                             key, read as for 'broadcast key', goes in too\n"
           "  switch SWITCH on|off       turn a switch on or off:\n"
           "                               led        the dongle's light\n"
           "                               lossless   aptX Lossless (high-quality mode)\n"
           "                               gatt       GATT client (broadcast mode)\n"
           "                               public     public broadcast\n"
           "                               hq-music   high-quality music broadcast\n"
           "                               encrypt    encrypted broadcast\n"
           "                               prefer-le  prefer LE Audio\n"
           "  devices [--json]           list the recent devices, numbered from 1\n"
           "  device connect N           connect recent device N\n"
           "  device delete N            remove recent device N from the list\n"
           "  devices clear              clear the list of recent devices\n"
           "  autostart [on|off]         start Lumvara at login, hidden in the tray, or\n"
           "                             not; without on or off, tell which\n"
           "  --help                     show this text\n"
           "  --version                  show the version\n"
           "\n"
           "Exit status: 0 done, 1 refused (the reason on standard error), 2 bad usage,\n"
           "3 no dongle ready within 3 seconds (none found, held by another program,\n"
           "or not answering), 4 a dongle whose port this user may not open (see\n"
           "Permissions in the README).\n";
}

// deviceNumber is the number as the user typed it, counted from 1, not the row's index.
std::string noSuchDeviceMessage(unsigned deviceNumber, std::size_t count) {
    return "There is no recent device " + std::to_string(deviceNumber) + "; the list has " +
           std::to_string(count) + ".";
}

// index counts from 0. The order of the tests matters: isRecentDeviceInUse is asked only about a
// row that exists and a source state that is known. With an empty list the answer is false for any
// index.
bool isDeviceInUse(const DongleStatus& status, unsigned index) {
    // No device is in use while the source state is unknown.
    return index < status.recentDevices.size() && status.sourceState != DongleStatus::UNKNOWN &&
           isRecentDeviceInUse(index, status.sourceState);
}

}  // namespace lumvara
