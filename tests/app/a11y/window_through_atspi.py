#!/usr/bin/python3
"""The window as a screen reader reads it and as the keyboard alone drives it.

Starts the shipped program over the dongle emulator and reads it through
AT-SPI: the switches are named toggle buttons whose state follows the switch
both ways, the entries and the list carry their labels' names, the status
texts are labelled by their captions, Tab visits every control in reading
order, and Space and Enter work a focused switch.

Runs on a session bus and an X display of its own, the bus inside the display
so that the registry can synthesise keys:
  xvfb-run -a dbus-run-session -- window_through_atspi.py LUMVARA EMULATOR
Every wait is bounded; everything started here is stopped on exit.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The program's start and the first queries to the dongle; then each step,
# which takes milliseconds.
START_LIMIT_S = 30
STEP_LIMIT_S = 5
# Quit ends the process within this, input or not.
QUIT_LIMIT_S = 1

TOGGLE = Atspi.Role.TOGGLE_BUTTON
CHECK_BOX = Atspi.Role.CHECK_BOX
LABEL = Atspi.Role.LABEL
LABELLED_BY = Atspi.RelationType.LABELLED_BY
LABEL_FOR = Atspi.RelationType.LABEL_FOR

PREFER_LEA = "Prefer using LE audio for dual-mode devices"
PUBLIC = "Public broadcast"
HIGH_QUALITY = "Broadcast high-quality music, otherwise, voice"
ENCRYPT = "Encrypt broadcast; please set a key first"
LED = "LED"
APTX = "aptX Lossless"
GATT = "GATT Client"
SWITCHES = [PREFER_LEA, PUBLIC, HIGH_QUALITY, ENCRYPT, LED, APTX, GATT]

BROADCAST_NAME = "Broadcast Name, maximum 30 characters"
BROADCAST_KEY = "Broadcast Key, maximum 16 characters"
DEVICES = "Most Recently Used Devices"

# The LED's bit in the feature set the dongle is sent (BC:FT=<n>).
LED_FEATURE_BIT = 1

KEY_TAB = 0xFF09
KEY_SPACE = 0x0020
KEY_RETURN = 0xFF0D
KEY_KP_ENTER = 0xFF8D


def pump():
    """Lets AT-SPI's events in: they arrive on the GLib main context."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(condition, what, limit_s=STEP_LIMIT_S):
    """condition() once it is true, within limit_s; events are let in between."""
    deadline = time.monotonic() + limit_s
    while True:
        pump()
        try:
            value = condition()
        except GLib.Error:
            # An object went while it was read: the window is still changing.
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"no {what} within {limit_s} s")
        time.sleep(0.05)


def fresh(accessible):
    accessible.clear_cache()
    return accessible


def has_state(accessible, state):
    return fresh(accessible).get_state_set().contains(state)


def checked(accessible):
    return has_state(accessible, Atspi.StateType.CHECKED)


def targets(accessible, relation_type):
    found = []
    for relation in accessible.get_relation_set():
        if relation.get_relation_type() == relation_type:
            found += [relation.get_target(i) for i in range(relation.get_n_targets())]
    return found


def describe(accessible):
    return f"{accessible.get_role_name()} {accessible.get_name()!r}"


