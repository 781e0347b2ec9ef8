#!/usr/bin/python3
"""The window on the session bus, against the dongle emulator.

Runs inside a private session bus (dbus-run-session). Starts the emulator
and the real program on an X server of its own, then checks through the bus
what a script sees: the properties, their change signals, the methods and
their refusals, the single instance, and the run without a session bus.

Usage: bus_over_emulator.py LUMVARA EMULATOR [--bench RUNS]
With --bench it only measures how long a report of the dongle takes to
reach the bus as a property change, and prints the figures.
"""

import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from gi.repository import Gio, GLib

NAME = "com.tarnwick.Lumvara"
PATH = "/com/tarnwick/Lumvara"
INTERFACE = "com.tarnwick.Lumvara1"
ERROR = "com.tarnwick.Lumvara1.Error."
LIMIT_S = 20


class Failure(Exception):
    pass


def wait_for(what, condition, limit_s=LIMIT_S):
    """Runs the bus's main context until condition() holds. The context
    wakes for each message, so a signal is seen as it arrives."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + limit_s
    tick = GLib.timeout_add(10, lambda: True)
    try:
        while True:
            result = condition()
            if result:
                return result
            if time.monotonic() > deadline:
                raise Failure("no %s within %d s" % (what, limit_s))
            context.iteration(True)
    finally:
        GLib.source_remove(tick)


class Emulator:
    def __init__(self, program, workdir):
        self.link = os.path.join(workdir, "qnv208")
        self.log_path = os.path.join(workdir, "emulator.out")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(
            [program, "--link", self.link], stdin=subprocess.PIPE, stdout=self.log,
            stderr=subprocess.STDOUT, text=True)
        wait_for("emulator link", lambda: os.path.exists(self.link))

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def received(self):
        with open(self.log_path) as log:
            return [line[3:].rstrip("\n") for line in log if line.startswith("rx ")]

    def stop(self):
        self.process.kill()
        self.process.wait()


class Window:
    """The program as users start it, on an X server of its own."""

    def __init__(self, program, link, workdir, name, env_changes=None, wrapper=()):
        self.out_path = os.path.join(workdir, name + ".out")
        env = dict(os.environ, LUMVARA_EXTRA_PORT=link, LANG="C.UTF-8", GDK_BACKEND="x11")
        for key, value in (env_changes or {}).items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        self.started = time.monotonic()
        self.process = subprocess.Popen(
            ["xvfb-run", "-a", "-s", "-screen 0 1600x1200x24", *wrapper, program],
            stdout=open(self.out_path, "w"), stderr=subprocess.STDOUT, env=env,
            start_new_session=True)

    def lines(self):
        with open(self.out_path, errors="replace") as out:
            return [line.rstrip("\n") for line in out]

    def wait_for_line(self, line):
        wait_for('"%s" from %s' % (line, self.out_path), lambda: line in self.lines())

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, 15)
        self.process.wait(timeout=LIMIT_S)


class Bus:
    def __init__(self):
        self.connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.changes = []
        self.connection.signal_subscribe(
            NAME, "org.freedesktop.DBus.Properties", "PropertiesChanged", PATH, None,
            Gio.DBusSignalFlags.NONE, self._changed)

    def _changed(self, _connection, _sender, _path, _interface, _signal, parameters):
        interface, changed, _invalidated = parameters.unpack()
        if interface == INTERFACE:
            self.changes.append((time.monotonic(), changed))

    def call(self, method, signature=None, *args):
        parameters = GLib.Variant("(%s)" % signature, args) if signature else None
        return self.connection.call_sync(
            NAME, PATH, INTERFACE, method, parameters, None, Gio.DBusCallFlags.NO_AUTO_START,
            5000, None)

    def refusal(self, method, signature=None, *args):
        """The D-Bus error name a call is refused with, or None."""
        try:
            self.call(method, signature, *args)
        except GLib.Error as error:
            return Gio.DBusError.get_remote_error(error)
        return None

    def properties(self):
        reply = self.connection.call_sync(
            NAME, PATH, "org.freedesktop.DBus.Properties", "GetAll", GLib.Variant("(s)", (INTERFACE,)),
            None, Gio.DBusCallFlags.NO_AUTO_START, 5000, None)
        return reply.unpack()[0]

    def owned(self):
        reply = self.connection.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            GLib.Variant("(s)", (NAME,)), None, Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def wait_for_property(self, name, value):
        return wait_for("%s = %r" % (name, value), lambda: self.properties().get(name) == value)


def print_logs(workdir):
    """The end of every program's output in workdir, for a failure's report."""
    for path in sorted(os.listdir(workdir)):
        if path.endswith(".out"):
            print("--- %s" % path)
            print(open(os.path.join(workdir, path), errors="replace").read()[-4000:])


def check(condition, message):
    if not condition:
        raise Failure(message)


def connected_window(app, emulator, bus, workdir, name="first"):
    window = Window(app, emulator.link, workdir, name)
    wait_for("the bus name", bus.owned)
    bus.wait_for_property("Connected", True)
    # The whole state has been read once the devices are there.
    wait_for("the recent devices", lambda: bus.properties()["RecentDevices"])
    return window


def check_properties(bus, emulator):
    shown = bus.properties()
    check(shown["Port"] == emulator.link, "Port is %r" % shown["Port"])
    check(shown["FirmwareVersion"] != "", "no firmware version")
    check(shown["AudioMode"] in (0, 1, 2), "AudioMode is %r" % shown["AudioMode"])
    check(isinstance(shown["Rssi"], int), "Rssi is %r" % shown["Rssi"])
    check("SetBroadcastKey" not in shown and "BroadcastKey" not in shown, "the key is a property")


def check_report_is_signalled(bus, emulator):
    before = len(bus.changes)
    emulator.send("st 06")
    wait_for("SourceState 6 signalled",
             lambda: any(c.get("SourceState") == 6 for _, c in bus.changes[before:]))
    # Only what changed is signalled.
    changed = [c for _, c in bus.changes[before:] if "SourceState" in c][0]
    check("Port" not in changed, "an unchanged property was signalled: %r" % changed)


def set_start_at_login(bus, on):
    """None when the window took it, else the D-Bus error name."""
    try:
        bus.connection.call_sync(
            NAME, PATH, "org.freedesktop.DBus.Properties", "Set",
            GLib.Variant("(ssv)", (INTERFACE, "StartAtLogin", GLib.Variant("b", on))),
            None, Gio.DBusCallFlags.NO_AUTO_START, 5000, None)
    except GLib.Error as error:
        return Gio.DBusError.get_remote_error(error)
    return None


def check_start_at_login(bus, emulator):
    config = os.environ["XDG_CONFIG_HOME"]
    entry = os.path.join(config, "autostart", "com.tarnwick.Lumvara.desktop")
    check(bus.properties()["StartAtLogin"] is False, "StartAtLogin before any entry")
    before = len(bus.changes)
    check(set_start_at_login(bus, True) is None, "StartAtLogin could not be set")
    check(os.path.exists(entry), "no autostart entry after StartAtLogin true")
    check(bus.properties()["StartAtLogin"] is True, "StartAtLogin reads false with its entry")
    wait_for("StartAtLogin signalled",
             lambda: any(c.get("StartAtLogin") is True for _, c in bus.changes[before:]))
    os.remove(entry)
    check(bus.properties()["StartAtLogin"] is False, "StartAtLogin true with its entry removed")
    shutil.rmtree(config)
    open(config, "w").close()  # no directory can be made in a file
    got = set_start_at_login(bus, True)
    check(got == "org.freedesktop.DBus.Error.Failed", "an unwritable entry gave %s" % got)
    os.remove(config)
    check(set_start_at_login(bus, False) is None, "StartAtLogin false without an entry refused")


def check_methods(bus, emulator):
    mode = 1 if bus.properties()["AudioMode"] != 1 else 0
    check(bus.refusal("SetAudioMode", "y", mode) is None, "SetAudioMode refused")
    wait_for("the mode command", lambda: "BC:AM=%02X" % mode in emulator.received())
    # The change is shown at once, as the window shows a click.
    bus.wait_for_property("AudioMode", mode)

    led = not bus.properties()["Led"]
    check(bus.refusal("SetSwitch", "sb", "Led", led) is None, "SetSwitch refused")
    bus.wait_for_property("Led", led)

    check(bus.refusal("SetBroadcastName", "s", "Bus Cast") is None, "SetBroadcastName refused")
    wait_for("the name command", lambda: "BC:BN=Bus Cast" in emulator.received())
    bus.wait_for_property("BroadcastName", "Bus Cast")

    sent = len(emulator.received())
    refusals = [
        (("SetBroadcastName", "s", "n" * 31), "InvalidArgument"),
        (("SetBroadcastName", "s", "a\r\nBC:LD=00"), "InvalidArgument"),
        (("SetBroadcastKey", "s", "k" * 17), "InvalidArgument"),
        (("SetAudioMode", "y", 7), "InvalidArgument"),
        (("SetSwitch", "sb", "Volume", True), "InvalidArgument"),
        (("DeleteDevice", "u", 99), "InvalidArgument"),
    ]
    for call, error in refusals:
        got = bus.refusal(*call)
        check(got == ERROR + error, "%s(%r) gave %s, not %s" % (call[0], call[2:], got, error))
    check(len(emulator.received()) == sent, "a refused call was sent")


def check_refused_text_stays_in_its_line(bus, window):
    """A caller's text cannot write a diagnostic line, nor a huge one."""
    forged = "VeskInterface: send BC:BE=stolen"
    for name in ("X\n" + forged, "X\r\n" + forged + "\x1b]0;title\x07", "\u2028" + forged,
                 "s" * 1000000):
        try:
            bus.call("SetSwitch", "sb", name, True)
            raise Failure("a made-up switch was taken")
        except GLib.Error as error:
            check(Gio.DBusError.get_remote_error(error) == ERROR + "InvalidArgument",
                  "a made-up switch gave %s" % error)
            check(all(c >= " " for c in error.message), "the error quotes %r" % error.message)
    window.wait_for_line("BusService: refused: There is no such switch.")
    lines = window.lines()
    check(not any(line.startswith(forged) for line in lines), "a caller wrote a log line")
    check(max(len(line) for line in lines) < 400, "a log line of %d bytes" %
          max(len(line) for line in lines))


