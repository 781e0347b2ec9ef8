/*
 * Offers the dongle's status and controls as one D-Bus object and lets a second start hand over to
 * the instance already running. Status travels outwards: a tracker listener compares the old and
 * new DongleStatus through the property table and signals the differences, and property reads use
 * the same table. Commands travel inwards: a method call is unpacked and handed to DongleControl
 * with a callback, while its D-Bus reply waits in a shared PendingReply until that callback runs
 * or is dropped. The constructor registers the object before claimName can ask for the name, so a
 * caller that finds the name also finds the object.
 */
#include "app/bus/BusService.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/autostart/Autostart.hpp"
#include "protocol/OutsideText.hpp"
#include "protocol/VeskLog.hpp"

namespace lumvara {

// A const pointer at namespace scope has internal linkage by default, so extern is needed here to
// reach the definition elsewhere.
extern const char* const LUMVARA_BUS_INTERFACE_XML;

namespace {

// The reply of org.freedesktop.DBus.RequestName.
constexpr guint32 NAME_FLAG_DO_NOT_QUEUE = 4;
constexpr guint32 REPLY_PRIMARY_OWNER = 1;
constexpr guint32 REPLY_ALREADY_OWNER = 4;
// Calls with this limit block the calling thread. activateRunning may make two in a row, but only
// when the first was answered with an unknown method; a first call that times out ends the attempt
// after one second.
constexpr int CALL_TIMEOUT_MS = 1000;
// Enough of a refused argument to tell what the caller meant.
constexpr std::size_t MAX_LOGGED_ARGUMENT_BYTES = 64;

// Returns a floating reference, like the g_variant_new functions, so it can stand beside them in
// the property table and the receiver takes it over in the same way.
GVariant* stringList(const std::vector<std::string>& texts) {
    GVariantBuilder builder;
    // The full type is given up front because an empty list has no element to infer it from: no
    // texts still yield a valid empty "as".
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const std::string& text : texts)
        g_variant_builder_add(&builder, "s", text.c_str());
    return g_variant_builder_end(&builder);
}

// Not the dongle's: the system's autostart entry, read and written as such.
constexpr const char* START_AT_LOGIN = "StartAtLogin";

// One row of the table that serves both property reads and change signals, so a new row is covered
// by both at once. The name and the variant type that read returns must match the interface
// description. The strings must be valid UTF-8, as g_variant_new_string requires. StartAtLogin is
// no row, since its value does not come from DongleStatus.
struct Property {
    const char* name;
    GVariant* (*read)(const DongleStatus&);
};

// Every property, as the window shows it.
const Property PROPERTIES[] = {
    {"Connected", [](const DongleStatus& s) { return g_variant_new_boolean(s.connected); }},
    {"Port", [](const DongleStatus& s) { return g_variant_new_string(s.port.c_str()); }},
    {"Problem", [](const DongleStatus& s) { return g_variant_new_string(s.problem.c_str()); }},
    {"FirmwareVersion",
     [](const DongleStatus& s) { return g_variant_new_string(s.firmwareVersion.c_str()); }},
    {"AudioMode", [](const DongleStatus& s) { return g_variant_new_byte(s.audioMode); }},
    {"SourceState", [](const DongleStatus& s) { return g_variant_new_byte(s.sourceState); }},
    {"LeAudioState", [](const DongleStatus& s) { return g_variant_new_byte(s.leAudioState); }},
    {"Codec", [](const DongleStatus& s) { return g_variant_new_string(s.codec.c_str()); }},
    {"Rssi", [](const DongleStatus& s) { return g_variant_new_int16(s.rssi); }},
    {"BroadcastName",
     [](const DongleStatus& s) { return g_variant_new_string(s.broadcastName.c_str()); }},
    {"PublicBroadcast",
     [](const DongleStatus& s) { return g_variant_new_boolean(s.publicBroadcast); }},
    {"BroadcastHighQuality",
     [](const DongleStatus& s) { return g_variant_new_boolean(s.broadcastHighQuality); }},
    {"BroadcastEncrypt",
     [](const DongleStatus& s) { return g_variant_new_boolean(s.broadcastEncrypt); }},
    {"Led", [](const DongleStatus& s) { return g_variant_new_boolean(s.led); }},
    {"AptxLossless", [](const DongleStatus& s) { return g_variant_new_boolean(s.aptxLossless); }},
    {"GattClient", [](const DongleStatus& s) { return g_variant_new_boolean(s.gattClient); }},
    {"PreferLeAudio", [](const DongleStatus& s) { return g_variant_new_boolean(s.preferLeAudio); }},
    {"RecentDevices", [](const DongleStatus& s) { return stringList(s.recentDevices); }},
};

// Callers can tell refusals apart by these names, so renaming one breaks whoever matches on it.
// The switch has no default, which lets a compiler warn when a new Kind has no name; the last
// return catches a value outside the enumeration.
const char* errorName(Refusal::Kind kind) {
    switch (kind) {
        case Refusal::Kind::NotConnected:
            return "com.tarnwick.Lumvara1.Error.NotConnected";
        case Refusal::Kind::InvalidArgument:
            return "com.tarnwick.Lumvara1.Error.InvalidArgument";
        case Refusal::Kind::NotAvailable:
            return "com.tarnwick.Lumvara1.Error.NotAvailable";
        case Refusal::Kind::RefusedByDongle:
            return "com.tarnwick.Lumvara1.Error.Refused";
        case Refusal::Kind::NoAnswer:
            return "com.tarnwick.Lumvara1.Error.NoAnswer";
    }
    return "com.tarnwick.Lumvara1.Error.Failed";
}

// A method call that waits for the dongle's answer, returned exactly once:
// with that answer, or, when none will come (the window quits first), as
// unanswered when the last copy goes.
class PendingReply {
  public:
    // Takes over the reference that GDBus passes with a method call. Returning a value or an error
    // gives that reference up, so the invocation must not be touched afterwards.
    explicit PendingReply(GDBusMethodInvocation* invocation) : invocation(invocation) {}
    // A copy would hold the same invocation and answer it a second time when destroyed. Sharing
    // goes through shared_ptr instead.
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        if (invocation)
            refuse({Refusal::Kind::NoAnswer, "Lumvara quit before the dongle answered."});
    }

