/*
 * Serves a fixed list of entries over D-Bus as a one-level menu. The constructor parses the
 * interface description and registers the object with `this` as user data; from then on GDBus
 * calls the two static functions, and onMethodCall passes each call through a table to the member
 * that answers it. Layout and property replies are built afresh at each request, with properties()
 * as their common source. Clicks travel the other way, from event() or eventGroup() to the
 * `clicked` callback, once the reply has been sent. The entries are const, so between two requests
 * only the ticks of check items can differ.
 */
#include "desktop/DbusMenu.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include <gio/gio.h>

#include "protocol/VeskLog.hpp"

namespace lumvara {

namespace {

constexpr const char* INTERFACE = "com.canonical.dbusmenu";
constexpr unsigned REVISION = 1;  // the menu never changes its layout

// GDBus checks incoming calls against this description before it calls onMethodCall, which is why
// the handlers unpack their arguments with fixed format strings. A signature changed here needs
// the same change in its handler, and a new method needs a row in onMethodCall's table.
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
    // A null list counts as empty; getProperty passes null to get the whole dictionary.
    if (!names || g_variant_n_children(names) == 0) return true;
    for (gsize i = 0; i < g_variant_n_children(names); ++i) {
        const char* asked = nullptr;
        g_variant_get_child(names, i, "&s", &asked);
        if (std::strcmp(asked, name) == 0) return true;
    }
    return false;
}

// Ends the call: GDBus takes over the invocation with the error, so a caller must return at once
// and not reply a second time.
void returnError(GDBusMethodInvocation* invocation, const char* message) {
    g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_INVALID_ARGS, message);
}

}  // namespace

// Doubles each underscore, so "a_b" becomes "a__b" and the host draws one underscore instead of an
// access key. Going byte by byte is fine for UTF-8, where the byte of '_' never occurs inside a
// longer character.
std::string DbusMenu::escapedLabel(const std::string& text) {
    std::string label;
    for (const char c : text) {
        if (c == '_') label += '_';
        label += c;
    }
    return label;
}

DbusMenu::DbusMenu(GDBusConnection* bus, std::string path, std::vector<Entry> entries,
                   std::function<void(int id)> clicked)
    : bus(bus), path(std::move(path)), entries(std::move(entries)), clicked(std::move(clicked)) {
    // One error variable serves both steps: it is still null when registration starts, because a
    // failed parse has already returned.
    g_autoptr(GError) error = nullptr;
    info = g_dbus_node_info_new_for_xml(INTROSPECTION, &error);
    if (!info) {
        veskLog({"DbusMenu: ", error->message});
        return;
    }
    // The null third slot is the property setter, not needed as every property is read-only.
    static const GDBusInterfaceVTable vtable = {
        &DbusMenu::onMethodCall, &DbusMenu::onGetProperty, nullptr, {}};
    // The member is named through `this->path` because the parameter of the same name was moved
    // from. GDBus keeps the raw `this`, so the object must stay at its address while registered.
    // On failure `registration` stays 0, which is what exported() tests.
    registration = g_dbus_connection_register_object(
        bus, this->path.c_str(), g_dbus_node_info_lookup_interface(info, INTERFACE), &vtable, this,
        nullptr, &error);
    if (!registration) veskLog({"DbusMenu: not exported: ", error->message});
}

// Either step of the constructor may have failed, so each is undone only if it succeeded. The
// object is unregistered first, while the interface description it was registered with is still
// held.
DbusMenu::~DbusMenu() {
    if (registration) g_dbus_connection_unregister_object(bus, registration);
    if (info) g_dbus_node_info_unref(info);
}

// Id 0, the menu itself, is known even when there are no entries.
bool DbusMenu::known(int id) const {
    return id == 0 || std::any_of(entries.begin(), entries.end(),
                                  [id](const Entry& entry) { return entry.id == id; });
}

