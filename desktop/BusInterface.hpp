#pragma once
// The interface com.tarnwick.Lumvara1 as two tables: each property with its
// D-Bus type, its field of the tracker's status and how a caller changes
// it; each method with its arguments and its handler. The service offers
// them, the command line reads the window's state by them, and the tests
// hold the installed description (resources/dbus/) to them. No toolkit
// here: the command line includes it. The handlers run on the service's
// thread (the GUI thread).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "autostart/Autostart.hpp"
#include "status/DongleControl.hpp"
#include "status/DongleStatus.hpp"

typedef struct _GVariant GVariant;

namespace lumvara {

namespace lumvara_desktop {
inline constexpr const char* NAME = "com.tarnwick.Lumvara";
inline constexpr const char* PATH = "/com/tarnwick/Lumvara";
inline constexpr const char* INTERFACE = "com.tarnwick.Lumvara1";
inline constexpr const char* ERROR_PREFIX = "com.tarnwick.Lumvara1.Error.";

// The bus daemon answers at once; a slower one is taken as stuck.
inline constexpr int BUS_DAEMON_TIMEOUT_MS = 1000;
// The running window answers from its GUI thread. A second start asking it
// to come forward decides on its own when it does not answer (it may take
// the name itself), so it gives up soon rather than hold the user's launch.
inline constexpr int ACTIVATE_TIMEOUT_MS = 1000;
// The command line's read of the window's state waits longer: a busy frame
// can hold the GUI thread up a little, and a script would rather have the
// answer than a failure; a window that takes longer is taken as hung.
inline constexpr int READ_TIMEOUT_MS = 2000;
// A change is answered once the dongle has answered it, which the window
// waits for up to 2 s.
inline constexpr int CHANGE_TIMEOUT_MS = 5000;
}  // namespace lumvara_desktop

// A property's field of the tracker's status; none for one that is not the
// dongle's.
using StatusField = std::variant<std::monostate, bool DongleStatus::*, std::uint8_t DongleStatus::*,
                                 std::int16_t DongleStatus::*, std::string DongleStatus::*,
                                 std::vector<std::string> DongleStatus::*>;

struct BusProperty {
    const char* name;
    const char* type;  // its D-Bus signature
    StatusField field;
    // The method that changes it (SetSwitch takes the property's name), or
    // null: the dongle's alone, or changed by the device methods.
    const char* setBy = nullptr;
    // Not the dongle's: a switch of the system's, read there each time it is
    // asked (a change made by anyone shows) and, when it is writable,
    // written there by org.freedesktop.DBus.Properties.Set; a failure gives
    // its reason.
    bool (*readSystem)() = nullptr;
    std::optional<std::string> (*writeSystem)(bool on) = nullptr;

    constexpr bool writable() const { return writeSystem != nullptr; }
    constexpr bool fromStatus() const { return !std::holds_alternative<std::monostate>(field); }
};

// In the order of the description, which is the order the command line's
// JSON keeps.
inline constexpr BusProperty BUS_PROPERTIES[] = {
    {"Connected", "b", &DongleStatus::connected},
    {"Port", "s", &DongleStatus::port},
    {"Problem", "s", &DongleStatus::problem},
    {"FirmwareVersion", "s", &DongleStatus::firmwareVersion},
    {"AudioMode", "y", &DongleStatus::audioMode, "SetAudioMode"},
    {"SourceState", "y", &DongleStatus::sourceState},
    {"LeAudioState", "y", &DongleStatus::leAudioState},
    {"Codec", "s", &DongleStatus::codec},
    {"Rssi", "n", &DongleStatus::rssi},
    {"BroadcastName", "s", &DongleStatus::broadcastName, "SetBroadcastName"},
    {"PublicBroadcast", "b", &DongleStatus::publicBroadcast, "SetSwitch"},
    {"BroadcastHighQuality", "b", &DongleStatus::broadcastHighQuality, "SetSwitch"},
    {"BroadcastEncrypt", "b", &DongleStatus::broadcastEncrypt, "SetSwitch"},
    {"Led", "b", &DongleStatus::led, "SetSwitch"},
    {"AptxLossless", "b", &DongleStatus::aptxLossless, "SetSwitch"},
    {"GattClient", "b", &DongleStatus::gattClient, "SetSwitch"},
    {"PreferLeAudio", "b", &DongleStatus::preferLeAudio, "SetSwitch"},
    {"RecentDevices", "as", &DongleStatus::recentDevices},
    {.name = "StartAtLogin",
     .type = "b",
     .field = {},
     .readSystem = &startsAtLogin,
     .writeSystem = &setStartAtLogin},
};

const BusProperty* findBusProperty(std::string_view name);

// The property's value in `status`, floating; null for one not kept there.
GVariant* statusValue(const BusProperty& property, const DongleStatus& status);
// The other way, for the command line: `value` (of the property's type)
// into `status`.
void storeStatusValue(const BusProperty& property, GVariant* value, DongleStatus& status);

// What a method works on.
struct MethodTarget {
    DongleControl& control;
    // Shows the window, with the caller's activation token when it gave one.
    const std::function<void(const std::string& activationToken)>& activate;
};

// A method refused at once, with the caller's text that was refused, for
// the diagnostic line (never the key): empty when the call went on.
struct MethodRefusal {
    ControlResult refusal;
    std::string_view argument;
};

struct BusMethod {
    const char* name;
    const char* in;  // the arguments' signature as a tuple, "()" for none
    // Hands the call on; unless it is refused at once, `done` is told the
    // answer, once. No method returns a value.
    MethodRefusal (*handle)(const MethodTarget& target, GVariant* parameters, CommandDone done);
};

std::span<const BusMethod> busMethods();
const BusMethod* findBusMethod(std::string_view name);

// The error a caller gets for a refusal of this kind.
std::string errorName(Refusal::Kind kind);

}  // namespace lumvara