def call_async(bus, method, signature, *args):
    """Starts a call; the returned list gets the D-Bus error name, or None,
    when the answer is in."""
    answer = []

    def done(connection, result):
        try:
            connection.call_finish(result)
            answer.append(None)
        except GLib.Error as error:
            answer.append(Gio.DBusError.get_remote_error(error))

    bus.connection.call(NAME, PATH, INTERFACE, method, GLib.Variant("(%s)" % signature, args),
                        None, Gio.DBusCallFlags.NO_AUTO_START, 10000, None, done)
    return answer


def check_answers(bus, emulator):
    """A change returns when the dongle has answered it."""
    led = bus.properties()["Led"]
    emulator.send("er FT")
    got = bus.refusal("SetSwitch", "sb", "Led", not led)
    check(got == ERROR + "Refused", "a refused LED change gave %s" % got)
    bus.wait_for_property("Led", led)
    emulator.send("er off")

    name = bus.properties()["BroadcastName"]
    emulator.send("ignore BN")
    started = time.monotonic()
    got = bus.refusal("SetBroadcastName", "s", "Unheard")
    took = time.monotonic() - started
    check(got == ERROR + "NoAnswer", "an unanswered name gave %s" % got)
    check(1.5 < took < 4.5, "the unanswered name took %.2f s" % took)
    bus.wait_for_property("BroadcastName", name)
    emulator.send("ignore off")

    # Two changes of one register at once: the second keeps the first.
    for switch, on in (("BroadcastEncrypt", False), ("BroadcastHighQuality", True)):
        check(bus.refusal("SetSwitch", "sb", switch, on) is None, "%s refused" % switch)
    answers = [call_async(bus, "SetSwitch", "sb", "BroadcastEncrypt", True),
               call_async(bus, "SetSwitch", "sb", "BroadcastHighQuality", False)]
    wait_for("both answers", lambda: all(answers))
    check(answers == [[None], [None]], "the two changes gave %r" % answers)
    last = [line for line in emulator.received() if line.startswith("BC:BM=")][-1]
    mode = int(last[len("BC:BM="):], 16)
    check(mode & 1 and not mode & 4, "the broadcast mode went out as %s" % last)
    shown = bus.properties()
    check(shown["BroadcastEncrypt"] and not shown["BroadcastHighQuality"],
          "after both changes the bus shows %r" % shown)