// Builds the a{sv} dictionary of one id, limited to `names`. The result is a floating reference:
// the caller hands it to a g_variant_new or builder call, which takes it over, or sinks it as
// getProperty does. An unknown id gives an empty dictionary rather than an error, so callers check
// known() themselves.
GVariant* DbusMenu::properties(int id, GVariant* names) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
        if (wanted(names, "children-display"))
            g_variant_builder_add(&builder, "{sv}", "children-display",
                                  g_variant_new_string("submenu"));
    } else {
        // The loop goes on after a match, so ids have to be unique for each key to appear once in
        // the dictionary.
        for (const Entry& entry : entries) {
            if (entry.id != id) continue;
            // type, enabled and visible keep their defaults (standard, true).
            if (wanted(names, "label"))
                g_variant_builder_add(&builder, "{sv}", "label",
                                      g_variant_new_string(escapedLabel(entry.label).c_str()));
            // Without a `checked` function neither toggle key is sent, and the host takes the
            // entry for a plain one.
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

// Builds the node of `parentId` with its children. Depth 0 asks for the node alone; any other
// value, -1 for no limit included, gives the same result, since the entries have no children of
// their own. With entries 1 and 2, parent 0 and depth -1 give node 0 holding nodes 1 and 2, while
// parent 1 gives node 1 with an empty child list.
GVariant* DbusMenu::layout(int parentId, int depth, GVariant* names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (parentId == 0 && depth != 0) {
        for (const Entry& entry : entries) {
            GVariantBuilder none;
            g_variant_builder_init(&none, G_VARIANT_TYPE("av"));
            // The child list has type av, so each node is boxed in a variant. The "@" takes the
            // finished dictionary, while "av" takes a builder and uses it up, hence a new `none`
            // for each entry.
            g_variant_builder_add(
                &children, "v",
                g_variant_new("(i@a{sv}av)", entry.id, properties(entry.id, names), &none));
        }
    }
    return g_variant_new("(i@a{sv}av)", parentId, properties(parentId, names), &children);
}

void DbusMenu::getLayout(GVariant* parameters, GDBusMethodInvocation* invocation) const {
    gint32 parentId = 0;
    gint32 depth = -1;
    g_autoptr(GVariant) names = nullptr;
    g_variant_get(parameters, "(ii@as)", &parentId, &depth, &names);
    if (!known(parentId)) {
        returnError(invocation, "no such menu entry");
        return;
    }
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u@(ia{sv}av))", REVISION, layout(parentId, depth, names)));
}

void DbusMenu::getGroupProperties(GVariant* parameters, GDBusMethodInvocation* invocation) const {
    g_autoptr(GVariant) ids = nullptr;
    g_autoptr(GVariant) names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    std::vector<int> asked;
    // The ids are copied into a vector so that the request for everything can share the loop
    // below.
    for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
        gint32 id = 0;
        g_variant_get_child(ids, i, "i", &id);
        asked.push_back(id);
    }
    // An empty list asks for every entry.
    if (asked.empty()) {
        asked.push_back(0);
        for (const Entry& entry : entries)
            asked.push_back(entry.id);
    }
    // Unknown ids are left out instead of failing the call: for ids 1 and 99, with only entry 1
    // present, the reply holds entry 1 alone.
    for (const int id : asked)
        if (known(id)) g_variant_builder_add(&result, "(i@a{sv})", id, properties(id, names));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
}

