/*
 * Offers the dongle's status and commands as a D-Bus object and carries the answers back to the
 * callers. Construction registers the object and then listens to the tracker, so that status
 * changes go out as PropertiesChanged; claimName needs a constructed service, so registration has
 * been tried before the name is requested. Method calls go through the method table to
 * DongleControl, and a shared PendingReply holds the invocation until an answer comes, possibly
 * after the handler has returned. A second start uses activateRunning instead, which needs just a
 * connection and, if there is one, an activation token.
 */
#include "desktop/BusService.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "protocol/OutsideText.hpp"
#include "protocol/VeskLog.hpp"

namespace lumvara {

// GDBus checks incoming calls against this description before it reaches the handlers, so it has
// to agree with the tables in BusInterface.
extern const char* const LUMVARA_BUS_INTERFACE_XML;

namespace {

// The reply of org.freedesktop.DBus.RequestName.
constexpr guint32 NAME_FLAG_DO_NOT_QUEUE = 4;
// Both replies mean that this connection holds the name: the first when it has just got it, the
// second when it had it before.
constexpr guint32 REPLY_PRIMARY_OWNER = 1;
constexpr guint32 REPLY_ALREADY_OWNER = 4;
// Enough of a refused argument to tell what the caller meant.
constexpr std::size_t MAX_LOGGED_ARGUMENT_BYTES = 64;

// A method call that waits for the dongle's answer, returned exactly once:
// with that answer, or, when none will come (the window quits first), as
// unanswered when the last copy goes.
class PendingReply {
  public:
    // Takes over the invocation: the GDBus return functions use up its reference, so it must be
    // answered once and not touched afterwards.
    explicit PendingReply(GDBusMethodInvocation* invocation) : invocation(invocation) {}
    // A copy would hold the same invocation and answer it again; sharing goes through shared_ptr
    // instead.
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        if (invocation)
            refuse({Refusal::Kind::NoAnswer, "Lumvara quit before the dongle answered."});
    }

    // The pointer is cleared before the reply is sent, so a later succeed, refuse or destructor
    // finds null and does nothing. The null value stands for the empty tuple, as no method returns
    // anything.
    void succeed() {
        if (GDBusMethodInvocation* once = std::exchange(invocation, nullptr))
            g_dbus_method_invocation_return_value(once, nullptr);
    }
    void refuse(const Refusal& refusal) {
        if (GDBusMethodInvocation* once = std::exchange(invocation, nullptr))
            g_dbus_method_invocation_return_dbus_error(once, errorName(refusal.kind).c_str(),
                                                       refusal.message.c_str());
    }

  private:
    // Null once the call has been answered.
    GDBusMethodInvocation* invocation;
};

}  // namespace

// Holds the connection by a reference of its own, but tracker and control by plain C++ references,
// so those two must outlive it. GDBus gets `this` as user data, so the object must not move while
// registered.
struct BusService::Impl {
    GDBusConnection* const bus;
    DongleStatusTracker& tracker;
    DongleControl& control;
    const std::function<void(const std::string& activationToken)> activate;
    GDBusNodeInfo* node = nullptr;
    // Zero until the object is offered, and still zero if that failed; GDBus never gives out zero
    // as a valid id.
    guint registration = 0;

    Impl(GDBusConnection* bus, DongleStatusTracker& tracker, DongleControl& control,
         std::function<void(const std::string&)> activate)
        : bus(static_cast<GDBusConnection*>(g_object_ref(bus))),
          tracker(tracker),
          control(control),
          activate(std::move(activate)) {}

    // Unregistering comes first, since it needs the connection and ends the use of `this` as user
    // data; the connection is released last.
    ~Impl() {
        if (registration) g_dbus_connection_unregister_object(bus, registration);
        if (node) g_dbus_node_info_unref(node);
        g_object_unref(bus);
    }

