"""The border in a real xterm (under an X server of the caller's): the program draws it in the
terminal's default background, so the window's margin shows the border's colour as the border's
cells do; in xterm's 16 colours it is the colour of xterm's own palette entry, in 24-bit colour
the exact one; and the ending, F10 or a signal, gives the margin and the cells xterm's own
background back. Pixels read with xwd."""
import os
import signal
import subprocess
import sys
import tempfile
import time

OWN_BACKGROUND = (0x20, 0x40, 0x60)  # xterm's -bg, which no border colour is
MARGIN = 8  # xterm's internal border, in pixels

# The 16 text colours exactly, and as xterm's default palette shows them in its 16 colours.
TEXT_COLOURS = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF}
XTERM_PALETTE = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
                 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def pixels(window):
    """The window's pixels: width, height and a function from (x, y) to 0xRRGGBB."""
    xwd = subprocess.run(["xwd", "-id", window, "-silent"], capture_output=True, check=True)
    ppm = subprocess.run(["xwdtopnm"], input=xwd.stdout, capture_output=True, check=True).stdout
    fields = []
    at = 0
    while len(fields) < 4:  # P6, width, height, largest value
        while ppm[at:at + 1].isspace():
            at += 1
        end = at
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[at:end])
        at = end
    data = ppm[at + 1:]
    width, height = int(fields[1]), int(fields[2])

    def at_pixel(x, y):
        i = 3 * (y * width + x)
        return data[i] << 16 | data[i + 1] << 8 | data[i + 2]
    return width, height, at_pixel


def margin_and_cell(window):
    """The colour of the margin (its top left corner) and of the last cell, in the bottom right
    corner: a border cell, away from the cursor of the screen given back."""
    width, height, at = pixels(window)
    return at(MARGIN // 2, MARGIN // 2), at(width - MARGIN - 2, height - MARGIN - 2)


def run(binary, work, name, environment, palette, ending):
    title = f"quillmor-border-{name}"
    pid_file = os.path.join(work, f"{name}.pid")
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    own = "#%02x%02x%02x" % OWN_BACKGROUND
    # The program's environment set inside the terminal: xterm drops COLORTERM.
    settings = [f"{key}={value}" for key, value in environment.items()]
    xterm = subprocess.Popen(
        ["xterm", "-hold", "-b", str(MARGIN), "-geometry", "100x30", "-bg", own, "-fg", "#e0e0e0",
         "-title", title, "-xrm", "XTerm*allowTitleOps: false", "-e", "sh", "-c",
         'echo $$ > "$0"; exec env -u COLORTERM "$@" --time-of-day 12:34:56.00', pid_file,
         *settings, binary],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        found = subprocess.run(["xdotool", "search", "--sync", "--name", f"^{title}$"],
                               capture_output=True, text=True, timeout=10)
        window = found.stdout.split()[0]
        deadline = time.monotonic() + 10
        while not os.path.exists(pid_file) or not open(pid_file).read().strip():
            check(time.monotonic() < deadline, f"{name}: the program did not start")
            time.sleep(0.05)
        pid = int(open(pid_file).read())
        time.sleep(1.5)  # the introduction, and the wait for a key
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        subprocess.run(["xdotool", "key", "x"], check=True)
        # The symbols' notes: each sets the border anew.
        seen = []
        mismatched = []
        deadline = time.monotonic() + 12
        while time.monotonic() < deadline and len(set(seen)) < 6:
            margin, cell = margin_and_cell(window)
            seen.append(margin)
            if margin != cell:
                mismatched.append((margin, cell))
            time.sleep(0.2)
        colours = set(seen)
        shown = ", ".join("%06x" % c for c in sorted(colours))
        check(len(colours) >= 4, f"{name}: the margin showed only {shown}")
        check(colours <= palette, f"{name}: margin colours {shown}, not all the palette's")
        check(len(mismatched) <= 1,
              f"{name}: margin and border cells differ: " +
              ", ".join("%06x/%06x" % m for m in mismatched))
        if ending == "F10":
            subprocess.run(["xdotool", "key", "F10"], check=True)
        else:
            os.kill(pid, getattr(signal, ending))
        deadline = time.monotonic() + 5
        while os.path.exists(f"/proc/{pid}") and \
                open(f"/proc/{pid}/stat").read().split(")")[-1].split()[0] != "Z":
            check(time.monotonic() < deadline, f"{name}: {ending} did not end the program")
            time.sleep(0.05)
        time.sleep(0.5)
        own_rgb = OWN_BACKGROUND[0] << 16 | OWN_BACKGROUND[1] << 8 | OWN_BACKGROUND[2]
        margin, cell = margin_and_cell(window)
        check(margin == own_rgb and cell == own_rgb,
              f"{name}: after {ending} the margin shows {margin:06x} and the cell {cell:06x}, "
              f"not xterm's own {own_rgb:06x}")
        print(f"{name}: ok (margin {shown}; {ending} gave {own_rgb:06x} back)", flush=True)
    finally:
        xterm.kill()
        xterm.wait()


def main():
    binary = os.path.realpath(sys.argv[1])
    cases = [
        # TERM=xterm: the 16 colours, as xterm's palette has them (it answers OSC 4).
        ("ansi", {"TERM": "xterm"}, XTERM_PALETTE, "F10"),
        ("truecolour", {"TERM": "xterm", "COLORTERM": "truecolor"}, TEXT_COLOURS, "SIGTERM"),
    ]
    failed = False
    with tempfile.TemporaryDirectory() as work:
        for name, environment, palette, ending in cases:
            try:
                run(binary, work, name, environment, palette, ending)
            except (Failure, subprocess.SubprocessError, OSError, IndexError) as failure:
                print(f"FAIL {name}: {failure}", flush=True)
                failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
