/*
 * Carries out one command-line command through the Lumvara that is already running, by blocking
 * calls on the session bus. runOverBus() gives no outcome at all when there is no bus or nobody
 * owns the name, which keeps "nobody to ask" apart from a refusal. Reports read the properties
 * once into a DongleStatus and format that; a change goes out as one method call, and an empty
 * reply means it was made. Nothing is kept here from one command to the next.
 */
#include "app/cli/CliBus.hpp"

#include <gio/gio.h>

#include <memory>
#include <string_view>

#include "app/bus/BusService.hpp"
#include "app/bus/SessionBus.hpp"
#include "app/cli/CliFormat.hpp"
#include "app/cli/CliShare.hpp"

namespace lumvara {

namespace {

using Action = CliCommand::Action;

// The window answers from its GUI thread, which a busy frame can hold up a
// little; a window that takes longer is taken as hung. A change is answered
// once the dongle has answered it, which the window waits for up to 2 s.
constexpr int CALL_TIMEOUT_MS = 2000;
// Has to stay above the window's own wait for the dongle, or a change still under way would be
// reported as failed.
constexpr int CHANGE_TIMEOUT_MS = 5000;

// A unique_ptr skips its deleter when it holds null, so g_variant_unref, which does not accept
// null, is never given it.
struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// Exactly one of the two is set: GIO fills in the error whenever it returns no value. Callers may
// therefore use the error without a check once the value is null.
struct Reply {
    Variant value;  // null when the call failed
    Error error;
};

// Blocks until the answer or the timeout. Floating `parameters` are consumed by the call, so the
// caller must not release them. A reply of another type than `replyType` comes back as an error,
// which lets callers unpack a value without checking its shape.
Reply call(GDBusConnection* bus, const char* interface, const char* method, GVariant* parameters,
           const GVariantType* replyType, int timeoutMs = CALL_TIMEOUT_MS) {
    GError* error = nullptr;
    // Without NO_AUTO_START the bus could start a program for the name; with it, an absent window
    // shows up as an error that nobodyOwnsTheName() recognises.
    GVariant* value = g_dbus_connection_call_sync(
        bus, lumvara_bus::NAME, lumvara_bus::PATH, interface, method, parameters, replyType,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &error);
    return {Variant(value), Error(error)};
}

// Empty for an error raised on this side, such as a timeout, which carries no D-Bus name.
std::string remoteErrorName(GError* error) {
    gchar* name = g_dbus_error_get_remote_error(error);
    std::string copy = name ? name : "";
    g_free(name);
    return copy;
}

// The bus answers for a name that nobody owns.
bool nobodyOwnsTheName(GError* error) {
    const std::string name = remoteErrorName(error);
    return name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
           name == "org.freedesktop.DBus.Error.NameHasNoOwner";
}

bool isRefusal(GError* error, std::string_view kind) {
    return remoteErrorName(error) == std::string(lumvara_bus::ERROR_PREFIX) + std::string(kind);
}

// The window's own refusals say why in its words; anything else comes from
// the bus or the library, and is said to be about the window's answer.
Outcome failed(GError* error) {
    // The name must be read before the strip below: for an error GLib has no mapping for, it
    // exists only as a prefix of the message.
    const bool fromWindow = remoteErrorName(error).starts_with(lumvara_bus::ERROR_PREFIX);
    g_dbus_error_strip_remote_error(error);
    std::string message = error->message;
    if (!fromWindow) message = "The running Lumvara did not answer as expected: " + message;
    return {ExitStatus::Refused, {}, std::move(message)};
}

// "&s" lends a pointer into `properties`; the returned string is a copy, so it may outlive them. A
// missing property, or one of another type, gives an empty string.
std::string stringField(GVariant* properties, const char* name) {
    const gchar* text = nullptr;
    return g_variant_lookup(properties, name, "&s", &text) ? text : "";
}

bool boolField(GVariant* properties, const char* name) {
    // "b" writes a whole gboolean, which is an int: a C++ bool here would be overrun.
    gboolean value = FALSE;
    return g_variant_lookup(properties, name, "b", &value) && value;
}

std::uint8_t byteField(GVariant* properties, const char* name) {
    guchar value = DongleStatus::UNKNOWN;
    return g_variant_lookup(properties, name, "y", &value) ? value : DongleStatus::UNKNOWN;
}

// The properties as the window's tracker holds them; a property the window
// does not give keeps its value for "not told".
DongleStatus statusFrom(GVariant* reply) {
    // The reply is a tuple around the dictionary, and child 0 is the dictionary itself. This
    // reference keeps it alive for all the lookups below.
    Variant properties(g_variant_get_child_value(reply, 0));
    GVariant* p = properties.get();
    DongleStatus status;
    status.connected = boolField(p, "Connected");
    status.port = stringField(p, "Port");
    status.problem = stringField(p, "Problem");
    status.firmwareVersion = stringField(p, "FirmwareVersion");
    status.audioMode = byteField(p, "AudioMode");
    status.sourceState = byteField(p, "SourceState");
    status.leAudioState = byteField(p, "LeAudioState");
    status.codec = stringField(p, "Codec");
    // "n" writes 16 bits, hence the variable of exactly that size. The status is touched only when
    // the property came, so its default stands otherwise.
    gint16 rssi = 0;
    if (g_variant_lookup(p, "Rssi", "n", &rssi)) status.rssi = rssi;
    status.broadcastName = stringField(p, "BroadcastName");
    status.publicBroadcast = boolField(p, "PublicBroadcast");
    status.broadcastHighQuality = boolField(p, "BroadcastHighQuality");
    status.broadcastEncrypt = boolField(p, "BroadcastEncrypt");
    status.led = boolField(p, "Led");
    status.aptxLossless = boolField(p, "AptxLossless");
    status.gattClient = boolField(p, "GattClient");
    status.preferLeAudio = boolField(p, "PreferLeAudio");
    if (Variant devices{g_variant_lookup_value(p, "RecentDevices", G_VARIANT_TYPE("as"))}) {
        gsize count = 0;
        const gchar** names = g_variant_get_strv(devices.get(), &count);
        status.recentDevices.assign(names, names + count);
        // Only the array is ours to free; the strings in it belong to `devices` and have been
        // copied by now.
        g_free(names);
    }
    return status;
}

// One GetAll rather than a call for each property, so that the status comes from a single answer.
Reply readProperties(GDBusConnection* bus) {
    return call(bus, "org.freedesktop.DBus.Properties", "GetAll",
                g_variant_new("(s)", lumvara_bus::INTERFACE), G_VARIANT_TYPE("(a{sv})"));
}

// A D-Bus string is valid UTF-8 without NUL: what cannot be one never leaves
// here, and the window judges the rest.
std::optional<Outcome> unsendableText(const std::string& text, const char* what) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return Outcome{
            ExitStatus::Refused, {}, std::string("The ") + what + " is not valid UTF-8."};
    if (text.find('\0') != std::string::npos)
        return Outcome{
            ExitStatus::Refused,
            {},
            std::string("The ") + what + " holds a control character, which cannot be sent."};
    return std::nullopt;
}

// Must be handed to call() once: that is what takes over the floating parameters.
struct MethodCall {
    const char* method;
    GVariant* parameters;  // floating, or null for none
};

// Reports never get here, as runOverBus() answers them from the properties. Whatever has no case
// of its own is sent as ClearDevices, so a new kind of change needs its case added.
MethodCall methodFor(const CliCommand& command) {
    switch (command.action) {
        case Action::SetAudioMode:
            return {"SetAudioMode", g_variant_new("(y)", static_cast<guchar>(command.audioMode))};
        case Action::SetBroadcastName:
            return {"SetBroadcastName", g_variant_new("(s)", command.text.c_str())};
        case Action::SetBroadcastKey:
            return {"SetBroadcastKey", g_variant_new("(s)", command.text.c_str())};
        case Action::SetSwitch:
            return {"SetSwitch",
                    g_variant_new("(sb)", command.switchName.c_str(), command.on ? TRUE : FALSE)};
        // The window offers only a toggle, which would disconnect a device in use; runOverBus()
        // rules that out before it sends this.
        case Action::ConnectDevice:
            return {"ToggleConnection", g_variant_new("(u)", command.deviceIndex())};
        case Action::DeleteDevice:
            return {"DeleteDevice", g_variant_new("(u)", command.deviceIndex())};
        default:
            return {"ClearDevices", nullptr};
    }
}

}  // namespace