def check_command_line_answers(app, emulator, bus):
    """The command line through the window exits as it would on its own."""
    led = bus.properties()["Led"]
    emulator.send("er FT")
    refused = subprocess.run([app, "switch", "led", "off" if led else "on"], capture_output=True,
                             text=True, timeout=LIMIT_S)
    emulator.send("er off")
    check(refused.returncode == 1 and "refused" in refused.stderr,
          "a refused switch ended with %d: %r" % (refused.returncode, refused.stderr))
    done = subprocess.run([app, "switch", "led", "off" if led else "on"], capture_output=True,
                          text=True, timeout=LIMIT_S)
    check(done.returncode == 0, "a switch ended with %d: %r" % (done.returncode, done.stderr))
    bus.wait_for_property("Led", not led)


def check_second_start(app, emulator, bus, workdir, window):
    started = time.monotonic()
    second = subprocess.run([app], env=dict(os.environ, LUMVARA_EXTRA_PORT=emulator.link),
                            capture_output=True, text=True, timeout=LIMIT_S)
    took = time.monotonic() - started
    check(second.returncode == 0, "the second start ended with %d" % second.returncode)
    check(took < 1.0, "the second start took %.2f s" % took)
    window.wait_for_line("MainFrame: window brought forward")
    check(bus.owned(), "the first instance lost its name")