    // The pointer is cleared before the reply is sent, so whichever of succeed and refuse comes
    // first wins and later calls, including the destructor's, do nothing. The null value stands
    // for an empty result, so this suits only methods without output arguments.
    void succeed() {
        if (GDBusMethodInvocation* once = std::exchange(invocation, nullptr))
            g_dbus_method_invocation_return_value(once, nullptr);
    }
    void refuse(const Refusal& refusal) {
        if (GDBusMethodInvocation* once = std::exchange(invocation, nullptr))
            g_dbus_method_invocation_return_dbus_error(once, errorName(refusal.kind),
                                                       refusal.message.c_str());
    }

  private:
    GDBusMethodInvocation* invocation;
};

}  // namespace

struct BusService::Impl {
    GDBusConnection* const bus;
    // Held by reference, like control below: both must outlive this object, as property reads and
    // method calls go straight to them.
    DongleStatusTracker& tracker;
    DongleControl& control;
    const std::function<void(const std::string& activationToken)> activate;
    GDBusNodeInfo* node = nullptr;
    // Zero means not registered, which GDBus never hands out as a valid id. statusChanged and the
    // destructor rely on that.
    guint registration = 0;

    Impl(GDBusConnection* bus, DongleStatusTracker& tracker, DongleControl& control,
         std::function<void(const std::string&)> activate)
        : bus(static_cast<GDBusConnection*>(g_object_ref(bus))),
          tracker(tracker),
          control(control),
          activate(std::move(activate)) {}

    // Unregistering comes first because the registration carries this object's address as user
    // data, and it needs the connection, whose reference is therefore released last.
    ~Impl() {
        if (registration) g_dbus_connection_unregister_object(bus, registration);
        if (node) g_dbus_node_info_unref(node);
        g_object_unref(bus);
    }

    // A failure is only logged and leaves registration at zero: the rest of the program goes on
    // and statusChanged stays silent. A node that was parsed before a failed registration is still
    // released by the destructor.
    void registerObject() {
        GError* error = nullptr;
        node = g_dbus_node_info_new_for_xml(LUMVARA_BUS_INTERFACE_XML, &error);
        if (!node) {
            veskLog({"BusService: bad interface description: ", error->message});
            g_error_free(error);
            return;
        }
        static const GDBusInterfaceVTable vtable = {
            &Impl::methodCall, &Impl::getProperty, &Impl::setProperty, {}};
        registration = g_dbus_connection_register_object(
            bus, lumvara_bus::PATH, g_dbus_node_info_lookup_interface(node, lumvara_bus::INTERFACE),
            &vtable, this, nullptr, &error);
        if (!registration) {
            veskLog({"BusService: cannot offer ", lumvara_bus::PATH, ": ", error->message});
            g_error_free(error);
        }
    }

