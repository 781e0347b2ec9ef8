#pragma once
// The user's changes from outside the window (the session bus, the command
// line), with the window's own preconditions and limits: what the window
// offers in the dongle's present state can be done, the rest is refused with
// the reason. Everything goes to the dongle through VeskCommands, as the
// window's clicks do. GUI thread (or the one thread of a command-line run).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "link/VeskCommands.hpp"
#include "status/DongleStatus.hpp"

namespace lumvara {

struct Refusal {
    enum class Kind { NotConnected, InvalidArgument, NotAvailable, RefusedByDongle, NoAnswer };
    Kind kind;
    std::string message;  // one English sentence
};

// Empty when the change went to the dongle (or needed no sending); a `done`
// given with the change is then told the dongle's answer, once.
using ControlResult = std::optional<Refusal>;

// The dongle's answer to a change as a refusal, or empty when it took it.
ControlResult refusalFor(const CommandAnswer& answer);

class DongleControl {
  public:
    static constexpr std::size_t MAX_BROADCAST_NAME_BYTES = 30;
    static constexpr std::size_t MAX_BROADCAST_KEY_BYTES = 16;

    // The switches by the names of their properties on the bus.
    static constexpr std::string_view SWITCH_NAMES[] = {"Led",
                                                        "AptxLossless",
                                                        "GattClient",
                                                        "PublicBroadcast",
                                                        "BroadcastHighQuality",
                                                        "BroadcastEncrypt",
                                                        "PreferLeAudio"};

    DongleControl(VeskCommands& commands, const DongleStatusTracker& tracker);

    ControlResult setAudioMode(int mode, CommandDone done = {});
    ControlResult setBroadcastName(const std::string& name, CommandDone done = {});
    ControlResult setBroadcastKey(const std::string& key, CommandDone done = {});
    ControlResult setSwitch(std::string_view name, bool on, CommandDone done = {});
    ControlResult addDevice(CommandDone done = {});
    ControlResult toggleConnection(unsigned index, CommandDone done = {});
    ControlResult deleteDevice(unsigned index, CommandDone done = {});
    ControlResult clearDevices(CommandDone done = {});

  private:
    ControlResult connected() const;
    ControlResult devicesOffered() const;
    ControlResult deviceRow(unsigned index) const;
    void send(const std::function<void(VeskCommands&)>& change, CommandDone done);

    VeskCommands& commands;
    const DongleStatusTracker& tracker;
};

}  // namespace lumvara
