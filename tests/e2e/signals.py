"""Signals from outside: every one that ends the process gives the terminal back first, also
right after a resize, also when the terminal has stopped reading; a hang-up ends the run also
when SIGHUP is ignored. On a terminal that says what its default background is, the border is
drawn in it and every ending sets it back to what the terminal said."""
import os
import signal
import time

from pty_harness import (F10, INTRODUCTION_END, Run, check, default_background_sets, main,
                         set_size)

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


# What the harness's terminal answers its default background is: 16 bits a channel, set back
# exactly so.
BACKGROUND = b"rgb:1234/5678/9abc"


def default_background_set_back(binary):
    endings = ["F10", "SIGTERM", "SIGINT", "SIGHUP", "SIGQUIT", "SIGSEGV", "SIGABRT", "SIGUSR1"]
    # The answer at once, after the device attributes (as GNU screen passes it on), and late:
    # after the start's wait, so that the key input takes it.
    answers = [("at once", False, 0.0), ("after the device attributes", True, 0.0),
               ("late", False, 0.3)]
    for ending in endings:
        for what, after_attributes, delay in answers:
            name = f"{ending}, answered {what}"
            with Run(binary, rows=30, columns=100, kitty=True, background=BACKGROUND,
                     answer_delay=delay) as run:
                run.background_after_attributes = after_attributes
                run.wait_for(INTRODUCTION_END)
                deadline = time.monotonic() + 5
                while not default_background_sets(run.output):
                    check(time.monotonic() < deadline, f"{name}: the border never set")
                    run.pump(0.02)
                check(default_background_sets(run.output)[0].startswith(b"#"),
                      f"{name}: {default_background_sets(run.output)[0]!r}")
                if ending == "F10":
                    run.type(F10)
                else:
                    os.kill(run.process.pid, getattr(signal, ending))
                status = run.wait_for_end()
                want = 0 if ending == "F10" else -getattr(signal, ending)
                check(status == want, f"{name}: status {status}")
                run.expect_terminal_given_back(name)


def default_background_around_a_stop(binary):
    """A stop sets the default background back; going on sets the border's again. (The
    harness's process group is orphaned, so the stop is discarded and the program goes on at
    once.)"""
    with Run(binary, rows=30, columns=100, background=BACKGROUND) as run:
        run.wait_for(INTRODUCTION_END)
        run.pump(0.2)
        before = len(default_background_sets(run.output))
        check(before > 0, "the border never set")
        os.kill(run.process.pid, signal.SIGTSTP)
        deadline = time.monotonic() + 5
        while len(default_background_sets(run.output)) < before + 2:
            check(time.monotonic() < deadline,
                  f"after the stop: {default_background_sets(run.output)[before - 1:]}")
            run.pump(0.02)
        sets = default_background_sets(run.output)
        check(sets[before] == BACKGROUND, f"the stop set {sets[before]!r}")
        check(sets[before + 1].startswith(b"#"), f"going on set {sets[before + 1]!r}")
        run.type(F10)
        check(run.wait_for_end() == 0, "status after F10")
        run.expect_terminal_given_back("after the stop")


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
        "default background set back": default_background_set_back,
        "default background around a stop": default_background_around_a_stop,
    })
