/*
 * Exports a flat menu over the com.canonical.dbusmenu interface, for a host that draws it
 * elsewhere. The host reads the entries through GetLayout, GetGroupProperties or GetProperty,
 * which all build their answers from the same properties function, and reports clicks through
 * Event or EventGroup, which reply first and then run the clicked callback. Id 0 is the root and
 * every entry is its direct child. Labels and ids stay as the constructor received them; only the
 * check state is asked for anew at each read.
 */
#include "app/bus/DbusMenu.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include <gio/gio.h>

#include "protocol/VeskLog.hpp"

namespace lumvara {

namespace {

constexpr const char* INTERFACE = "com.canonical.dbusmenu";
// Sent with each GetLayout reply. If entries ever change while the menu is exported, this has to
// grow and be announced, or a host may keep the layout it has.
constexpr unsigned REVISION = 1;  // the menu never changes its layout

// GDBus checks incoming arguments against this description before it calls onMethodCall, so the
// format strings used there must agree with the signatures here.
constexpr const char* INTROSPECTION = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// Whether property `name` is asked for: an empty list asks for all.
bool wanted(GVariant* names, const char* name) {
    // The null case is for GetProperty, which has no list of names and wants everything built.
    if (!names || g_variant_n_children(names) == 0) return true;
    for (gsize i = 0; i < g_variant_n_children(names); ++i) {
        const char* asked = nullptr;
        g_variant_get_child(names, i, "&s", &asked);
        if (std::strcmp(asked, name) == 0) return true;
    }
    return false;
}

// Answers the invocation and gives up its reference, so the caller has to return without touching
// it again.
void returnError(GDBusMethodInvocation* invocation, const char* message) {
    g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_INVALID_ARGS, message);
}

}  // namespace

// In a dbusmenu label a single underscore marks the next character as the access key, so each one
// is doubled to show as itself: "my_box" becomes "my__box". Working byte by byte does not harm
// UTF-8, where the underscore's byte never occurs inside a longer character.
std::string DbusMenu::escapedLabel(const std::string& text) {
    std::string label;
    for (const char c : text) {
        if (c == '_') label += '_';
        label += c;
    }
    return label;
}

// If parsing or registering fails, the object still exists but is not exported, and registration
// stays zero. The connection must still be usable when the menu is destroyed, since the destructor
// unregisters on it.
DbusMenu::DbusMenu(GDBusConnection* bus, std::string path, std::vector<Entry> entries,
                   std::function<void(int id)> clicked)
    : bus(bus), path(std::move(path)), entries(std::move(entries)), clicked(std::move(clicked)) {
    GError* error = nullptr;
    info = g_dbus_node_info_new_for_xml(INTROSPECTION, &error);
    if (!info) {
        veskLog({"DbusMenu: ", error->message});
        g_error_free(error);
        return;
    }
    static const GDBusInterfaceVTable vtable = {
        &DbusMenu::onMethodCall, &DbusMenu::onGetProperty, nullptr, {}};
    // The member path is named explicitly because the parameter of the same name has been moved
    // from. The null in the table above is the property setter: every property in the description
    // is read-only.
    registration = g_dbus_connection_register_object(
        bus, this->path.c_str(), g_dbus_node_info_lookup_interface(info, INTERFACE), &vtable, this,
        nullptr, &error);
    if (!registration) {
        veskLog({"DbusMenu: not exported: ", error->message});
        g_error_free(error);
    }
}

// Unregisters first, as the registration passes this object's address to the callbacks. Both
// checks cover a constructor that stopped half way.
DbusMenu::~DbusMenu() {
    if (registration) g_dbus_connection_unregister_object(bus, registration);
    if (info) g_dbus_node_info_unref(info);
}

// The root counts as known although it is not in the entries. Id 0 is therefore reserved and no
// entry may use it.
bool DbusMenu::known(int id) const {
    return id == 0 || std::any_of(entries.begin(), entries.end(),
                                  [id](const Entry& entry) { return entry.id == id; });
}

