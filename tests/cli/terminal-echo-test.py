#!/usr/bin/env python3
"""`lumvara broadcast key` on a pseudo-terminal: the prompt turns echo off,
and however the program ends there (a signal from the keyboard or from
elsewhere, or the key typed), the terminal has its echo back afterwards.

Usage: terminal-echo-test.py LUMVARA
"""

import fcntl
import os
import pty
import resource
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

LIMIT_S = 10


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def echo_on(fd):
    return bool(termios.tcgetattr(fd)[3] & termios.ECHO)


def wait_for(what, condition):
    deadline = time.monotonic() + LIMIT_S
    while not condition():
        if time.monotonic() > deadline:
            fail("no " + what + " within %d s" % LIMIT_S)
        time.sleep(0.01)


class Prompt:
    """lumvara with the pty as its controlling terminal, so that Ctrl-C and
    Ctrl-\\ typed into the master reach it as signals."""

    def __init__(self, lumvara, env):
        self.master, self.slave = pty.openpty()
        self.seen = b""

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

        self.process = subprocess.Popen(
            [lumvara, "broadcast", "key"], stdin=self.slave, stdout=self.slave,
            stderr=self.slave, env=env, preexec_fn=take_terminal)

    def read_until(self, text):
        deadline = time.monotonic() + LIMIT_S
        while text not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                fail("lumvara did not print %r; it printed %r" % (text, self.seen))
            try:
                self.seen += os.read(self.master, 4096)
            except OSError:
                fail("the terminal closed before %r; it showed %r" % (text, self.seen))

    def wait(self):
        try:
            return self.process.wait(timeout=LIMIT_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            fail("lumvara did not end")

    def drain(self):
        while select.select([self.master], [], [], 0)[0]:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            if not chunk:
                return
            self.seen += chunk

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        os.close(self.slave)


def at_the_prompt(lumvara, env, end, expected_status):
    prompt = Prompt(lumvara, env)
    try:
        if not echo_on(prompt.slave):
            fail("the terminal started without echo")
        prompt.read_until(b"Broadcast key: ")
        wait_for("echo turned off", lambda: not echo_on(prompt.slave))
        end(prompt)
        status = prompt.wait()
        prompt.drain()
        if status != expected_status:
            fail("lumvara ended with %s, not %s" % (status, expected_status))
        if not echo_on(prompt.slave):
            fail("echo is still off after lumvara ended with %s" % status)
        if b"s3cret" in prompt.seen:
            fail("the key was echoed")
    finally:
        prompt.close()


def main():
    lumvara = sys.argv[1]
    with tempfile.TemporaryDirectory() as runtime:
        # No session bus and no dongle: a typed key ends with "no dongle".
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, LANG="C.UTF-8")
        for name in ("DBUS_SESSION_BUS_ADDRESS", "LUMVARA_EXTRA_PORT"):
            env.pop(name, None)

        def typed(keys):
            return lambda prompt: os.write(prompt.master, keys)

        def sent(number):
            return lambda prompt: prompt.process.send_signal(number)

        cases = [
            ("Ctrl-C", typed(b"\x03"), -signal.SIGINT),
            ("Ctrl-\\", typed(b"\x1c"), -signal.SIGQUIT),
            ("SIGTERM", sent(signal.SIGTERM), -signal.SIGTERM),
            ("SIGHUP", sent(signal.SIGHUP), -signal.SIGHUP),
            ("a key typed", typed(b"s3cret\r"), 3),
        ]
        for name, end, status in cases:
            at_the_prompt(lumvara, env, end, status)
            print("ok: " + name)
    print("PASS: the terminal has its echo back however the key prompt ends")


if __name__ == "__main__":
    main()
