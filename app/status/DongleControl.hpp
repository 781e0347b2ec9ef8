#pragma once
// The user's changes from outside the window (the session bus, the command
// line), with the window's own preconditions and limits: what the window
// offers in the dongle's present state can be done, the rest is refused with
// the reason. Everything goes to the dongle through VeskCommands, as the
// window's clicks do. GUI thread (or the one thread of a command-line run).

#include <optional>
#include <string>
#include <string_view>

#include "app/status/DongleStatus.hpp"
#include "link/VeskCommands.hpp"

namespace lumvara {

struct Refusal {
    enum class Kind { NotConnected, InvalidArgument, NotAvailable };
    Kind kind;
    std::string message;  // one English sentence
};

// Empty when the change went to the dongle (or needed no sending).
using ControlResult = std::optional<Refusal>;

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

    ControlResult setAudioMode(int mode);
    ControlResult setBroadcastName(const std::string& name);
    ControlResult setBroadcastKey(const std::string& key);
    ControlResult setSwitch(std::string_view name, bool on);
    ControlResult addDevice();
    ControlResult toggleConnection(unsigned index);
    ControlResult deleteDevice(unsigned index);
    ControlResult clearDevices();

  private:
    ControlResult connected() const;
    ControlResult devicesOffered() const;
    ControlResult deviceRow(unsigned index) const;

    VeskCommands& commands;
    const DongleStatusTracker& tracker;
};

}  // namespace lumvara
