#!/usr/bin/env python3
"""How long F10 takes to end the show, in each phase of the display cycle, in a terminal and in
the window: from the key to the terminal given back (the alternate screen left) or to the
window gone from the display (unmapped or destroyed). A measuring script, not a test: it prints
figures.

Every run starts the real binary with a fixed time of day (so every run shows the same cycle),
presses a key to end the introduction's wait, and presses F10 a given time after that key. The
terminal runs play the terminal on a pseudo-terminal of their own (answering the device
attributes request), several at once; the window runs each get an Xvfb of their own and have
F10 typed through the XTest extension (libXtst, through ctypes).

  measure-stop-latency.py BINARY [--front-end terminal|window|both] [--jobs N] [--repeat N]
"""
import argparse
import ctypes
import ctypes.util
import os
import pty
import select
import shutil
import statistics
import subprocess
import threading
import time
from concurrent.futures import ThreadPoolExecutor

TIME_OF_DAY = "12:34:56.00"
INTRODUCTION_END = b"lets her withstand it."
LEAVE = b"\x1b[?1049l"
F10 = b"\x1b[21~"

# Seconds after the key that ends the introduction's wait; the cycle of TIME_OF_DAY begins
# 2 s after the key with the symbol rows, whose pause begins about 29.6 s after it; the
# scatter runs from about 31.6 s to 34 s, with a bell now and then.
PHASES = [
    ("notice pause", [0.5, 1.2]),
    ("symbol rows", [4.03, 9.07, 14.11, 19.13, 24.17]),
    ("pause after the rows", [30.3, 31.0]),
    ("scatter", [31.75 + 0.11 * k for k in range(14)]),
]


class TerminalRun:
    """The binary on a pseudo-terminal; what it writes, with the time it came."""

    def __init__(self, binary):
        self.master, slave = pty.openpty()
        environment = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        environment.setdefault("SDL_AUDIODRIVER", "dummy")
        for name in ("COLORTERM", "TMUX", "STY"):
            environment.pop(name, None)

        def child():
            os.setsid()
            import fcntl
            import termios
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(
            [binary, "--terminal", "--time-of-day", TIME_OF_DAY], stdin=slave, stdout=slave,
            stderr=subprocess.DEVNULL, env=environment, preexec_fn=child)
        os.close(slave)
        self.output = bytearray()
        self.arrivals = []  # (monotonic time, length of output after it)
        self.lock = threading.Lock()
        self.answered = 0
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            ready, _, _ = select.select([self.master], [], [], 0.5)
            if not ready:
                if self.process.poll() is not None:
                    return
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            now = time.monotonic()
            with self.lock:
                self.output += data
                self.arrivals.append((now, len(self.output)))
                while self.output.count(b"\x1b[c") > self.answered:
                    self.answered += 1
                    os.write(self.master, b"\x1b[?62;22c")

    def wait_for(self, pattern, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if pattern in self.output:
                    return True
            time.sleep(0.005)
        return False

    def time_of(self, pattern, after_length):
        """When the output first held pattern beyond after_length, or None."""
        with self.lock:
            at = self.output.find(pattern, after_length)
            if at < 0:
                return None
            end = at + len(pattern)
            return next(t for t, length in self.arrivals if length >= end)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        os.close(self.master)


def terminal_latency(binary, offset):
    run = TerminalRun(binary)
    try:
        if not run.wait_for(INTRODUCTION_END, 10):
            return None
        os.write(run.master, b" ")
        key = time.monotonic()
        time.sleep(max(0.0, key + offset - time.monotonic()))
        with run.lock:
            length = len(run.output)
        pressed = time.monotonic()
        os.write(run.master, F10)
        if not run.wait_for(LEAVE, 5):
            return None
        run.process.wait(timeout=5)
        left = run.time_of(LEAVE, length)
        return None if left is None else left - pressed
    finally:
        run.close()


class XTest:
    def __init__(self, display):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.x11 = x11
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.display = x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display}")

    def watch(self, window):
        """From now on the window's unmapping and destruction are reported (gone)."""
        self.x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x11.XSelectInput(self.display, window, 1 << 17)  # StructureNotifyMask
        self.x11.XSync(self.display, 0)

    def gone(self, timeout):
        """Waits for the watched window to be unmapped or destroyed; the time it was seen."""
        self.x11.XPending.argtypes = [ctypes.c_void_p]
        self.x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        event = ctypes.create_string_buffer(192)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.x11.XPending(self.display) > 0:
                self.x11.XNextEvent(self.display, event)
                kind = ctypes.c_int.from_buffer(event).value
                if kind in (17, 18):  # DestroyNotify, UnmapNotify
                    return time.monotonic()
            time.sleep(0.0005)
        return None

    def tap(self, name):
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XSync(self.display, 0)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def start_xvfb():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1200x24",
                               "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read)
    return server, ":" + number.decode().strip()


def window_latency(binary, offset):
    server, display = start_xvfb()
    environment = dict(os.environ, DISPLAY=display)
    environment.setdefault("SDL_AUDIODRIVER", "dummy")
    program = None
    keys = None
    try:
        program = subprocess.Popen([binary, "--window", "--time-of-day", TIME_OF_DAY],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=environment)
        deadline = time.monotonic() + 10
        while subprocess.run(["xdotool", "search", "--name", "^quillmor$"], env=environment,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            if time.monotonic() > deadline:
                return None
            time.sleep(0.05)
        window = subprocess.run(["xdotool", "search", "--name", "^quillmor$"], env=environment,
                                capture_output=True, text=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=environment,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)  # the introduction drawn, the key wait begun
        keys = XTest(display)
        keys.watch(int(window))
        keys.tap("space")
        key = time.monotonic()
        time.sleep(max(0.0, key + offset - time.monotonic()))
        pressed = time.monotonic()
        keys.tap("F10")
        gone = keys.gone(5)
        try:
            program.wait(timeout=5)
        except subprocess.TimeoutExpired:
            return None
        return None if gone is None else gone - pressed
    finally:
        if keys:
            keys.close()
        if program and program.poll() is None:
            program.kill()
            program.wait()
        server.terminate()
        server.wait()


def report(name, measure, binary, jobs, repeat):
    print(f"{name}: F10 latency in ms (min / median / max over the samples)", flush=True)
    tasks = [(phase, offset) for phase, offsets in PHASES for offset in offsets
             for _ in range(repeat)]
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(lambda task: (task[0], measure(binary, task[1])), tasks))
    for phase, _ in PHASES:
        values = [1000 * v for p, v in results if p == phase and v is not None]
        missed = sum(1 for p, v in results if p == phase and v is None)
        if not values:
            print(f"  {phase:22s} no figures ({missed} runs failed)")
            continue
        print(f"  {phase:22s} {min(values):6.1f} / {statistics.median(values):6.1f} / "
              f"{max(values):6.1f}   ({len(values)} samples"
              f"{f', {missed} failed' if missed else ''})", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--front-end", choices=["terminal", "window", "both"], default="both")
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()
    binary = os.path.realpath(args.binary)
    if args.front_end in ("terminal", "both"):
        report("terminal", terminal_latency, binary, args.jobs, args.repeat)
    if args.front_end in ("window", "both"):
        if not shutil.which("Xvfb") or not shutil.which("xdotool"):
            raise SystemExit("the window runs need Xvfb and xdotool (scripts/install-deps.sh --test)")
        report("window", window_latency, binary, args.jobs, args.repeat)


if __name__ == "__main__":
    main()