    // Builds one PropertiesChanged signal from the rows whose value differs. If only the rssi goes
    // from -50 to -60, the signal carries the single entry Rssi = -60; if nothing in the table
    // differs, no signal is sent.
    void statusChanged(const DongleStatus& before, const DongleStatus& now) const {
        if (!registration) return;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        bool any = false;
        for (const Property& property : PROPERTIES) {
            // The table returns floating references. Sinking them makes them ours, so both outlive
            // the comparison and are released at the end of each round; the builder takes its own
            // reference to the value it keeps.
            GVariant* was = g_variant_ref_sink(property.read(before));
            GVariant* is = g_variant_ref_sink(property.read(now));
            if (!g_variant_equal(was, is)) {
                g_variant_builder_add(&changed, "{sv}", property.name, is);
                any = true;
            }
            g_variant_unref(was);
            g_variant_unref(is);
        }
        GVariant* changes = g_variant_builder_end(&changed);
        if (!any) {
            // The builder has to be ended even when it is empty, and its floating result is sunk
            // and released here because no signal takes it over.
            g_variant_unref(g_variant_ref_sink(changes));
            return;
        }
        // The null destination broadcasts the signal. The "@" passes the finished dictionary as it
        // is, and the null for "as" gives an empty list of invalidated properties, since the new
        // values are sent along.
        g_dbus_connection_emit_signal(
            bus, nullptr, lumvara_bus::PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            g_variant_new("(s@a{sv}as)", lumvara_bus::INTERFACE, changes, nullptr), nullptr);
    }

    static GVariant* getProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* name, GError** error, gpointer self) {
        // Read from the system's autostart place each time: a change made
        // there by anyone shows.
        if (std::string_view(name) == START_AT_LOGIN) return g_variant_new_boolean(startsAtLogin());
        // The status is read at the moment of the request, so a client that missed earlier signals
        // still gets the current value. GDBus takes over the floating result; a null result has to
        // come with the error set, as below.
        const DongleStatus& status = static_cast<Impl*>(self)->tracker.status();
        for (const Property& property : PROPERTIES)
            if (std::string_view(name) == property.name) return property.read(status);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
        return nullptr;
    }

    static gboolean setProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* name, GVariant* value, GError** error, gpointer self) {
        if (std::string_view(name) != START_AT_LOGIN) {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s is read-only",
                        name);
            return FALSE;
        }
        const bool on = g_variant_get_boolean(value) != FALSE;
        veskLog({"BusService: StartAtLogin ", on ? "on" : "off"});
        // A returned text means failure. The caller then gets that text as the D-Bus error and no
        // change is signalled, so listeners hear only of a setting that was written.
        if (const std::optional<std::string> failure = setStartAtLogin(on)) {
            veskLog({"BusService: StartAtLogin: ", escapedForLog(*failure)});
            g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, failure->c_str());
            return FALSE;
        }
        static_cast<Impl*>(self)->startAtLoginChanged(on);
        return TRUE;
    }

    // StartAtLogin is outside the property table, so statusChanged never reports it and this
    // signal is sent by hand. It needs no check of the registration, because its one caller,
    // setProperty, runs only for a registered object.
    void startAtLoginChanged(bool on) const {
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", START_AT_LOGIN, g_variant_new_boolean(on));
        g_dbus_connection_emit_signal(
            bus, nullptr, lumvara_bus::PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            g_variant_new("(sa{sv}as)", lumvara_bus::INTERFACE, &changed, nullptr), nullptr);
    }

    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self) {
        static_cast<Impl*>(self)->call(method, parameters, invocation);
    }

    // A change returns once the dongle has answered it; the window goes on
    // meanwhile.
    void call(std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        // The key is the one argument that is never logged.
        veskLog({"BusService: ", std::string(method)});
        // This local copy keeps the reply open until the end of the call. Without it, a control
        // that refuses at once and drops the callback would destroy the last copy, and the caller
        // would get NoAnswer instead of the real reason.
        auto reply = std::make_shared<PendingReply>(invocation);
        CommandDone done = [reply, method = std::string(method)](const CommandAnswer& answer) {
            if (ControlResult refused = refusalFor(answer)) {
                veskLog({"BusService: ", method, ": ", refused->message});
                reply->refuse(*refused);
            } else {
                reply->succeed();
            }
        };
        // Stays empty when the request was accepted, in which case the callback answers later. A
        // value means it was refused here, and the block at the end replies. A method that is
        // added to the interface description also needs a branch below, or its reply ends as
        // NoAnswer on return.
        ControlResult result;
        // The caller's text, for the line that says what was refused.
        std::string_view argument;
        if (method == "Activate") {
            activate({});
            reply->succeed();
        } else if (method == "ActivateWithToken") {
            const gchar* token = nullptr;
            g_variant_get(parameters, "(&s)", &token);
            activate(token);
            reply->succeed();
        } else if (method == "SetAudioMode") {
            guchar mode = 0;
            // GDBus has already checked the arguments against the interface description, so the
            // format strings here are not checked again and must agree with it.
            g_variant_get(parameters, "(y)", &mode);
            result = control.setAudioMode(mode, std::move(done));
        } else if (method == "SetBroadcastName" || method == "SetBroadcastKey") {
            const gchar* text = nullptr;
            g_variant_get(parameters, "(&s)", &text);
            // Only the name is kept for the log. For a key the argument stays empty, and the
            // refusal below then logs the reason without the text.
            if (method == "SetBroadcastName") argument = text;
            result = method == "SetBroadcastName" ? control.setBroadcastName(text, std::move(done))
                                                  : control.setBroadcastKey(text, std::move(done));
        } else if (method == "SetSwitch") {
            const gchar* name = nullptr;
            // The format "b" writes a gboolean, which is an int; a bool here would be too small
            // for it.
            gboolean on = FALSE;
            g_variant_get(parameters, "(&sb)", &name, &on);
            argument = name;
            result = control.setSwitch(name, on != FALSE, std::move(done));
        } else if (method == "AddDevice") {
            result = control.addDevice(std::move(done));
        } else if (method == "ToggleConnection" || method == "DeleteDevice") {
            guint32 index = 0;
            g_variant_get(parameters, "(u)", &index);
            result = method == "ToggleConnection" ? control.toggleConnection(index, std::move(done))
                                                  : control.deleteDevice(index, std::move(done));
        } else if (method == "ClearDevices") {
            result = control.clearDevices(std::move(done));
        }
        if (result) {
            if (!argument.empty())
                veskLog({"BusService: refused \"",
                         escapedForLog(argument, MAX_LOGGED_ARGUMENT_BYTES), "\""});
            veskLog({"BusService: refused: ", result->message});
            reply->refuse(*result);
        }
    }
};

