#!/usr/bin/python3
"""The desktop's side of the tray and the notifications, for the tests.

  desktop-services.py watcher        an org.kde.StatusNotifierWatcher with a host
  desktop-services.py notifications  an org.freedesktop.Notifications server
  desktop-services.py old-lumvara    a Lumvara from before ActivateWithToken
  desktop-services.py probe VERB ... one question to a StatusNotifierItem
                                     (or to com.tarnwick.Lumvara)

The two services print what they are told, a line each, flushed; they run
until stopped. The probe prints its answer and ends.
"""

import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>"""

NOTIFICATIONS_XML = """<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>"""


OLD_LUMVARA_XML = """<node>
  <interface name="com.tarnwick.Lumvara1"><method name="Activate"/></interface>
</node>"""


def say(*words):
    print(" ".join(str(word) for word in words), flush=True)


def serve(name, path, xml, on_call, on_property=None, on_ready=None):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    interface = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]

    def method_call(connection, sender, _path, _interface, method, parameters, invocation):
        on_call(connection, sender, method, parameters, invocation)

    def get_property(_connection, _sender, _path, _interface, prop):
        return on_property(prop)

    bus.register_object(path, interface, method_call, get_property if on_property else None)

    def acquired(connection, _name):
        if on_ready:
            on_ready(connection)
        say("ready", name)

    def lost(_connection, _name):
        say("lost", name)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
    loop = GLib.MainLoop()
    loop.run()


def watcher():
    items = []

    def on_call(connection, sender, method, parameters, invocation):
        (service,) = parameters.unpack()
        if method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
            return
        # A bus name, or an object path on the caller's connection.
        item = service if not service.startswith("/") else sender + service
        invocation.return_value(None)
        items.append(item)
        say("registered", item)
        connection.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                               "StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))
        bus_name = item.split("/")[0]
        for signal in ("NewIcon", "NewToolTip", "NewTitle", "NewStatus"):
            connection.signal_subscribe(
                bus_name, "org.kde.StatusNotifierItem", signal, "/StatusNotifierItem", None,
                Gio.DBusSignalFlags.NONE,
                lambda _c, _s, _p, _i, name, _args: say("signal", name), )

        def vanished(_connection, gone):
            if gone in items:
                items.remove(gone)
                say("unregistered", gone)

        Gio.bus_watch_name_on_connection(connection, bus_name, Gio.BusNameWatcherFlags.NONE,
                                         None, vanished)

    def on_property(prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    serve("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", WATCHER_XML, on_call,
          on_property)


def notifications():
    count = [0]

    def on_call(_connection, _sender, method, parameters, invocation):
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = parameters.unpack()
            count[0] += 1
            say("notify", "|".join([app, icon, summary, body, hints.get("desktop-entry", "")]))
            invocation.return_value(GLib.Variant("(u)", (count[0],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test", "test", "1", "1.2")))
        else:
            invocation.return_value(None)

    serve("org.freedesktop.Notifications", "/org/freedesktop/Notifications", NOTIFICATIONS_XML,
          on_call)


def old_lumvara():
    def on_call(_connection, _sender, method, _parameters, invocation):
        say("called", method)
        invocation.return_value(None)

    serve("com.tarnwick.Lumvara", "/com/tarnwick/Lumvara", OLD_LUMVARA_XML, on_call)


def probe(verb, service, *args):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(path, interface, method, parameters, reply_type=None):
        return bus.call_sync(service, path, interface, method, parameters,
                             GLib.VariantType(reply_type) if reply_type else None,
                             Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def item_property(name):
        return call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                    GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), "(v)")[0]

    def menu_path():
        return item_property("Menu")

    def entries():
        _revision, (_root, _props, children) = call(
            menu_path(), "com.canonical.dbusmenu", "GetLayout",
            GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [(child[0], child[1].get("label", "")) for child in children]

    if verb == "get":
        value = item_property(args[0])
        if args[0] == "ToolTip":
            say(value[2])
            say(value[3])
        elif args[0] == "IconPixmap":
            say(" ".join(f"{w}x{h}:{len(data)}" for w, h, data in value))
        else:
            say(value)
    elif verb == "menu-version":
        say(call(menu_path(), "org.freedesktop.DBus.Properties", "Get",
                 GLib.Variant("(ss)", ("com.canonical.dbusmenu", "Version")), "(v)")[0])
    elif verb == "entries":
        for _id, label in entries():
            say(label)
    elif verb == "toggle-state":
        _revision, (_root, _props, children) = call(
            menu_path(), "com.canonical.dbusmenu", "GetLayout",
            GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        for _id, props, _children in children:
            if props.get("label") == args[0]:
                say(props.get("toggle-type", "none"), props.get("toggle-state", "none"))
    elif verb == "click":
        ids = [entry_id for entry_id, label in entries() if label == args[0]]
        if not ids:
            say("no entry", args[0])
            sys.exit(1)
        call(menu_path(), "com.canonical.dbusmenu", "AboutToShow", GLib.Variant("(i)", (0,)))
        call(menu_path(), "com.canonical.dbusmenu", "Event",
             GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), 0)))
    elif verb == "activate":
        call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
             GLib.Variant("(ii)", (0, 0)))
    elif verb == "items":
        for item in call("/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher",
                                               "RegisteredStatusNotifierItems")), "(v)")[0]:
            say(item)
    elif verb == "provide-token":
        call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "ProvideXdgActivationToken",
             GLib.Variant("(s)", (args[0],)))
    elif verb == "activate-with-token":
        call("/com/tarnwick/Lumvara", "com.tarnwick.Lumvara1", "ActivateWithToken",
             GLib.Variant("(s)", (args[0],)))
    else:
        say("unknown verb", verb)
        sys.exit(2)


if __name__ == "__main__":
    role = sys.argv[1]
    if role == "watcher":
        watcher()
    elif role == "notifications":
        notifications()
    elif role == "old-lumvara":
        old_lumvara()
    else:
        probe(*sys.argv[2:]) if role == "probe" else sys.exit(2)
