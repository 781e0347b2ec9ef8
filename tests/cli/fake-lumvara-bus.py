#!/usr/bin/python3
"""A stand-in for the running window on the session bus, for the command
line's tests: it owns com.tarnwick.Lumvara, serves the interface of
resources/dbus/com.tarnwick.Lumvara1.xml with canned properties, appends
each method call to a file, and answers chosen methods with an error.

usage: fake-lumvara-bus.py XML CALLS READY [--set NAME=JSON]... [--refuse METHOD=ERROR:MESSAGE]...

READY is created once the name is owned. SIGTERM ends it.
"""

import json
import signal
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "com.tarnwick.Lumvara"
PATH = "/com/tarnwick/Lumvara"
INTERFACE = "com.tarnwick.Lumvara1"

# A connected dongle in the high-quality mode, as the window would show it.
PROPERTIES = {
    "Connected": True,
    "Port": "ttyACM0",
    "Problem": "",
    "FirmwareVersion": "1.4.2",
    "AudioMode": 0,
    "SourceState": 4,
    "LeAudioState": 255,
    "Codec": "LC3",
    "Rssi": -61,
    "BroadcastName": "Fake \"Cast\"",
    "PublicBroadcast": True,
    "BroadcastHighQuality": False,
    "BroadcastEncrypt": True,
    "Led": True,
    "AptxLossless": False,
    "GattClient": False,
    "PreferLeAudio": True,
    "RecentDevices": ["Aurel Buds", "Tab\tand \\ slash", "Jürgen's Phone"],
    "StartAtLogin": False,
}


def main(argv):
    xml_path, calls_path, ready_path = argv[1:4]
    properties = dict(PROPERTIES)
    refusals = {}
    rest = argv[4:]
    while rest:
        option, value = rest[0], rest[1]
        rest = rest[2:]
        name, _, text = value.partition("=")
        if option == "--set":
            properties[name] = json.loads(text)
        elif option == "--refuse":
            error, _, message = text.partition(":")
            refusals[name] = ("com.tarnwick.Lumvara1.Error." + error, message)
        else:
            raise SystemExit("unknown option " + option)

    with open(xml_path, encoding="utf-8") as xml:
        node = Gio.DBusNodeInfo.new_for_xml(xml.read())
    interface = node.lookup_interface(INTERFACE)
    types = {p.name: p.signature for p in interface.properties}
    methods = {m.name for m in interface.methods}
    loop = GLib.MainLoop()

    def method_call(_bus, _sender, _path, _interface, method, parameters, invocation):
        with open(calls_path, "a", encoding="utf-8") as calls:
            calls.write(json.dumps([method] + list(parameters.unpack()), ensure_ascii=False) + "\n")
        if method in refusals:
            error, message = refusals[method]
            invocation.return_dbus_error(error, message)
        elif method in methods:
            invocation.return_value(None)

    def get_property(_bus, _sender, _path, _interface, name):
        return GLib.Variant(types[name], properties[name])

    def acquired(bus, _name):
        open(ready_path, "w").close()

    def lost(_bus, _name):
        loop.quit()

    def bus_acquired(bus, _name):
        bus.register_object(PATH, interface, method_call, get_property, None)

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                     bus_acquired, acquired, lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    main(sys.argv)
