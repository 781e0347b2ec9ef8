/*
 * Carries a parsed command to the running window and turns the answer into an Outcome. Reports are
 * answered from one read of the window's properties, decoded into a DongleStatus and then
 * formatted; a change goes out as a method call, its text checked first. An empty result and a
 * refusal are kept apart throughout: the first means that the call reached no window, the second
 * that something answered or failed, with the reason alongside.
 */
#include "cli/CliBus.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

#include "cli/CliFormat.hpp"
#include "cli/CliShare.hpp"
#include "desktop/BusService.hpp"
#include "desktop/SessionBus.hpp"

namespace lumvara {

namespace {

using Action = CliCommand::Action;

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Holds a value or an error, not both. dbusError stays empty for a failure raised by the library
// itself, such as a time-out.
struct Reply {
    Variant value;          // null when the call failed
    std::string dbusError;  // the failure's D-Bus error name, when it came with one
    std::string message;    // without that name
};

// Takes over floating parameters, as g_variant_new returns them, so callers neither unref nor
// reuse them. An answer that is not of replyType counts as a failure, so a non-null value can be
// unpacked without checking its type again.
Reply call(GDBusConnection* bus, const char* interface, const char* method, GVariant* parameters,
           const GVariantType* replyType, int timeoutMs) {
    g_autoptr(GError) error = nullptr;
    GVariant* value = g_dbus_connection_call_sync(
        bus, lumvara_desktop::NAME, lumvara_desktop::PATH, interface, method, parameters, replyType,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &error);
    if (value) return {Variant(value), {}, {}};
    // The name has to be read before the strip, which cuts it out of error->message.
    g_autofree gchar* name = g_dbus_error_get_remote_error(error);
    g_dbus_error_strip_remote_error(error);
    return {nullptr, name ? name : "", error->message};
}

// The bus answers for a name that nobody owns.
bool nobodyOwnsTheName(const Reply& reply) {
    // A time-out matches neither name, so a slow window is not taken for an absent one.
    return reply.dbusError == "org.freedesktop.DBus.Error.ServiceUnknown" ||
           reply.dbusError == "org.freedesktop.DBus.Error.NameHasNoOwner";
}

// The window's own refusals say why in its words; anything else comes from
// the bus or the library, and is said to be about the window's answer.
Outcome failed(const Reply& reply) {
    if (reply.dbusError.starts_with(lumvara_desktop::ERROR_PREFIX))
        return {ExitStatus::Refused, {}, reply.message};
    return {ExitStatus::Refused,
            {},
            "The running Lumvara did not answer as expected: " + reply.message};
}

// The properties as the window's tracker holds them; a property the window
// does not give keeps its value for "not told".
DongleStatus statusFrom(GVariant* reply) {
    // The reply is the tuple (a{sv}), so child 0 is the dictionary; it comes with a reference of
    // its own, which Variant gives back.
    Variant properties(g_variant_get_child_value(reply, 0));
    DongleStatus status;
    for (const BusProperty& property : BUS_PROPERTIES) {
        if (!property.fromStatus()) continue;
        // The lookup gives null for a missing name and for a value of another type alike, so a
        // mistyped property also keeps its default.
        if (Variant value{g_variant_lookup_value(properties.get(), property.name,
                                                 G_VARIANT_TYPE(property.type))})
            storeStatusValue(property, value.get(), status);
    }
    return status;
}

Reply readProperties(GDBusConnection* bus) {
    return call(bus, "org.freedesktop.DBus.Properties", "GetAll",
                g_variant_new("(s)", lumvara_desktop::INTERFACE), G_VARIANT_TYPE("(a{sv})"),
                lumvara_desktop::READ_TIMEOUT_MS);
}

// A D-Bus string is valid UTF-8 without NUL: what cannot be one never leaves
// here, and the window judges the rest.
std::optional<Outcome> unsendableText(const std::string& text, const char* what) {
    // g_variant_new needs valid UTF-8 for an "s", so this must run before windowCallFor. An empty
    // text passes and is left to the window.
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

}  // namespace

WindowCall windowCallFor(const CliCommand& command) {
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
        case Action::ConnectDevice:
            // This method toggles, so runOverBus first reads whether the device is in use and, if
            // it is, does not call.
            return {"ToggleConnection", g_variant_new("(u)", command.deviceIndex())};
        case Action::DeleteDevice:
            return {"DeleteDevice", g_variant_new("(u)", command.deviceIndex())};
        // Takes ClearDevices, but also every action without a case above, so no other action may
        // get here. runOverBus returns earlier for the three reports; actions that do not concern
        // the dongle are its caller's to hold back.
        default:
            return {"ClearDevices", nullptr};
    }
}

std::optional<Outcome> runOverBus(const CliCommand& command) {
    GDBusConnection* const bus = session_bus::connection();
    if (!bus) return std::nullopt;

    const bool report = command.action == Action::Status || command.action == Action::ListDevices ||
                        command.action == Action::ShareBroadcast;
    if (report || command.action == Action::ConnectDevice) {
        Reply reply = readProperties(bus);
        if (!reply.value) {
            if (nobodyOwnsTheName(reply)) return std::nullopt;
            return failed(reply);
        }
        const DongleStatus status = statusFrom(reply.value.get());
        // As on its own: the window's dongle cannot be opened by this user.
        if (report && !status.connected && !status.problem.empty())
            return Outcome{ExitStatus::NotPermitted, {}, status.problem};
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
        // Without a connected dongle the call still goes out, so that the window decides on the
        // answer.
        if (status.connected && isDeviceInUse(status, command.deviceIndex()))
            return Outcome{
                ExitStatus::Success,
                {},
                "Recent device " + std::to_string(command.deviceNumber) + " is connected already."};
    }

    if (command.action == Action::SetBroadcastName)
        if (auto refused = unsendableText(command.text, "broadcast name")) return refused;
    if (command.action == Action::SetBroadcastKey)
        if (auto refused = unsendableText(command.text, "broadcast key")) return refused;

    const WindowCall method = windowCallFor(command);
    Reply reply = call(bus, lumvara_desktop::INTERFACE, method.method, method.parameters,
                       G_VARIANT_TYPE_UNIT, lumvara_desktop::CHANGE_TIMEOUT_MS);
    if (reply.value) return Outcome{};
    // For ConnectDevice the window can have gone since the read above. The call then reached
    // nobody, so an empty result still means that nothing was changed.
    if (nobodyOwnsTheName(reply)) return std::nullopt;
    // The window counts the rows from 0; the user was shown them from 1.
    const bool deviceRow =
        command.action == Action::ConnectDevice || command.action == Action::DeleteDevice;
    if (deviceRow && reply.dbusError == errorName(Refusal::Kind::InvalidArgument)) {
        // The list is read again for its length: number 9 on a list of 4 gives "There is no recent
        // device 9; the list has 4." If this read fails, the window's first refusal is reported
        // instead.
        Reply properties = readProperties(bus);
        if (properties.value) {
            const std::size_t count = statusFrom(properties.value.get()).recentDevices.size();
            return Outcome{
                ExitStatus::Refused, {}, noSuchDeviceMessage(command.deviceNumber, count)};
        }
    }
    return failed(reply);
}

}  // namespace lumvara
