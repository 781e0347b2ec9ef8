/*
 * Puts one tray icon on the session bus and keeps it registered with whichever watcher is running.
 * The constructor exports the object, then asks for a bus name and follows the watcher's name;
 * registration is sent once both are there, whichever comes first. A successful registration leads
 * to a query for a host, and its answer settles whether the item counts as available. Changes of
 * that state reach the owner through availabilityChanged, while the host's calls and property
 * reads are answered from the members as they stand. The destructor cancels pending calls first,
 * because their replies carry a bare pointer to the item.
 */
#include "desktop/StatusNotifierItem.hpp"

#include <atomic>
#include <cstring>
#include <utility>

#include <gio/gio.h>
#include <unistd.h>

#include "protocol/VeskLog.hpp"

namespace lumvara {

namespace {

constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr const char* WATCHER_INTERFACE = "org.kde.StatusNotifierWatcher";
// The constructor blocks its thread on the check for a watcher, so this is the longest that a
// silent bus can hold it there.
constexpr int WATCHER_CHECK_TIMEOUT_MS = 1000;

// GDBus checks incoming calls against this description before the handlers see them, so a method
// or property needs both an entry here and a branch in methodCall or getProperty. The value
// getProperty returns must have exactly the type given here.
constexpr const char* INTROSPECTION = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <method name="ProvideXdgActivationToken">
      <arg name="token" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

// Returns a floating reference, which the enclosing g_variant_new or the property reply takes
// over. The bytes are copied, so the pixmaps may change afterwards. A 2 by 2 image with its 16
// bytes becomes (2, 2, [16 bytes]), and an empty vector gives a valid empty array because the
// builder knows its type beforehand.
GVariant* pixmapsVariant(const std::vector<StatusNotifierItem::Pixmap>& pixmaps) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (const auto& pixmap : pixmaps)
        g_variant_builder_add(&builder, "(ii@ay)", pixmap.width, pixmap.height,
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(),
                                                        pixmap.argb.size(), 1));
    return g_variant_builder_end(&builder);
}

