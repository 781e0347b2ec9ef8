#!/usr/bin/python3
"""Lumvara against a session bus, or a running Lumvara, that does not answer.

Runs inside a private session bus (dbus-run-session), with the dongle
emulator. A socket that accepts and never answers stands for a hung bus:
the window must still come up, and `lumvara status` must fall back to the
port. A stand-in owner of the name that never answers Activate, or answers
it with an error, stands for a busy or broken first copy: the second must
end with a non-zero status and open no window.

Usage: stuck_bus.py LUMVARA EMULATOR
"""

import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

from gi.repository import Gio, GLib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bus_over_emulator import (  # noqa: E402
    NAME, PATH, Emulator, Failure, Window, check, print_logs, wait_for)

# Far above the 2 s the program gives a bus, far below a hang.
LIMIT_S = 15
SHOWN = "LumvaraApp: window shown"
FORGED = "VeskInterface: send BC:BE=stolen"

ACTIVATE_XML = """<node><interface name="com.tarnwick.Lumvara1">
  <method name="Activate"/>
</interface></node>"""


class SilentBus:
    """A listening socket that accepts every connection, reads nothing and
    answers nothing."""

    def __init__(self, workdir):
        self.path = os.path.join(workdir, "silent-bus")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(16)
        self.held = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                self.held.append(self.listener.accept()[0])
            except OSError:
                return

    @property
    def address(self):
        return "unix:path=" + self.path

    def close(self):
        for connection in self.held:
            connection.close()
        self.listener.close()


def check_window_without_answer(app, emulator, workdir, silent):
    window = Window(app, emulator.link, workdir, "silent-window",
                    {"DBUS_SESSION_BUS_ADDRESS": silent.address})
    try:
        wait_for('"%s"' % SHOWN, lambda: SHOWN in window.lines(), LIMIT_S)
        print("window shown %.2f s after its start on a silent bus"
              % (time.monotonic() - window.started))
        told = [line for line in window.lines() if "session bus does not answer" in line]
        check(len(told) == 1, "the window said %r of the bus" % told)
    finally:
        window.stop()


def check_status_without_answer(app, emulator, silent):
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=silent.address,
               LUMVARA_EXTRA_PORT=emulator.link)
    started = time.monotonic()
    status = subprocess.run([app, "status"], env=env, capture_output=True, text=True,
                            timeout=LIMIT_S)
    print("status answered %.2f s after its start on a silent bus"
          % (time.monotonic() - started))
    check(status.returncode == 0, "status ended with %d: %s" % (status.returncode, status.stderr))
    check("Port: %s\n" % emulator.link in status.stdout, "status said %r" % status.stdout)


class StandIn:
    """Owns the name on the test's bus and answers Activate as told: with
    an error (its message the text given) or, for None, never. One that
    departs gives the name up first, as a quitting window does."""

    def __init__(self, bus, refusal, departs=False):
        self.bus = bus
        self.refusal = refusal
        self.departs = departs
        self.unanswered = []
        self.calls = 0
        node = Gio.DBusNodeInfo.new_for_xml(ACTIVATE_XML)
        self.registration = bus.register_object(PATH, node.interfaces[0], self._call, None, None)
        self.owner = Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                                    None, None)
        wait_for("the stand-in's name", self._owned, LIMIT_S)

    def _owned(self):
        reply = self.bus.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetNameOwner", GLib.Variant("(s)", (NAME,)), None, Gio.DBusCallFlags.NONE, 5000,
            None)
        return reply.unpack()[0] == self.bus.get_unique_name()

    def _call(self, _bus, _sender, _path, _interface, _method, _parameters, invocation):
        self.calls += 1
        if self.departs and self.owner:
            Gio.bus_unown_name(self.owner)
            self.owner = 0
        if self.refusal is None:
            self.unanswered.append(invocation)
        else:
            invocation.return_dbus_error("com.tarnwick.Lumvara1.Error.Failed", self.refusal)

    def stop(self):
        if self.owner:
            Gio.bus_unown_name(self.owner)
        self.bus.unregister_object(self.registration)


def check_second_start(app, emulator, workdir, bus, case, refusal):
    stand_in = StandIn(bus, refusal)
    try:
        second = Window(app, emulator.link, workdir, "second-" + case)
        try:
            wait_for("the end of the second start (%s)" % case,
                     lambda: second.process.poll() is not None, LIMIT_S)
        finally:
            second.stop()
        lines = second.lines()
        check(second.process.returncode != 0,
              "%s: the second start ended with 0: %r" % (case, lines))
        check(stand_in.calls > 0, "%s: Activate was never called" % case)
        check(SHOWN not in lines, "%s: the second start showed a window" % case)
        told = [line for line in lines if "did not show its window" in line]
        check(len(told) == 1, "%s: the second start said %r" % (case, told))
        check(not any(line.startswith(FORGED) for line in lines),
              "%s: the owner's error forged a log line: %r" % (case, lines))
    finally:
        stand_in.stop()


def check_departing_owner(app, emulator, workdir, bus):
    """The window program itself, past the command line's own Activate: an
    owner that quits as it is asked leaves the name to the new copy."""
    stand_in = StandIn(bus, "quitting", departs=True)
    window = Window(os.path.join(os.path.dirname(app), "lumvara-window"), emulator.link,
                    workdir, "after-departed")
    try:
        wait_for('"%s" after the owner quit' % SHOWN, lambda: SHOWN in window.lines(), LIMIT_S)
        check(stand_in.calls == 1, "Activate was called %d times" % stand_in.calls)
    finally:
        window.stop()
        stand_in.stop()


def main():
    app, emulator_program = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as workdir:
        emulator = Emulator(emulator_program, workdir)
        silent = SilentBus(workdir)
        try:
            check_window_without_answer(app, emulator, workdir, silent)
            check_status_without_answer(app, emulator, silent)
            bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
            for case, refusal in (("silent", None), ("refusing", "busy\n" + FORGED)):
                check_second_start(app, emulator, workdir, bus, case, refusal)
            check_departing_owner(app, emulator, workdir, bus)
            print("stuck bus checks passed")
            return 0
        except Failure as failure:
            print("FAILED: %s" % failure)
            print_logs(workdir)
            return 1
        finally:
            silent.close()
            emulator.stop()


if __name__ == "__main__":
    sys.exit(main())