// Builds the dictionary of one id as a floating reference that the caller must take over. An
// unknown id gives an empty dictionary, not an error, so callers check known themselves. The loop
// does not stop at a match: entry ids have to be unique, or one dictionary would hold the same key
// twice.
GVariant* DbusMenu::properties(int id, GVariant* names) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
        if (wanted(names, "children-display"))
            g_variant_builder_add(&builder, "{sv}", "children-display",
                                  g_variant_new_string("submenu"));
    } else {
        for (const Entry& entry : entries) {
            if (entry.id != id) continue;
            // type, enabled and visible keep their defaults (standard, true).
            if (wanted(names, "label"))
                g_variant_builder_add(&builder, "{sv}", "label",
                                      g_variant_new_string(escapedLabel(entry.label).c_str()));
            // An entry without a checked callback is a plain item and gets no toggle properties.
            // With one, the callback runs at each read, so the state is the one at the time of the
            // request.
            if (entry.checked && wanted(names, "toggle-type"))
                g_variant_builder_add(&builder, "{sv}", "toggle-type",
                                      g_variant_new_string("checkmark"));
            if (entry.checked && wanted(names, "toggle-state"))
                g_variant_builder_add(&builder, "{sv}", "toggle-state",
                                      g_variant_new_int32(entry.checked() ? 1 : 0));
        }
    }
    return g_variant_builder_end(&builder);
}

// Entries have no children of their own, so any depth other than 0 gives the same result. With
// entries 1 and 2, parent 0 and depth -1 give the root holding both, depth 0 gives the root alone,
// and parent 2 gives just entry 2 with an empty child list.
GVariant* DbusMenu::layout(int parentId, int depth, GVariant* names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (parentId == 0 && depth != 0) {
        for (const Entry& entry : entries) {
            // Each entry needs its own empty builder, because g_variant_new ends and consumes the
            // one it is given.
            GVariantBuilder none;
            g_variant_builder_init(&none, G_VARIANT_TYPE("av"));
            g_variant_builder_add(
                &children, "v",
                g_variant_new("(i@a{sv}av)", entry.id, properties(entry.id, names), &none));
        }
    }
    return g_variant_new("(i@a{sv}av)", parentId, properties(parentId, names), &children);
}