// With no children to infer it from, the element type has to be named.
GVariant* noPixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// A cancelled call still delivers its callback, after the destructor may have finished. Reply
// handlers must therefore test this before they touch the item. A null error counts as not
// cancelled.
bool cancelled(GError* error) {
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

// The C callbacks, as friends of the item.
struct StatusNotifierItem::Handlers {
    // Each path answers the invocation exactly once, since answering gives up the handler's
    // reference to it. A null value stands for an empty reply.
    static void methodCall(GDBusConnection*, const char*, const char*, const char*,
                           const char* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self) {
        auto* item = static_cast<StatusNotifierItem*>(self);
        if (std::strcmp(method, "ProvideXdgActivationToken") == 0) {
            // Sent just before Activate (or a menu click): a Wayland
            // compositor raises a window only with the host's token.
            const char* token = nullptr;
            g_variant_get(parameters, "(&s)", &token);
            // The "&s" format only borrows the text from the parameters, so it is copied into the
            // item here.
            item->activationToken = token;
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (std::strcmp(method, "Activate") == 0) {
            // Answered before the callback runs, so that the host does not wait while the
            // application acts on the click.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            if (item->callbacks.activate) item->callbacks.activate();
        } else if (std::strcmp(method, "ContextMenu") == 0 ||
                   std::strcmp(method, "SecondaryActivate") == 0 ||
                   std::strcmp(method, "Scroll") == 0) {
            // The host shows the Menu itself; the other gestures mean nothing here.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else {
            g_dbus_method_invocation_return_error(
                invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s", method);
        }
    }

    // Values are built afresh at each read, so a host that reads again after a signal gets the
    // current look. Returning null is allowed only with the error set, as at the end.
    static GVariant* getProperty(GDBusConnection*, const char*, const char*, const char*,
                                 const char* property, GError** error, gpointer self) {
        const auto* item = static_cast<const StatusNotifierItem*>(self);
        const auto is = [property](const char* name) { return std::strcmp(property, name) == 0; };
        if (is("Category")) return g_variant_new_string("ApplicationStatus");
        if (is("Id")) return g_variant_new_string(item->settings.id.c_str());
        if (is("Title")) return g_variant_new_string(item->settings.title.c_str());
        if (is("Status")) return g_variant_new_string("Active");
        if (is("WindowId")) return g_variant_new_int32(0);
        if (is("IconName")) return g_variant_new_string(item->look.iconName.c_str());
        if (is("IconThemePath")) return g_variant_new_string(item->settings.iconThemePath.c_str());
        if (is("IconPixmap")) return pixmapsVariant(item->look.pixmaps);
        if (is("OverlayIconName") || is("AttentionIconName") || is("AttentionMovieName"))
            return g_variant_new_string("");
        if (is("OverlayIconPixmap") || is("AttentionIconPixmap")) return noPixmaps();
        // The four parts are icon name, pixmaps, title and text. The "@" takes the ready-made
        // array as it is and consumes its floating reference.
        if (is("ToolTip"))
            return g_variant_new("(s@a(iiay)ss)", item->look.iconName.c_str(),
                                 pixmapsVariant(item->look.pixmaps), item->settings.title.c_str(),
                                 item->look.toolTip.c_str());
        if (is("ItemIsMenu")) return g_variant_new_boolean(FALSE);
        if (is("Menu")) return g_variant_new_object_path(MENU_PATH);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
        return nullptr;
    }

    static void nameAcquired(GDBusConnection*, const char*, gpointer self) {
        auto* item = static_cast<StatusNotifierItem*>(self);
        item->nameOwned = true;
        item->tryRegister();
    }

    // Clearing registered is enough to make the item unavailable. It also lets a later
    // nameAcquired register again, since tryRegister does nothing for an item that counts as
    // registered.
    static void nameLost(GDBusConnection*, const char* name, gpointer self) {
        auto* item = static_cast<StatusNotifierItem*>(self);
        veskLog({"StatusNotifierItem: without the name ", name});
        item->nameOwned = false;
        item->setAvailability(false, item->hostRegistered);
    }

    static void watcherAppeared(GDBusConnection*, const char*, const char*, gpointer self) {
        auto* item = static_cast<StatusNotifierItem*>(self);
        item->watcher = true;
        // Counted before tryRegister, which records the number. If a call to an earlier watcher is
        // still pending, tryRegister returns at once and registeredReply finds the new arrival by
        // comparing the counts.
        ++item->watcherArrivals;
        item->tryRegister();
    }

    static void watcherVanished(GDBusConnection*, const char*, gpointer self) {
        auto* item = static_cast<StatusNotifierItem*>(self);
        const bool hadWatcher = item->watcher;
        item->watcher = false;
        // GDBus also reports a name that has no owner when the watch begins. If the constructor
        // found no watcher either, nothing has changed and the caller is not told.
        if (!hadWatcher && !item->registered) return;
        veskLog("StatusNotifierItem: the watcher has gone");
        // Read before the flags are cleared, as available() is computed from them.
        const bool wasAvailable = item->available();
        item->registered = false;
        item->hostRegistered = false;
        if (wasAvailable) veskLog("StatusNotifierItem: no tray shows it");
        // Told even when nothing was shown yet: without a watcher the caller
        // turns to another tray.
        if (item->callbacks.availabilityChanged) item->callbacks.availabilityChanged();
    }

    // Success does not tell the caller yet: readHost asks for the host first, and hostReply then
    // reports. Only a failure with no new attempt under way is reported from here.
    static void registeredReply(GObject* source, GAsyncResult* result, gpointer self) {
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply && cancelled(error)) return;  // the item is gone
        auto* item = static_cast<StatusNotifierItem*>(self);
        // Cleared before any retry, which tryRegister would otherwise refuse. With one arrival
        // recorded at sending and two counted now, a failure leads to a new call; with equal
        // counts it is final until something else calls tryRegister.
        item->registering = false;
        if (!reply) {
            veskLog({"StatusNotifierItem: not registered: ", error->message});
            // A watcher that came while the old one failed us gets the item.
            if (item->watcherArrivals != item->arrivalsWhenRegistering) item->tryRegister();
            if (!item->registering) item->setAvailability(false, false);
            return;
        }
        veskLog({"StatusNotifierItem: registered as ", item->busName});
        item->registered = true;
        item->readHost();
    }

    static void hostReply(GObject* source, GAsyncResult* result, gpointer self) {
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply && cancelled(error)) return;
        auto* item = static_cast<StatusNotifierItem*>(self);
        // A watcher without the property is taken to have its host.
        bool host = true;
        if (reply) {
            g_autoptr(GVariant) value = nullptr;
            g_variant_get(reply, "(v)", &value);
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
                host = g_variant_get_boolean(value);
        }
        // The current registered flag is passed on, not true: if the watcher vanished while the
        // query was pending, the item stays unavailable whatever the reply says. Errors other than
        // cancellation count as a host being present.
        item->setAvailability(item->registered, host);
    }

    static void hostSignal(GDBusConnection*, const char*, const char*, const char*, const char*,
                           GVariant*, gpointer self) {
        // The signal only prompts a new read of the property, since one host leaving does not mean
        // that none is left.
        static_cast<StatusNotifierItem*>(self)->readHost();
    }
};

// The parameters settings and callbacks are moved from in the initialiser list, so the body and
// look use the members through this. That relies on settings being declared before look. If the
// export fails, the constructor returns early with the later ids at zero, and the destructor and
// emit both allow for that.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, Settings settings, Callbacks callbacks)
    : bus(bus),
      settings(std::move(settings)),
      callbacks(std::move(callbacks)),
      look(this->settings.look),
      cancellable(g_cancellable_new()) {
    g_object_ref(bus);
    // Numbers the items within the process: in process 4321 the first is called
    // org.kde.StatusNotifierItem-4321-1 and the second ends in -2.
    static std::atomic<unsigned> instances{0};
    busName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
              std::to_string(++instances);

    menu = std::make_unique<DbusMenu>(bus, MENU_PATH, this->settings.menu, [this](int id) {
        if (this->callbacks.menuClicked) this->callbacks.menuClicked(id);
    });
    g_autoptr(GError) error = nullptr;
    info = g_dbus_node_info_new_for_xml(INTROSPECTION, &error);
    if (info) {
        // The null entry is the property setter, not needed because the properties are declared
        // read-only.
        static const GDBusInterfaceVTable vtable = {
            &Handlers::methodCall, &Handlers::getProperty, nullptr, {}};
        registration = g_dbus_connection_register_object(
            bus, ITEM_PATH, g_dbus_node_info_lookup_interface(info, ITEM_INTERFACE), &vtable, this,
            nullptr, &error);
    }
    if (!registration) {
        veskLog({"StatusNotifierItem: not exported: ", error ? error->message : "no interface"});
        return;
    }

    // Known at once, so that the caller decides on its tray before the
    // window can be minimised: one round trip to the bus.
    g_autoptr(GVariant) owner = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", WATCHER_NAME), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, WATCHER_CHECK_TIMEOUT_MS, nullptr, nullptr);
    // No reply within the timeout, or an error, leaves watcher false; watcherAppeared sets it
    // later if one turns up.
    if (owner) {
        gboolean present = FALSE;
        g_variant_get(owner, "(b)", &present);
        watcher = present;
    }

    // Index 0 subscribes to hosts coming, index 1 to hosts going. Both are in place before the
    // name is requested, so no host change after registration is missed.
    for (int i = 0; i < 2; ++i)
        hostSignalIds[i] = g_dbus_connection_signal_subscribe(
            bus, WATCHER_NAME, WATCHER_INTERFACE,
            i == 0 ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered",
            WATCHER_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Handlers::hostSignal, this, nullptr);
    // The object is exported by now, so a host that learns the name finds something to read. The
    // callbacks come later from the main context, not from inside this call.
    nameOwnerId =
        g_bus_own_name_on_connection(bus, busName.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                     &Handlers::nameAcquired, &Handlers::nameLost, this, nullptr);
    watcherWatchId = g_bus_watch_name_on_connection(
        bus, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE, &Handlers::watcherAppeared,
        &Handlers::watcherVanished, this, nullptr);
}

// Ids still at zero were never obtained and are skipped. The item's own reference to the bus is
// dropped last, because the steps before it still use the connection.
StatusNotifierItem::~StatusNotifierItem() {
    g_cancellable_cancel(cancellable);
    if (watcherWatchId) g_bus_unwatch_name(watcherWatchId);
    for (const unsigned id : hostSignalIds)
        if (id) g_dbus_connection_signal_unsubscribe(bus, id);
    // The watcher drops the item once its name has gone.
    if (nameOwnerId) g_bus_unown_name(nameOwnerId);
    if (registration) g_dbus_connection_unregister_object(bus, registration);
    menu.reset();
    if (info) g_dbus_node_info_unref(info);
    g_object_unref(cancellable);
    g_object_unref(bus);
}

// Called whenever one of its conditions may have become true, and harmless when called too often:
// the guard allows one call in flight and none once registered.
void StatusNotifierItem::tryRegister() {
    if (!nameOwned || !watcher || registering || registered) return;
    registering = true;
    arrivalsWhenRegistering = watcherArrivals;
    g_dbus_connection_call(bus, WATCHER_NAME, WATCHER_PATH, WATCHER_INTERFACE,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", busName.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
                           &Handlers::registeredReply, this);
}

void StatusNotifierItem::readHost() {
    // Host signals before registration are ignored, as a successful registration reads the
    // property anyway.
    if (!registered) return;
    g_dbus_connection_call(
        bus, WATCHER_NAME, WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", WATCHER_INTERFACE, "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &Handlers::hostReply, this);
}

// Going from registered without a host to registered with one logs that the item is shown; going
// from unregistered to registered without a host logs nothing, but the caller is still told. The
// callback comes last, after both flags are set, so it sees the new state.
void StatusNotifierItem::setAvailability(bool nowRegistered, bool nowHost) {
    const bool before = available();
    registered = nowRegistered;
    hostRegistered = nowHost;
    if (available() != before)
        veskLog(available() ? "StatusNotifierItem: shown in the tray"
                            : "StatusNotifierItem: no tray shows it");
    // Told after every answer, even an unchanged one: the caller waits for
    // the first to decide on its tray.
    if (callbacks.availabilityChanged) callbacks.availabilityChanged();
}

void StatusNotifierItem::setLook(Look newLook) {
    if (newLook == look) return;
    // Compared before the move, which replaces the old look. The new look is stored before the
    // signals go out, because hosts answer them by reading the properties back.
    const bool iconChanged = newLook.iconName != look.iconName || newLook.pixmaps != look.pixmaps;
    look = std::move(newLook);
    if (iconChanged) emit("NewIcon");
    // Sent for an icon change too, since the ToolTip property carries the icon name and pixmaps
    // besides the text.
    emit("NewToolTip");
}

// Broadcast without arguments, so it suits only signals declared without any; NewStatus, which
// carries a string, cannot go through here.
void StatusNotifierItem::emit(const char* signal) {
    if (!registration) return;
    g_dbus_connection_emit_signal(bus, nullptr, ITEM_PATH, ITEM_INTERFACE, signal, nullptr,
                                  nullptr);
}

}  // namespace lumvara