def check_unplug(bus, emulator):
    emulator.send("unplug")
    bus.wait_for_property("Connected", False)
    shown = bus.properties()
    check(shown["RecentDevices"] == [] and shown["Port"] == "", "a gone dongle is still shown")
    got = bus.refusal("SetSwitch", "sb", "Led", True)
    check(got == ERROR + "NotConnected", "SetSwitch without a dongle gave %s" % got)
    emulator.send("replug")
    bus.wait_for_property("Connected", True)


# Root opens a port whatever its mode; without these two capabilities it
# may not either, and it stays on the session bus it started.
SHUT_OUT = ("setpriv", "--bounding-set", "-dac_override,-dac_read_search") if os.geteuid() == 0 else ()


def check_not_permitted(app, emulator, bus, workdir):
    """A dongle whose port the user may not open: the bus says so, and the
    command line through the window says what it says on its own."""
    wait_for("the last window's name released", lambda: not bus.owned())
    pty = os.path.realpath(emulator.link)
    mode = os.stat(pty).st_mode & 0o777
    os.chmod(pty, 0)
    problem = ("Lumvara may not open your Tarnwick dongle (%s): see Permissions in the README"
               % emulator.link)
    window = Window(app, emulator.link, workdir, "forbidden", wrapper=SHUT_OUT)
    try:
        wait_for("the bus name", bus.owned)
        bus.wait_for_property("Problem", problem)
        check(not bus.properties()["Connected"], "Connected with a port it may not open")
        status = subprocess.run([app, "status"], capture_output=True, text=True, timeout=LIMIT_S)
        check(status.returncode == 4 and status.stderr == "lumvara: %s\n" % problem,
              "status ended with %d: %r" % (status.returncode, status.stderr))
        told = "monitor_port: this user may not open %s" % emulator.link
        window.wait_for_line(told)
        os.chmod(pty, mode)
        bus.wait_for_property("Connected", True)
        check(bus.properties()["Problem"] == "", "the problem outlived the connection")
        check(window.lines().count(told) == 1, "the forbidden port was told more than once")
    finally:
        os.chmod(pty, mode)
        window.stop()