void DbusMenu::getProperty(GVariant* parameters, GDBusMethodInvocation* invocation) const {
    gint32 id = 0;
    const char* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    // Sinking the floating dictionary gives the autoptr a reference of its own to release. All
    // properties are built and one is looked up, which keeps properties() the single place that
    // knows them.
    g_autoptr(GVariant) one = g_variant_ref_sink(properties(id, nullptr));
    g_autoptr(GVariant) value = known(id) ? g_variant_lookup_value(one, name, nullptr) : nullptr;
    if (!value) {
        returnError(invocation, "no such menu entry or property");
        return;
    }
    // `value` is not floating, so the reply takes its own reference and the autoptr still releases
    // this one.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

void DbusMenu::event(GVariant* parameters, GDBusMethodInvocation* invocation) const {
    gint32 id = 0;
    const char* eventId = nullptr;
    // The null pointers skip the event's data and timestamp, which are not used here.
    g_variant_get(parameters, "(i&svu)", &id, &eventId, nullptr, nullptr);
    if (!known(id)) {
        returnError(invocation, "no such menu entry");
        return;
    }
    // Replied first: the action may take the menu away with the window.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Other event ids, and clicks on the menu itself, are acknowledged without effect.
    if (id != 0 && std::strcmp(eventId, "clicked") == 0) clicked(id);
}

// Works like event() for a batch, but an unknown id is listed in the reply while the rest still
// count. Given clicks on 1 and 99 with only entry 1 present, the reply is [99] and then clicked(1)
// runs. Clicks are collected first so that the reply goes out before any action.
void DbusMenu::eventGroup(GVariant* parameters, GDBusMethodInvocation* invocation) const {
    g_autoptr(GVariantIter) events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    std::vector<int> clicks;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const char* eventId = nullptr;
    while (g_variant_iter_loop(events, "(i&svu)", &id, &eventId, nullptr, nullptr)) {
        if (!known(id))
            g_variant_builder_add(&errors, "i", id);
        else if (id != 0 && std::strcmp(eventId, "clicked") == 0)
            clicks.push_back(id);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    for (const int clickedId : clicks)
        clicked(clickedId);
}

void DbusMenu::aboutToShow(GVariant*, GDBusMethodInvocation* invocation) const {
    // A check item's state may have changed elsewhere: the host reads the
    // entries again.
    const bool checkItems = std::any_of(entries.begin(), entries.end(),
                                        [](const Entry& entry) { return bool(entry.checked); });
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", checkItems));
}

void DbusMenu::aboutToShowGroup(GVariant* parameters, GDBusMethodInvocation* invocation) const {
    g_autoptr(GVariant) ids = nullptr;
    g_variant_get(parameters, "(@ai)", &ids);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    // Only the ids are checked here; the null passed for the first array of the reply stands for
    // an empty one.
    for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
        gint32 id = 0;
        g_variant_get_child(ids, i, "i", &id);
        if (!known(id)) g_variant_builder_add(&errors, "i", id);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", nullptr, &errors));
}

// `self` is the pointer given at registration. The handler found takes over the invocation and has
// to reply to it exactly once on every path, or the caller waits until its call times out.
void DbusMenu::onMethodCall(GDBusConnection*, const char*, const char*, const char*,
                            const char* method, GVariant* parameters,
                            GDBusMethodInvocation* invocation, void* self) {
    using Handler = void (DbusMenu::*)(GVariant*, GDBusMethodInvocation*) const;
    // The keys are string_views so that comparing them with `method` compares the text and not the
    // pointers.
    static constexpr std::pair<std::string_view, Handler> METHODS[] = {
        {"GetLayout", &DbusMenu::getLayout},
        {"GetGroupProperties", &DbusMenu::getGroupProperties},
        {"GetProperty", &DbusMenu::getProperty},
        {"Event", &DbusMenu::event},
        {"EventGroup", &DbusMenu::eventGroup},
        {"AboutToShow", &DbusMenu::aboutToShow},
        {"AboutToShowGroup", &DbusMenu::aboutToShowGroup},
    };
    const auto found = std::find_if(std::begin(METHODS), std::end(METHODS),
                                    [method](const auto& entry) { return entry.first == method; });
    // Reached only by a method that the introspection describes but the table lacks, since GDBus
    // itself refuses names it does not find there.
    if (found == std::end(METHODS)) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
        return;
    }
    (static_cast<const DbusMenu*>(self)->*found->second)(parameters, invocation);
}

// Answers with constants, so the user data is not needed. GDBus expects either a new value or null
// with `error` set, never null alone.
GVariant* DbusMenu::onGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                  const char* property, GError** error, void*) {
    if (std::strcmp(property, "Version") == 0) return g_variant_new_uint32(3);
    if (std::strcmp(property, "TextDirection") == 0) return g_variant_new_string("ltr");
    if (std::strcmp(property, "Status") == 0) return g_variant_new_string("normal");
    if (std::strcmp(property, "IconThemePath") == 0) return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
}

}  // namespace lumvara
