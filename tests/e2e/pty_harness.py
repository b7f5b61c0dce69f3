"""The real binary on a pseudo-terminal of its own: the harness plays the terminal (one that
answers the device attributes request, speaks the kitty keyboard protocol if asked, reports
synchronized output's mode and answers what its default background is if told to, at once or
late), reads everything the program writes and checks what the program leaves behind."""
import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import sys
import termios
import time

INTRODUCTION_END = b"lets her withstand it."
NOTICE = b"Press F10 any time to stop program."
F10 = b"\x1b[21~"
QUERY = b"\x1b[c"
KITTY_QUERY = b"\x1b[?u"
KITTY_PUSH = b"\x1b[>15u"
KITTY_POP = b"\x1b[<u"
SYNC_QUERY = b"\x1b[?2026$p"
SYNC_BEGIN = b"\x1b[?2026h"
SYNC_END = b"\x1b[?2026l"
DEVICE_ATTRIBUTES = b"\x1b[?62;22c"
BACKGROUND_QUERY = b"\x1b]11;?\x07"
# Setting the default background: OSC 11 ; colour (not the question "?"), ended by BEL or ST.
SET_BACKGROUND = re.compile(rb"\x1b\]11;([^?\x07\x1b][^\x07\x1b]*)(?:\x07|\x1b\\)")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def set_size(fd, rows, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


class Run:
    """One run of the binary. stdin, stdout, stderr: None for the terminal, else what
    subprocess takes; close: standard descriptors closed before the program starts."""

    def __init__(self, binary, *, rows=25, columns=80, kitty=False, answer=True, typed=b"",
                 stdin=None, stdout=None, stderr=None, close=(), env=None, term="xterm-256color",
                 ignore=(), sync=None, answer_delay=0.0, command=None, args=(), background=None):
        """answer: whether the terminal answers at all; answer_delay: how long after the question
        each answer comes; sync: the value with which it reports mode 2026 (None: it does not
        know the report); background: what it answers its default background is (bytes such as
        b"rgb:1234/5678/9abc"; None: it does not answer), after the device attributes where
        background_after_attributes (as GNU screen does); command: the whole command to run
        instead of the binary; args: the binary's arguments."""
        self.master, self.slave = os.openpty()
        set_size(self.slave, rows, columns)
        self.modes_before = termios.tcgetattr(self.slave)
        self.kitty = kitty
        self.answer = answer
        self.sync = sync
        self.answer_delay = answer_delay
        self.background = background
        self.background_after_attributes = False
        self.owed = []  # (when, bytes) of answers not yet sent
        self.asked_from = 0  # where the questions the next device attributes request ends begin
        self.output = bytearray()
        self.answered = 0
        self.on_output = None  # called with the run whenever output came, before any answer
        if typed:
            os.write(self.master, typed)
        environment = dict(os.environ)
        environment.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        environment.pop("TERM", None)
        if term is not None:
            environment["TERM"] = term
        environment.setdefault("SDL_AUDIODRIVER", "dummy")
        environment.pop("COLORTERM", None)
        environment.pop("TMUX", None)
        environment.pop("STY", None)
        if env:
            environment.update(env)
        slave = self.slave

        def child():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            os.close(slave)
            for number in ignore:
                signal.signal(number, signal.SIG_IGN)
            for fd in close:
                os.close(fd)

        self.process = subprocess.Popen(
            command or [binary, *args], stdin=slave if stdin is None else stdin,
            stdout=slave if stdout is None else stdout, stderr=slave if stderr is None else stderr,
            env=environment, preexec_fn=child, pass_fds=(slave,), restore_signals=True)

    # What the terminal does.
    def type(self, data):
        os.write(self.master, data)

    def pump(self, timeout):
        """Reads what the program writes for up to timeout seconds (less when it stops
        writing first, if something came) and answers its queries."""
        if self.owed:
            timeout = max(0.0, min(timeout, self.owed[0][0] - time.monotonic()))
        ready, _, _ = select.select([self.master], [], [], timeout)
        self._send_owed()
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return False
        if not data:
            return False
        self.output += data
        if self.on_output:
            self.on_output(self)
        self._answer_queries()
        return True

    def _answer_queries(self):
        if not self.answer:
            return
        while True:
            at = find_nth(self.output, QUERY, self.answered)
            if at < 0:
                return
            self.answered += 1
            asked = self.output[self.asked_from:at]
            self.asked_from = at + len(QUERY)
            reply = b""
            if self.kitty and KITTY_QUERY in asked:
                reply += b"\x1b[?0u"
            if self.sync is not None and SYNC_QUERY in asked:
                reply += b"\x1b[?2026;%d$y" % self.sync
            background = b""
            if self.background is not None and BACKGROUND_QUERY in asked:
                background = b"\x1b]11;" + self.background + b"\x1b\\"
            if self.background_after_attributes:
                reply += DEVICE_ATTRIBUTES + background
            else:
                reply += background + DEVICE_ATTRIBUTES
            self.owed.append((time.monotonic() + self.answer_delay, reply))
            self._send_owed()

    def _send_owed(self):
        while self.owed and self.owed[0][0] <= time.monotonic():
            self.type(self.owed.pop(0)[1])

    def wait_for(self, pattern, timeout=10):
        deadline = time.monotonic() + timeout
        while pattern not in self.output:
            left = deadline - time.monotonic()
            check(left > 0 and self.process.poll() is None or pattern in self.output,
                  f"no {pattern!r} (exit status {self.process.poll()})")
            self.pump(min(left, 0.05))
        return True

    def wait_for_end(self, timeout=10):
        """Reads until the program has ended and written everything; returns its status
        (negative: the signal it died of)."""
        deadline = time.monotonic() + timeout
        while self.process.poll() is None:
            check(time.monotonic() < deadline, "the program did not end")
            self.pump(0.002)
        # What it wrote last may still be on its way through the pseudo-terminal.
        while self.pump(0.01):
            pass
        return self.process.returncode

    def modes(self):
        return termios.tcgetattr(self.slave)

    def left_unread(self):
        """What the program left in the terminal's input for the next program to read (also
        an unfinished line)."""
        modes = termios.tcgetattr(self.slave)
        modes[3] &= ~termios.ICANON
        modes[6][termios.VMIN] = 0
        modes[6][termios.VTIME] = 0
        termios.tcsetattr(self.slave, termios.TCSANOW, modes)
        try:
            return os.read(self.slave, 4096)
        except BlockingIOError:
            return b""

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # What the program left behind.
    def expect_terminal_given_back(self, what):
        check(self.modes() == self.modes_before, f"{what}: terminal modes not restored")
        problems = given_back_problems(bytes(self.output), self.kitty, self.background)
        check(not problems, f"{what}: " + "; ".join(problems) + f"; last bytes {tail(self.output)}")


def find_nth(data, pattern, n):
    at = -1
    for _ in range(n + 1):
        at = data.find(pattern, at + 1)
        if at < 0:
            return -1
    return at


def tail(data, size=120):
    return repr(bytes(data[-size:]))


PRIVATE_MODE = re.compile(rb"\x1b\[\?([0-9;]+)([hl])")
SGR = re.compile(rb"\x1b\[([0-9;:]*)m")


def given_back_problems(output, kitty, background=None):
    """What the last bytes the program wrote leave wrong: every private mode as the terminal
    had it (cursor shown, autowrap on, the others reset), plain colours after the last reset,
    the kitty flags popped after the last push, and the default background (where the terminal
    answered it was `background`) set back to that, before the alternate screen is left."""
    problems = []
    final = {}
    for match in PRIVATE_MODE.finditer(output):
        for mode in match.group(1).split(b";"):
            final[int(mode)] = match.group(2)
    for mode, state in final.items():
        wanted = b"h" if mode in (25, 7) else b"l"
        if state != wanted:
            problems.append(f"mode ?{mode} left {state.decode()}")
    drawn = SGR.search(output) is not None  # an ending before the first frame draws nothing
    if 25 not in final and drawn:
        problems.append("cursor never shown")
    resets = [m for m in SGR.finditer(output) if m.group(1) in (b"", b"0")]
    if not resets:
        if drawn:
            problems.append("colours never reset")
    elif any(True for _ in SGR.finditer(output, resets[-1].end())):
        problems.append("colours set after the last reset")
    problems += sync_mark_problems(output)
    problems += background_problems(output, background)
    if kitty:
        push, pop = output.rfind(KITTY_PUSH), output.rfind(KITTY_POP)
        if push < 0:
            problems.append("kitty flags never pushed")
        elif pop < push:
            problems.append("kitty flags left pushed")
    return problems


def background_problems(output, background):
    """Where the program set the default background: the last setting is the colour the terminal
    answered, and comes before the last leave of the alternate screen."""
    sets = list(SET_BACKGROUND.finditer(output))
    if not sets:
        return []
    if background is None:
        return ["default background set where the terminal did not say what it is"]
    last = sets[-1]
    if last.group(1) != background:
        return [f"default background left {last.group(1)!r}, not {background!r}"]
    leave = output.rfind(b"\x1b[?1049l")
    if leave >= 0 and leave < last.start():
        return ["default background set back after the alternate screen was left"]
    return []


def default_background_sets(output):
    """The colours the program set the default background to, in order."""
    return [m.group(1) for m in SET_BACKGROUND.finditer(output)]


def sync_mark_problems(output):
    """Synchronized output's marks that do not pair up: an end without a begin before it, a
    begin inside a frame, a frame left open."""
    problems = []
    open_frame = False
    for match in re.finditer(re.escape(SYNC_BEGIN) + b"|" + re.escape(SYNC_END), output):
        begin = match.group(0) == SYNC_BEGIN
        if begin and open_frame:
            problems.append(f"a begin mark inside a frame at byte {match.start()}")
        if not begin and not open_frame:
            problems.append(f"an end mark without a begin at byte {match.start()}")
        open_frame = begin
    if open_frame:
        problems.append("a frame left open")
    return problems[:3]


def main(cases):
    """Runs the named cases (all without arguments) and reports each."""
    binary = os.path.realpath(sys.argv[1])
    chosen = sys.argv[2:] or list(cases)
    failed = 0
    for name in chosen:
        started = time.monotonic()
        try:
            cases[name](binary)
            print(f"{name}: ok ({time.monotonic() - started:.1f} s)", flush=True)
        except Failure as failure:
            failed += 1
            print(f"FAIL {name}: {failure}", flush=True)
    sys.exit(1 if failed else 0)