    // A failure is logged and leaves `registration` at zero. The service then lives on without an
    // object, and statusChanged sends nothing.
    void registerObject() {
        g_autoptr(GError) error = nullptr;
        node = g_dbus_node_info_new_for_xml(LUMVARA_BUS_INTERFACE_XML, &error);
        if (!node) {
            veskLog({"BusService: bad interface description: ", error->message});
            return;
        }
        static const GDBusInterfaceVTable vtable = {
            &Impl::methodCall, &Impl::getProperty, &Impl::setProperty, {}};
        // No free function is given for the user data, because Impl unregisters itself when it is
        // destroyed.
        registration = g_dbus_connection_register_object(
            bus, lumvara_desktop::PATH,
            g_dbus_node_info_lookup_interface(node, lumvara_desktop::INTERFACE), &vtable, this,
            nullptr, &error);
        if (!registration)
            veskLog({"BusService: cannot offer ", lumvara_desktop::PATH, ": ", error->message});
    }

    // `changes` floating, of type a{sv}.
    void emitChanged(GVariant* changes) const {
        // The null destination makes it a broadcast. `@a{sv}` takes over the floating `changes`,
        // and the null for `as` makes an empty list of invalidated properties, since new values
        // are sent along.
        g_dbus_connection_emit_signal(
            bus, nullptr, lumvara_desktop::PATH, "org.freedesktop.DBus.Properties",
            "PropertiesChanged",
            g_variant_new("(s@a{sv}as)", lumvara_desktop::INTERFACE, changes, nullptr), nullptr);
    }

    // Compares the two states property by property and sends the differences in one signal. If
    // Rssi goes from -60 to -58 and nothing else changes, the signal carries Rssi alone, with -58.
    void statusChanged(const DongleStatus& before, const DongleStatus& now) const {
        if (!registration) return;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        bool any = false;
        for (const BusProperty& property : BUS_PROPERTIES) {
            // statusValue gives null for these, which could be neither sunk nor compared;
            // setProperty announces their changes itself.
            if (!property.fromStatus()) continue;
            // Sinking turns the floating values into owned ones, which g_autoptr releases at the
            // end of each round; the builder takes a reference of its own to `is`.
            g_autoptr(GVariant) was = g_variant_ref_sink(statusValue(property, before));
            g_autoptr(GVariant) is = g_variant_ref_sink(statusValue(property, now));
            if (!g_variant_equal(was, is)) {
                g_variant_builder_add(&changed, "{sv}", property.name, is);
                any = true;
            }
        }
        if (!any) {
            // An unfinished builder still owns memory, so it is cleared when it is not ended.
            g_variant_builder_clear(&changed);
            return;
        }
        emitChanged(g_variant_builder_end(&changed));
    }

