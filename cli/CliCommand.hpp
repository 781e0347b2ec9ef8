#pragma once
// What the command line was asked to do, read from its arguments, and what
// it answers with: its exit status, its result and its message. No I/O here.

#include <string>
#include <string_view>
#include <vector>

#include "status/DongleStatus.hpp"

namespace lumvara {

enum class ExitStatus : int {
    Success = 0,
    Refused = 1,
    BadUsage = 2,
    NoDongle = 3,
    NotPermitted = 4,  // a dongle is there, and this user may not open its port
};

struct CliCommand {
    enum class Action {
        Window,  // no arguments: the window's program takes over
        Help,
        Version,
        Status,
        SetAudioMode,
        SetBroadcastName,
        SetBroadcastKey,
        SetSwitch,
        ListDevices,
        ConnectDevice,
        DeleteDevice,
        ClearDevices,
        ShareBroadcast,  // the broadcast's URI and QR code
        SetAutostart,    // start at login on or off; no dongle needed
        ShowAutostart,
    };

    Action action = Action::Help;
    bool json = false;
    bool verbose = false;    // --verbose: every diagnostic line, also the discovery passes'
    int audioMode = 0;       // 0 high quality, 1 gaming, 2 broadcast
    std::string text;        // the broadcast name, or the key once read from stdin
    std::string switchName;  // as the bus names it: "Led", "AptxLossless", ...
    bool on = false;
    unsigned deviceNumber = 0;  // as `lumvara devices` numbers the rows: from 1
    bool hidden = false;        // --hidden: the window starts hidden in the tray
    bool withKey = false;       // broadcast share --with-key: the key read from stdin
    bool terminal = false;      // standard output is a terminal (set by the program)

    unsigned deviceIndex() const { return deviceNumber - 1; }
};

struct ParsedArguments {
    CliCommand command;
    std::string usageError;  // empty when the arguments make a command
};

// `arguments` without the program's name.
ParsedArguments parseArguments(const std::vector<std::string_view>& arguments);

// The help text (stdout for --help, stderr after a usage error).
std::string usageText();

// One run's answer: `output` for stdout, `message` (one line) for stderr.
struct Outcome {
    ExitStatus status = ExitStatus::Success;
    std::string output;
    std::string message;
};

// The command line's own message on a recent device that is not in the
// list, with the numbers the user sees (the dongle's rows count from 0).
std::string noSuchDeviceMessage(unsigned deviceNumber, std::size_t count);

// Whether recent device `index` (from 0) is the one connected now, by the
// window's rule for its device menu: only the first row can be, from the
// source state "Connected" on. `device connect` leaves it as it is, where
// the dongle's toggle would disconnect it.
bool isDeviceInUse(const DongleStatus& status, unsigned index);

}  // namespace lumvara
