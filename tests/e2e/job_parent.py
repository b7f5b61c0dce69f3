"""A job-control parent, as a shell is: runs the program as the foreground job in a process
group of its own and, each time the job stops, takes the terminal back, notes whether the
terminal modes are as they were before the job, writes over the screen and waits for the
word to continue the job. Usage: job_parent.py BINARY WORKDIR."""
import errno
import os
import signal
import sys
import termios

binary, work = sys.argv[1], sys.argv[2]
tty = os.open("/dev/tty", os.O_RDWR)
modes_before = termios.tcgetattr(tty)
signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # tcsetpgrp from the background


def note(line):
    with open(os.path.join(work, "events"), "a") as events:
        events.write(line + "\n")


# The job's group is set in both processes, as shells do, so that whichever runs first the
# group exists before the terminal is handed to it. The child may have set it and started the
# program already: then the parent's call fails with EACCES, and the group is there.
child = os.fork()
if child == 0:
    os.setpgid(0, 0)
    os.tcsetpgrp(tty, os.getpgrp())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(binary, [binary])
try:
    os.setpgid(child, child)
except OSError as error:
    if error.errno != errno.EACCES:
        raise
os.tcsetpgrp(tty, child)
# Written whole under another name and renamed, so that the test never reads half a pid.
with open(os.path.join(work, "pid.new"), "w") as f:
    f.write(f"{child}\n")
os.rename(os.path.join(work, "pid.new"), os.path.join(work, "pid"))

stops = 0
while True:
    _, status = os.waitpid(child, os.WUNTRACED)
    if os.WIFSTOPPED(status):
        stops += 1
        os.tcsetpgrp(tty, os.getpgrp())
        given_back = termios.tcgetattr(tty) == modes_before
        note(f"stopped {stops} by {os.WSTOPSIG(status)} modes {'as before' if given_back else 'changed'}")
        os.write(tty, b"\r\n" + b"SHELL WAS HERE\r\n" * 30)
        ready = os.path.join(work, f"continue-{stops}")
        open(os.path.join(work, f"stopped-{stops}"), "w").close()
        while not os.path.exists(ready):
            signal.sigtimedwait([signal.SIGCHLD], 0.05)
        os.tcsetpgrp(tty, child)
        os.killpg(child, signal.SIGCONT)
        continue
    os.tcsetpgrp(tty, os.getpgrp())
    code = os.waitstatus_to_exitcode(status)
    sys.exit(code if code >= 0 else 128 - code)