    static GVariant* getProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* name, GError** error, gpointer self) {
        const BusProperty* property = findBusProperty(name);
        // This has to come before statusValue, which returns null for a system property without
        // setting the error GDBus expects along with a null.
        if (property && property->readSystem) return g_variant_new_boolean(property->readSystem());
        if (property) return statusValue(*property, static_cast<Impl*>(self)->tracker.status());
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
        return nullptr;
    }

    static gboolean setProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* name, GVariant* value, GError** error, gpointer self) {
        const BusProperty* property = findBusProperty(name);
        // An unknown name and a property without writeSystem get the same error. The dongle's own
        // properties end up here too, as they are changed by methods.
        if (!property || !property->writable()) {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s is read-only",
                        name);
            return FALSE;
        }
        const bool on = g_variant_get_boolean(value) != FALSE;
        veskLog({"BusService: ", property->name, on ? " on" : " off"});
        // On failure the caller gets the reason and no change is announced.
        if (const std::optional<std::string> failure = property->writeSystem(on)) {
            veskLog({"BusService: ", property->name, ": ", escapedForLog(*failure)});
            g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, failure->c_str());
            return FALSE;
        }
        // The tracker knows nothing of system switches, so the change is announced here, once the
        // write has succeeded.
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", property->name, g_variant_new_boolean(on));
        static_cast<Impl*>(self)->emitChanged(g_variant_builder_end(&changed));
        return TRUE;
    }

    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self) {
        static_cast<Impl*>(self)->call(method, parameters, invocation);
    }

    // A change returns once the dongle has answered it; the window goes on
    // meanwhile.
    void call(const gchar* name, GVariant* parameters, GDBusMethodInvocation* invocation) {
        // Logs the method's name without its arguments, since one of them can be the broadcast
        // key.
        veskLog({"BusService: ", name});
        const BusMethod* method = findBusMethod(name);
        if (!method) {
            // GDBus refuses what the description does not offer: not reached.
            g_dbus_method_invocation_return_error(
                invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No method %s", name);
            return;
        }
        // Shared between this call and the callback. If the handler refuses and drops `done`, the
        // copy here keeps the invocation open, so that the real reason is sent rather than the
        // destructor's NoAnswer.
        auto reply = std::make_shared<PendingReply>(invocation);
        // The name is copied because the callback can run after this call has returned, when the
        // caller's string may be gone.
        CommandDone done = [reply, name = std::string(name)](const CommandAnswer& answer) {
            if (ControlResult refused = refusalFor(answer)) {
                veskLog({"BusService: ", name, ": ", refused->message});
                reply->refuse(*refused);
            } else {
                reply->succeed();
            }
        };
        const MethodRefusal refused =
            method->handle({control, activate}, parameters, std::move(done));
        // An empty refusal means that `done` has answered or still will, so nothing is sent here.
        // A refused argument points into `parameters`, so it is logged within this call.
        if (refused.refusal) {
            if (!refused.argument.empty())
                veskLog({"BusService: refused \"",
                         escapedForLog(refused.argument, MAX_LOGGED_ARGUMENT_BYTES), "\""});
            veskLog({"BusService: refused: ", refused.refusal->message});
            reply->refuse(*refused.refusal);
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

// Defined here, where Impl is complete, as the unique_ptr needs to delete it.
BusService::~BusService() = default;

// Asks the bus daemon and blocks for at most a second. `why` is written just for Failed, when no
// reply came; a name held by another connection is an ordinary answer, not an error.
BusService::Claim BusService::claimName(std::string* why) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        impl->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", lumvara_desktop::NAME, NAME_FLAG_DO_NOT_QUEUE),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, lumvara_desktop::BUS_DAEMON_TIMEOUT_MS,
        nullptr, &error);
    if (!reply) {
        if (why) *why = error->message;
        return Claim::Failed;
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    // Without queueing, a name that is taken gives 3, which is HeldElsewhere; 1 and 4 are Owned.
    return answer == REPLY_PRIMARY_OWNER || answer == REPLY_ALREADY_OWNER ? Claim::Owned
                                                                          : Claim::HeldElsewhere;
}

// Blocks until the running window answers or the timeout passes. `why` may be null and is written
// only on failure.
bool BusService::activateRunning(GDBusConnection* bus, const std::string& activationToken,
                                 std::string* why) {
    const auto activate = [bus](const char* method, GVariant* parameters, GError** error) {
        return g_dbus_connection_call_sync(bus, lumvara_desktop::NAME, lumvara_desktop::PATH,
                                           lumvara_desktop::INTERFACE, method, parameters, nullptr,
                                           G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                           lumvara_desktop::ACTIVATE_TIMEOUT_MS, nullptr, error);
    };
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = nullptr;
    if (!activationToken.empty()) {
        reply =
            activate("ActivateWithToken", g_variant_new("(s)", activationToken.c_str()), &error);
        // A Lumvara from before the tokens, still running over an upgrade.
        if (!reply && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
            g_clear_error(&error);
    }
    // Reached with no error when there was no token or the method was unknown. After another
    // error, such as a timeout, Activate is not tried, so a hung window costs one wait of 1000 ms
    // and not two.
    if (!reply && !error) reply = activate("Activate", nullptr, &error);
    if (!reply) {
        if (why) *why = error->message;
        return false;
    }
    return true;
}

// Tries the Wayland variable first, then the X11 startup id, and passes over one that is set but
// empty. With neither, the empty result makes activateRunning use plain Activate.
std::string BusService::launchActivationToken() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
        if (const char* token = std::getenv(name); token && *token) return token;
    return {};
}

}  // namespace lumvara