class Window:
    """The program over the emulator, and what AT-SPI shows of it."""

    def __init__(self, program, emulator):
        self.workdir = tempfile.mkdtemp(prefix="lumvara-a11y-")
        self.link = os.path.join(self.workdir, "qnv208")
        self.emulator_out = os.path.join(self.workdir, "emulator.out")
        self.app_out = os.path.join(self.workdir, "lumvara.out")
        self.app_err = os.path.join(self.workdir, "lumvara.err")
        self.program = program
        self.emulator_program = emulator
        self.app = None
        self.emulator = None
        self.root = None
        self.events = []

    def start(self):
        with open(self.emulator_out, "w") as out:
            self.emulator = subprocess.Popen(
                [self.emulator_program, "--link", self.link], stdin=subprocess.PIPE,
                stdout=out, stderr=subprocess.STDOUT, text=True)
        wait_for(lambda: os.path.exists(self.link), "link from the emulator", START_LIMIT_S)
        env = dict(os.environ, GDK_BACKEND="x11", LANG="C.UTF-8",
                   LUMVARA_EXTRA_PORT=self.link)
        # GTK loads its AT-SPI bridge only without this.
        env.pop("NO_AT_BRIDGE", None)
        env.pop("LC_ALL", None)
        with open(self.app_out, "w") as out, open(self.app_err, "w") as err:
            self.app = subprocess.Popen([self.program], env=env, stdout=out, stderr=err)
        self.wait_for_line(self.app_out, "update paired list len 3")
        self.root = wait_for(self.find_frame, "Lumvara window in the AT-SPI tree", START_LIMIT_S)
        wait_for(lambda: len(self.all(role=TOGGLE)) == len(SWITCHES), "seven switches",
                 START_LIMIT_S)
        wait_for(lambda: has_state(self.switch(LED), Atspi.StateType.SENSITIVE),
                 "switches enabled", START_LIMIT_S)
        self.listener = Atspi.EventListener.new(self.events.append)
        self.listener.register("object:state-changed:checked")
        self.listener.register("object:state-changed:focused")

    def close(self):
        for process in (self.app, self.emulator):
            if process is None or process.poll() is not None:
                continue
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def logs(self):
        text = ""
        for path in (self.app_out, self.app_err, self.emulator_out):
            if not os.path.exists(path):
                continue
            with open(path, errors="replace") as log:
                lines = log.readlines()[-30:]
            text += f"--- last lines of {os.path.basename(path)}\n" + "".join(lines)
        return text

    def lines(self, path):
        with open(path, errors="replace") as log:
            return log.read().splitlines()

    def wait_for_line(self, path, line):
        def printed():
            if self.app.poll() is not None:
                raise AssertionError(f"lumvara ended with {self.app.returncode}")
            return line in self.lines(path)
        wait_for(printed, f'"{line}" from lumvara', START_LIMIT_S)

    def find_frame(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or app.get_name() != "com.tarnwick.Lumvara":
                continue
            for j in range(app.get_child_count()):
                frame = app.get_child_at_index(j)
                if frame is not None and frame.get_name() == "Lumvara":
                    return frame
        return None

    def walk(self, accessible=None):
        accessible = accessible or self.root
        yield accessible
        for i in range(accessible.get_child_count()):
            child = accessible.get_child_at_index(i)
            if child is not None:
                yield from self.walk(child)

    def all(self, role=None, name=None):
        return [a for a in self.walk()
                if (role is None or a.get_role() == role)
                and (name is None or a.get_name() == name)]

    def one(self, role, name):
        found = self.all(role, name)
        if len(found) != 1:
            raise AssertionError(f"{len(found)} objects of role {role.value_nick} named {name!r}")
        return found[0]

    def switch(self, name):
        return self.one(TOGGLE, name)

    def check_box_beside(self, toggle):
        """The switch's check box: the sibling just before its button."""
        parent = toggle.get_parent()
        return parent.get_child_at_index(toggle.get_index_in_parent() - 1)

    def emulator_command(self, line):
        self.emulator.stdin.write(line + "\n")
        self.emulator.stdin.flush()

    def received(self, pattern, after):
        """The lines the emulator received after its first `after` lines."""
        return [m for line in self.lines(self.emulator_out)[after:]
                if (m := re.fullmatch("rx " + pattern, line))]

    def focused(self):
        for event in reversed(self.events):
            if event.type == "object:state-changed:focused" and event.detail1 == 1:
                return event.source
        return None

    def focus(self, accessible):
        self.events.clear()
        # Focus through AT-SPI also gives the window the X input focus that
        # synthesised keys go to: there is no window manager to give it.
        if not accessible.grab_focus():
            raise AssertionError(f"AT-SPI did not focus {describe(accessible)}")
        wait_for(lambda: has_state(accessible, Atspi.StateType.FOCUSED),
                 f"focus on {describe(accessible)}")

    def press(self, keysym):
        Atspi.generate_keyboard_event(keysym, None, Atspi.KeySynthType.SYM)


window = None


class WindowTest(unittest.TestCase):
    def wait_until_checked(self, toggle, on):
        wait_for(lambda: checked(toggle) == on,
                 f"{describe(toggle)} {'checked' if on else 'not checked'}")

    def wait_for_checked_event(self, toggle, on):
        def seen():
            return any(e.type == "object:state-changed:checked" and e.source == toggle
                       and e.detail1 == int(on) for e in window.events)
        wait_for(seen, f"checked={on} event from {describe(toggle)}")

    def wait_for_led_sent(self, on, after):
        def sent():
            values = [int(m.group(1)) for m in window.received(r"BC:FT=(\d+)", after)]
            return values and bool(values[-1] & LED_FEATURE_BIT) == on
        wait_for(sent, f"LED {'on' if on else 'off'} sent to the dongle")


class SwitchTest(WindowTest):
    def test_the_seven_switches_are_named_toggle_buttons_in_step_with_their_check_boxes(self):
        self.assertCountEqual([t.get_name() for t in window.all(role=TOGGLE)], SWITCHES)
        states = []
        for name in SWITCHES:
            toggle = window.switch(name)
            box = window.check_box_beside(toggle)
            self.assertEqual(box.get_role(), CHECK_BOX, name)
            self.assertTrue(box.get_name().startswith(name.replace("aptX", "aptX\u2122")), name)
            self.assertEqual(checked(toggle), checked(box), name)
            self.assertEqual(has_state(toggle, Atspi.StateType.PRESSED), checked(toggle), name)
            self.assertTrue(has_state(toggle, Atspi.StateType.CHECKABLE), name)
            states.append(checked(toggle))
        # Both states are there, so the comparisons above are not all of one kind.
        self.assertIn(True, states)
        self.assertIn(False, states)
        # No button is left without a name (the switches were).
        self.assertEqual([describe(b) for b in window.all(role=Atspi.Role.PUSH_BUTTON)
                          if not b.get_name()], [])

    def test_the_state_follows_the_dongle_reports(self):
        # The feature set is what the dongle reports unasked: (emulator
        # command, the switches it sets).
        cases = [
            ("ft 2", {LED: False, APTX: True, GATT: False}),
            ("ft 5", {LED: True, APTX: False, GATT: True}),
        ]
        for command, expected in cases:
            before = {name: checked(window.switch(name)) for name in expected}
            window.events.clear()
            window.emulator_command(command)
            for name, on in expected.items():
                toggle = window.switch(name)
                self.wait_until_checked(toggle, on)
                self.assertEqual(checked(window.check_box_beside(toggle)), on, name)
                if before[name] != on:
                    self.wait_for_checked_event(toggle, on)

    def test_the_state_follows_the_check_box(self):
        for name in SWITCHES:
            toggle = window.switch(name)
            if not has_state(toggle, Atspi.StateType.SHOWING):
                continue
            box = window.check_box_beside(toggle)
            for _ in range(2):
                on = not checked(toggle)
                window.events.clear()
                self.assertTrue(box.do_action(0), name)
                self.wait_until_checked(toggle, on)
                self.wait_for_checked_event(toggle, on)
                self.assertEqual(checked(box), on, name)

    def test_the_click_action_toggles_the_switch_and_sends_it(self):
        toggle = window.switch(LED)
        self.assertEqual(toggle.get_action_name(0), "click")
        for _ in range(2):
            on = not checked(toggle)
            sent_before = len(window.lines(window.emulator_out))
            window.events.clear()
            self.assertTrue(toggle.do_action(0))
            self.wait_until_checked(toggle, on)
            self.wait_for_checked_event(toggle, on)
            self.wait_for_led_sent(on, sent_before)
            self.assertEqual(checked(window.check_box_beside(toggle)), on)


class KeyboardTest(WindowTest):
    def test_space_and_enter_toggle_the_focused_switch(self):
        toggle = window.switch(LED)
        window.focus(toggle)
        for key, key_name in [(KEY_SPACE, "Space"), (KEY_RETURN, "Return"),
                              (KEY_KP_ENTER, "KP_Enter")]:
            on = not checked(toggle)
            sent_before = len(window.lines(window.emulator_out))
            window.press(key)
            wait_for(lambda: checked(toggle) == on, f"{key_name} to toggle {describe(toggle)}")
            self.wait_for_led_sent(on, sent_before)
            self.assertTrue(has_state(toggle, Atspi.StateType.FOCUSED), key_name)

    def test_tab_visits_every_control_in_reading_order(self):
        # The radio buttons are one stop, at the one selected.
        start = next(r for r in window.all(role=Atspi.Role.RADIO_BUTTON) if checked(r))
        window.focus(start)
        visited = [start]
        while len(visited) < 80:
            previous = visited[-1]
            window.events.clear()
            window.press(KEY_TAB)
            now = wait_for(lambda: (f := window.focused()) not in (None, previous) and f,
                           f"Tab to move the focus on from {describe(previous)}")
            if now == start:
                break
            # Into the list, the focus goes to its current row.
            if now.get_role() == Atspi.Role.TABLE_CELL:
                now = now.get_parent()
            visited.append(now)
        order = [(a.get_role(), a.get_name()) for a in visited]

        # Reading order: the audio mode box, the window box, the broadcast box
        # and the devices, the settings.
        expected = [
            (Atspi.Role.RADIO_BUTTON, start.get_name()),
            (TOGGLE, PREFER_LEA),
            # No tray on this display: the button minimises as the title bar does.
            (Atspi.Role.PUSH_BUTTON, "Minimize"),
            (Atspi.Role.PUSH_BUTTON, "Quit App"),
            (TOGGLE, PUBLIC),
            (TOGGLE, HIGH_QUALITY),
            (TOGGLE, ENCRYPT),
            (Atspi.Role.TEXT, BROADCAST_NAME),
            (Atspi.Role.PASSWORD_TEXT, BROADCAST_KEY),
            (Atspi.Role.PUSH_BUTTON, "Add device"),
            (Atspi.Role.PUSH_BUTTON, "Clear All"),
            (Atspi.Role.TABLE, DEVICES),
            (TOGGLE, LED),
            (Atspi.Role.PUSH_BUTTON, "Third-Party Software Licenses"),
            (Atspi.Role.PUSH_BUTTON, "Support Link"),
        ]
        positions = [order.index(item) if item in order else None for item in expected]
        self.assertNotIn(None, positions, f"not reached by Tab: {order}")
        self.assertEqual(positions, sorted(positions), f"out of reading order: {order}")
        # Each switch's check box comes just before its button.
        for name in SWITCHES:
            if (TOGGLE, name) in order:
                box = order[order.index((TOGGLE, name)) - 1]
                self.assertEqual(box[0], CHECK_BOX, name)

        # Nothing that takes the focus is left out, bar the radio buttons not
        # selected and the rows inside the list.
        skipped = [describe(a) for a in window.walk()
                   if has_state(a, Atspi.StateType.FOCUSABLE)
                   and has_state(a, Atspi.StateType.SHOWING)
                   and a.get_role() not in (Atspi.Role.RADIO_BUTTON, Atspi.Role.TABLE_CELL,
                                            Atspi.Role.SCROLL_PANE)
                   and a not in visited]
        self.assertEqual(skipped, [])


class LabelTest(WindowTest):
    def test_entries_and_list_are_named_after_their_labels(self):
        for role, name in [(Atspi.Role.TEXT, BROADCAST_NAME),
                           (Atspi.Role.PASSWORD_TEXT, BROADCAST_KEY),
                           (Atspi.Role.TABLE, DEVICES)]:
            with self.subTest(name=name):
                control = window.one(role, name)
                labels = targets(control, LABELLED_BY)
                self.assertEqual([(a.get_role(), a.get_name()) for a in labels], [(LABEL, name)])
                self.assertIn(control, targets(labels[0], LABEL_FOR))

    def test_every_control_has_a_name(self):
        # A read-only text reads out its content instead.
        def read_only_text(a):
            return (a.get_role() == Atspi.Role.TEXT
                    and not has_state(a, Atspi.StateType.EDITABLE)
                    and a.get_text(0, -1).strip())
        nameless = [describe(a) for a in window.walk()
                    if has_state(a, Atspi.StateType.FOCUSABLE)
                    and a.get_role() != Atspi.Role.SCROLL_PANE
                    and not a.get_name() and not read_only_text(a)]
        self.assertEqual(nameless, [])

    def test_status_texts_are_labelled_by_their_captions_and_read_their_value(self):
        def status(caption):
            found = [a for a in window.all(role=LABEL)
                     if [t.get_name() for t in targets(a, LABELLED_BY)] == [caption]]
            self.assertEqual(len(found), 1, caption)
            return found[0]

        for caption in ["Dongle State", "LE Audio State", "Codec in Use"]:
            with self.subTest(caption=caption):
                self.assertTrue(status(caption).get_name())
        le_audio = status("LE Audio State")
        for command, text in [("la 1", "Connected"), ("la 0", "Disconnected")]:
            window.emulator_command(command)
            wait_for(lambda: fresh(le_audio).get_name() == text, f"LE Audio State {text}")


class DesktopTest(WindowTest):
    def test_the_window_carries_the_desktop_entrys_id(self):
        # The desktop finds the entry (icon, name, pinning) by the X11 class.
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                              check=True).stdout
        ids = [line.split()[0] for line in tree.splitlines() if '"Lumvara"' in line]
        self.assertTrue(ids, "no X window named Lumvara")
        wm_class = subprocess.run(["xprop", "-id", ids[0], "WM_CLASS"], capture_output=True,
                                  text=True, check=True).stdout
        self.assertEqual(wm_class.strip(),
                         'WM_CLASS(STRING) = "com.tarnwick.Lumvara", "com.tarnwick.Lumvara"')


def quit_ends_the_program_at_once():
    """Quit pressed through AT-SPI, as a screen reader or voice control does:
    no input event follows to wake the main loop."""
    quit_button = window.one(Atspi.Role.PUSH_BUTTON, "Quit App")
    pressed = time.monotonic()
    quit_button.do_action(0)
    try:
        window.app.wait(timeout=QUIT_LIMIT_S)
    except subprocess.TimeoutExpired:
        sys.stderr.write(f"FAIL: lumvara still runs {QUIT_LIMIT_S} s after Quit\n")
        return False
    sys.stderr.write(f"quit after {time.monotonic() - pressed:.2f} s\n")
    return True


def main():
    global window
    window = Window(sys.argv[1], sys.argv[2])
    try:
        try:
            window.start()
        except AssertionError as error:
            sys.stderr.write(f"FAIL: {error}\n{window.logs()}")
            return 1
        suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
        result = unittest.TextTestRunner(verbosity=2).run(suite)
        passed = result.wasSuccessful() and quit_ends_the_program_at_once()
        if not passed:
            sys.stderr.write(window.logs())
        return 0 if passed else 1
    finally:
        window.close()
        shutil.rmtree(window.workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