// GDBus hands over one invocation per call, and each branch must answer it exactly once, also on
// its error paths.
void DbusMenu::onMethodCall(GDBusConnection*, const char*, const char*, const char*,
                            const char* method, GVariant* parameters,
                            GDBusMethodInvocation* invocation, void* self) {
    auto* menu = static_cast<DbusMenu*>(self);
    if (std::strcmp(method, "GetLayout") == 0) {
        gint32 parentId = 0;
        gint32 depth = -1;
        GVariant* names = nullptr;
        // The "@as" gives a reference of our own to the list of names, which is why both the error
        // path and the normal one release it.
        g_variant_get(parameters, "(ii@as)", &parentId, &depth, &names);
        if (!menu->known(parentId)) {
            g_variant_unref(names);
            returnError(invocation, "no such menu entry");
            return;
        }
        GVariant* tree = menu->layout(parentId, depth, names);
        g_variant_unref(names);
        // The tree is still floating and is taken over by the new tuple, so it is not released
        // here.
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(u@(ia{sv}av))", REVISION, tree));
    } else if (std::strcmp(method, "GetGroupProperties") == 0) {
        GVariant* ids = nullptr;
        GVariant* names = nullptr;
        g_variant_get(parameters, "(@ai@as)", &ids, &names);
        GVariantBuilder result;
        g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
        std::vector<int> asked;
        for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
            gint32 id = 0;
            g_variant_get_child(ids, i, "i", &id);
            asked.push_back(id);
        }
        // An empty list asks for every entry.
        if (asked.empty()) {
            asked.push_back(0);
            for (const Entry& entry : menu->entries)
                asked.push_back(entry.id);
        }
        // Ids that are not in the menu are left out of the reply without an error: asking for 1
        // and 9 when only 1 exists returns one element.
        for (const int id : asked)
            if (menu->known(id))
                g_variant_builder_add(&result, "(i@a{sv})", id, menu->properties(id, names));
        g_variant_unref(ids);
        g_variant_unref(names);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
    } else if (std::strcmp(method, "GetProperty") == 0) {
        gint32 id = 0;
        const char* name = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &name);
        // The floating dictionary is sunk first because a lookup does not take it over. The value
        // found has its own reference and so survives the release of the dictionary.
        GVariant* one = g_variant_ref_sink(menu->properties(id, nullptr));
        GVariant* value = menu->known(id) ? g_variant_lookup_value(one, name, nullptr) : nullptr;
        g_variant_unref(one);
        if (!value) {
            returnError(invocation, "no such menu entry or property");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        // The lookup gave us a full reference and the reply took another, so ours has to go.
        g_variant_unref(value);
    } else if (std::strcmp(method, "Event") == 0) {
        gint32 id = 0;
        const char* eventId = nullptr;
        // The nulls skip the event's data and timestamp. The event id is only borrowed from the
        // parameters.
        g_variant_get(parameters, "(i&svu)", &id, &eventId, nullptr, nullptr);
        const bool entry = id != 0 && menu->known(id);
        // Compared before the reply, which gives up our reference to the invocation and with it
        // our hold on the parameters that eventId points into.
        const bool click = std::strcmp(eventId, "clicked") == 0;
        if (!menu->known(id)) {
            returnError(invocation, "no such menu entry");
            return;
        }
        // Replied first: the action may take the menu away with the window.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // Events on the root and events other than a click are answered as accepted but have no
        // effect.
        if (entry && click) menu->clicked(id);
    } else if (std::strcmp(method, "EventGroup") == 0) {
        GVariantIter* events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        // The event names are borrowed for one round of the loop, so only the ids are kept, in the
        // order received. For clicks on 1, 9 and 0 with 9 unknown, the reply lists 9 as an error
        // and the callback runs for 1 alone.
        std::vector<int> clicks;
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        gint32 id = 0;
        const char* eventId = nullptr;
        while (g_variant_iter_loop(events, "(i&svu)", &id, &eventId, nullptr, nullptr)) {
            if (!menu->known(id))
                g_variant_builder_add(&errors, "i", id);
            else if (id != 0 && std::strcmp(eventId, "clicked") == 0)
                clicks.push_back(id);
        }
        // The format "a(isvu)" allocates this iterator, and the loop does not free it when it
        // ends.
        g_variant_iter_free(events);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
        for (const int clickedId : clicks)
            menu->clicked(clickedId);
    } else if (std::strcmp(method, "AboutToShow") == 0) {
        // A check item's state may have changed elsewhere: the host reads
        // the entries again.
        const bool checkItems = std::any_of(menu->entries.begin(), menu->entries.end(),
                                            [](const Entry& entry) { return bool(entry.checked); });
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", checkItems));
    } else if (std::strcmp(method, "AboutToShowGroup") == 0) {
        GVariant* ids = nullptr;
        g_variant_get(parameters, "(@ai)", &ids);
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
            gint32 id = 0;
            g_variant_get_child(ids, i, "i", &id);
            if (!menu->known(id)) g_variant_builder_add(&errors, "i", id);
        }
        g_variant_unref(ids);
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(aiai)", nullptr, &errors));
    } else {
        // GDBus turns away methods that the description lacks, so this is reached only by one that
        // is described but has no branch above. It still has to be answered, or the caller would
        // wait until its timeout.
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
    }
}

// The values are constants, so the user data with the menu's address is not needed. A null result
// must come with the error set, as at the end.
GVariant* DbusMenu::onGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                  const char* property, GError** error, void*) {
    if (std::strcmp(property, "Version") == 0) return g_variant_new_uint32(3);
    if (std::strcmp(property, "TextDirection") == 0) return g_variant_new_string("ltr");
    if (std::strcmp(property, "Status") == 0) return g_variant_new_string("normal");
    // The explicit length 0 is what permits the null pointer; with -1 the function would look for
    // a terminating null in the array.
    if (std::strcmp(property, "IconThemePath") == 0) return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
}

}  // namespace lumvara
