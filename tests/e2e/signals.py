"""Signals from outside: every one that ends the process gives the terminal back first, also
right after a resize, also when the terminal has stopped reading; a hang-up ends the run also
when SIGHUP is ignored."""
import os
import signal
import time

from pty_harness import INTRODUCTION_END, Run, check, main, set_size

# Enough runs to catch, nearly always, a fault that shows in 2-3 runs of a hundred. One at a
# time: a busier machine hides this one.
RACE_RUNS = 200


def deadly_signals(binary):
    names = ["SIGTERM", "SIGHUP", "SIGQUIT", "SIGINT", "SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL",
             "SIGABRT", "SIGTRAP", "SIGSYS", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGVTALRM",
             "SIGXCPU", "SIGRTMIN"]
    for name in names:
        number = getattr(signal, name)
        with Run(binary, kitty=True) as run:
            run.wait_for(INTRODUCTION_END)
            os.kill(run.process.pid, number)
            status = run.wait_for_end()
            check(status == -number, f"{name}: status {status}")
            run.expect_terminal_given_back(name)


def term_right_after_winch(binary):
    for attempt in range(RACE_RUNS):
        with Run(binary, kitty=True) as run:
            run.wait_for(INTRODUCTION_END)
            set_size(run.master, 30, 100)  # the kernel sends SIGWINCH
            os.kill(run.process.pid, signal.SIGTERM)
            status = run.wait_for_end()
            check(status == -signal.SIGTERM, f"run {attempt}: status {status}")
            run.expect_terminal_given_back(f"run {attempt}")


def term_while_the_terminal_does_not_read(binary):
    with Run(binary, rows=200, columns=400) as run:
        run.wait_for(INTRODUCTION_END)
        # Repaints nobody reads, until the program's writes block.
        for size in range(20):
            set_size(run.master, 200 - size % 2, 400)
            time.sleep(0.02)
        check(run.process.poll() is None, "the program ended early")
        os.kill(run.process.pid, signal.SIGTERM)
        deadline = time.monotonic() + 2
        while run.process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        check(run.process.poll() == -signal.SIGTERM,
              f"still running 2 s after SIGTERM (status {run.process.poll()})")
        check(run.modes() == run.modes_before, "terminal modes not restored")


def hang_up_with_sighup_ignored(binary):
    with Run(binary, ignore=(signal.SIGHUP,)) as run:
        run.wait_for(INTRODUCTION_END)
        os.close(run.master)
        run.master = os.open("/dev/null", os.O_RDONLY)  # closed once only
        deadline = time.monotonic() + 3
        while run.process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        check(run.process.poll() is not None, "still running 3 s after the terminal went away")
        check(run.process.returncode == -signal.SIGHUP, f"status {run.process.returncode}")


if __name__ == "__main__":
    main({
        "deadly signals": deadly_signals,
        "TERM right after WINCH": term_right_after_winch,
        "TERM while the terminal does not read": term_while_the_terminal_does_not_read,
        "hang-up with SIGHUP ignored": hang_up_with_sighup_ignored,
    })