BusService::BusService(GDBusConnection* bus, DongleStatusTracker& tracker, DongleControl& control,
                       std::function<void(const std::string&)> activate)
    : impl(std::make_unique<Impl>(bus, tracker, control, std::move(activate))) {
    impl->registerObject();
    // The listener stays with the tracker: the application destroys this
    // object only after the link thread has stopped and the poster has
    // closed, when nothing changes the tracker any more.
    tracker.addListener([impl = impl.get()](const DongleStatus& before, const DongleStatus& now) {
        impl->statusChanged(before, now);
    });
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
BusService::~BusService() = default;

// With the do-not-queue flag the bus answers at once instead of lining us up behind the present
// owner. Answers 1 and 4 both mean the name is ours, so a repeated claim still yields Owned; any
// other answer counts as HeldElsewhere. The reason is filled in only for Failed, when the call
// itself got no reply, and may be null if the caller does not want it.
BusService::Claim BusService::claimName(std::string* why) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        impl->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", lumvara_bus::NAME, NAME_FLAG_DO_NOT_QUEUE),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
    if (!reply) {
        if (why) *why = error->message;
        g_error_free(error);
        return Claim::Failed;
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    return answer == REPLY_PRIMARY_OWNER || answer == REPLY_ALREADY_OWNER ? Claim::Owned
                                                                          : Claim::HeldElsewhere;
}

// Needs no BusService, only a connection. The call is sent without auto-start, so it reaches a
// running instance but never makes the bus launch one.
bool BusService::activateRunning(GDBusConnection* bus, const std::string& activationToken,
                                 std::string* why) {
    const auto activate = [bus](const char* method, GVariant* parameters, GError** error) {
        return g_dbus_connection_call_sync(
            bus, lumvara_bus::NAME, lumvara_bus::PATH, lumvara_bus::INTERFACE, method, parameters,
            nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, nullptr, error);
    };
    GError* error = nullptr;
    GVariant* reply = nullptr;
    if (!activationToken.empty()) {
        reply =
            activate("ActivateWithToken", g_variant_new("(s)", activationToken.c_str()), &error);
        // A Lumvara from before the tokens, still running over an upgrade.
        if (!reply && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
            g_clear_error(&error);
    }
    // Runs when there was no token or when the first attempt's error was cleared as an unknown
    // method. Any other error, such as a timeout, is still set and skips this second call.
    if (!reply && !error) reply = activate("Activate", nullptr, &error);
    if (!reply) {
        if (why) *why = error->message;
        g_error_free(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

// The first variable that is set and not empty wins. With neither, the result is empty and
// activateRunning falls back to plain Activate.
std::string BusService::launchActivationToken() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
        if (const char* token = std::getenv(name); token && *token) return token;
    return {};
}

}  // namespace lumvara