def check_without_session_bus(app, emulator, workdir):
    window = Window(app, emulator.link, workdir, "nobus",
                    {"DBUS_SESSION_BUS_ADDRESS": None, "XDG_RUNTIME_DIR": None})
    try:
        window.wait_for_line("LumvaraApp: window shown")
        told = [line for line in window.lines() if "session bus" in line]
        check(len(told) == 1, "the run without a bus said %r" % told)
    finally:
        window.stop()


def bench(app, bus, emulator, runs):
    delays = []
    for run in range(runs):
        state = 5 + run % 2
        before = len(bus.changes)
        sent = time.monotonic()
        emulator.send("st %02X" % state)
        wait_for("SourceState %d" % state,
                 lambda: [t for t, c in bus.changes[before:] if c.get("SourceState") == state])
        arrived = [t for t, c in bus.changes[before:] if c.get("SourceState") == state][0]
        delays.append((arrived - sent) * 1000)
    print_figures("report to property change", delays)

    second_start_env = dict(os.environ, LUMVARA_EXTRA_PORT=emulator.link)
    starts = [run_timed_ms([app], second_start_env) for _ in range(min(runs, 20))]
    print_figures("second start", starts)

    statuses = [run_timed_ms([app, "status", "--json"], os.environ) for _ in range(runs)]
    print_figures("lumvara status --json against the window", statuses)


def run_timed_ms(argv, env):
    """Runs argv to its successful end and returns how long it took. The end
    is seen the moment it comes, through a pidfd: subprocess's waits with a
    time-out poll at doubling intervals, and would round each time up to
    7.5, 15.5 or 31.5 ms."""
    started = time.monotonic()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL)
    pidfd = os.pidfd_open(process.pid)
    try:
        poller = select.poll()
        poller.register(pidfd, select.POLLIN)
        ended = poller.poll(LIMIT_S * 1000)
        took_ms = (time.monotonic() - started) * 1000
    finally:
        os.close(pidfd)
    if not ended:
        process.kill()
    status = process.wait()
    check(ended, "%s did not end within %d s" % (" ".join(argv), LIMIT_S))
    check(status == 0, "%s ended with %d" % (" ".join(argv), status))
    return took_ms


def print_figures(what, figures_ms):
    figures_ms = sorted(figures_ms)
    print("%s: median %.2f ms, min %.2f ms, max %.2f ms (%d runs)"
          % (what, statistics.median(figures_ms), figures_ms[0], figures_ms[-1], len(figures_ms)))


def main():
    app, emulator_program = sys.argv[1], sys.argv[2]
    bench_runs = int(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[3] == "--bench" else 0
    with tempfile.TemporaryDirectory() as workdir:
        # The autostart entry goes here, never into the user's own.
        os.environ["XDG_CONFIG_HOME"] = os.path.join(workdir, "config")
        emulator = Emulator(emulator_program, workdir)
        bus = Bus()
        window = None
        try:
            window = connected_window(app, emulator, bus, workdir)
            if bench_runs:
                bench(app, bus, emulator, bench_runs)
                return 0
            for step in (check_properties, check_report_is_signalled, check_methods, check_answers,
                         check_start_at_login):
                step(bus, emulator)
            check_refused_text_stays_in_its_line(bus, window)
            check_command_line_answers(app, emulator, bus)
            check_second_start(app, emulator, bus, workdir, window)
            check_unplug(bus, emulator)
            window.stop()
            window = None
            check_not_permitted(app, emulator, bus, workdir)
            check_without_session_bus(app, emulator, workdir)
            print("bus checks passed")
            return 0
        except Failure as failure:
            print("FAILED: %s" % failure)
            print_logs(workdir)
            return 1
        finally:
            if window:
                window.stop()
            emulator.stop()


if __name__ == "__main__":
    sys.exit(main())