// No outcome means that nobody received the command and nothing was changed. Any answer from a
// running window, a refusal included, is an outcome.
std::optional<Outcome> runOverBus(const CliCommand& command) {
    GDBusConnection* const bus = session_bus::connection();
    if (!bus) return std::nullopt;

    const bool report = command.action == Action::Status || command.action == Action::ListDevices ||
                        command.action == Action::ShareBroadcast;
    // Connecting reads the properties too, to learn whether the device is in use already.
    if (report || command.action == Action::ConnectDevice) {
        Reply reply = readProperties(bus);
        if (!reply.value) {
            if (nobodyOwnsTheName(reply.error.get())) return std::nullopt;
            return failed(reply.error.get());
        }
        const DongleStatus status = statusFrom(reply.value.get());
        // As on its own: the window's dongle cannot be opened by this user.
        if (report && !status.connected && !status.problem.empty())
            return Outcome{ExitStatus::NotPermitted, {}, status.problem};
        // A missing dongle without a problem still ends in Success here, whereas the device list
        // below refuses it.
        if (command.action == Action::Status)
            return Outcome{
                ExitStatus::Success, command.json ? statusJson(status) : statusText(status), {}};
        if (command.action == Action::ShareBroadcast) return shareOutcome(status, command);
        if (command.action == Action::ListDevices) {
            if (!status.connected)
                return Outcome{ExitStatus::Refused, {}, "No dongle is connected."};
            const std::vector<std::string>& devices = status.recentDevices;
            return Outcome{ExitStatus::Success,
                           command.json ? devicesJson(devices) : devicesText(devices),
                           {}};
        }
        // Done without sending anything, since the toggle would drop the connection. With no
        // dongle connected the command goes on to the call, and the window's answer decides.
        if (status.connected && isDeviceInUse(status, command.deviceIndex()))
            return Outcome{
                ExitStatus::Success,
                {},
                "Recent device " + std::to_string(command.deviceNumber) + " is connected already."};
    }

    // Both texts are checked before methodFor() packs them, because g_variant_new() requires valid
    // UTF-8 for "s".
    if (command.action == Action::SetBroadcastName)
        if (auto refused = unsendableText(command.text, "broadcast name")) return refused;
    if (command.action == Action::SetBroadcastKey)
        if (auto refused = unsendableText(command.text, "broadcast key")) return refused;

    const MethodCall method = methodFor(command);
    // The unit type asks for an empty reply: a change has nothing to tell beyond having been made.
    Reply reply = call(bus, lumvara_bus::INTERFACE, method.method, method.parameters,
                       G_VARIANT_TYPE_UNIT, CHANGE_TIMEOUT_MS);
    if (reply.value) return Outcome{};
    // Needed again after the earlier check: changes other than connecting have not spoken to the
    // window before, and it may also have ended since its properties were read.
    if (nobodyOwnsTheName(reply.error.get())) return std::nullopt;
    // The window counts the rows from 0; the user was shown them from 1.
    const bool deviceRow =
        command.action == Action::ConnectDevice || command.action == Action::DeleteDevice;
    // The count for the message takes a second read. Should that fail, the window's own words are
    // passed on below instead.
    if (deviceRow && isRefusal(reply.error.get(), "InvalidArgument")) {
        Reply properties = readProperties(bus);
        if (properties.value) {
            const std::size_t count = statusFrom(properties.value.get()).recentDevices.size();
            return Outcome{
                ExitStatus::Refused, {}, noSuchDeviceMessage(command.deviceNumber, count)};
        }
    }
    // A timeout ends here as well, and the window may still carry the change out afterwards.
    return failed(reply.error.get());
}

}  // namespace lumvara
