"""What the terminal answers to the start's questions, and when: a signal while an answer is
still owed gives the whole terminal back (its normal screen too) and a stop waits for the
answer, so that it is not echoed; a kitty that answers late gets its keyboard flags then; frames
are marked for synchronized output only where the terminal reports that it knows the mode, and
every end mark ends a begin mark."""
import os
import signal
import sys
import tempfile
import time

from pty_harness import (F10, INTRODUCTION_END, KITTY_PUSH, NOTICE, QUERY, SYNC_BEGIN, SYNC_END,
                         Run, check, main)

JOB_PARENT = os.path.join(os.path.dirname(os.path.realpath(__file__)), "job_parent.py")


def wait_a_while(run, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        run.pump(0.02)


def ending_signals_while_an_answer_is_owed(binary):
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        name = signal.Signals(number).name
        with Run(binary, answer=False) as run:
            run.wait_for(QUERY)
            time.sleep(0.05)
            os.kill(run.process.pid, number)
            status = run.wait_for_end()
            check(status == -number, f"{name}: status {status}")
            run.expect_terminal_given_back(name)


def stop_while_an_answer_is_owed(binary):
    with tempfile.TemporaryDirectory() as work, \
            Run(binary, answer_delay=0.3,
                command=[sys.executable, JOB_PARENT, binary, work]) as run:
        run.wait_for(QUERY)
        deadline = time.monotonic() + 5
        while not os.path.exists(os.path.join(work, "pid")):
            check(time.monotonic() < deadline, "the job parent did not start the program")
            time.sleep(0.01)
        with open(os.path.join(work, "pid")) as f:
            pid = int(f.read())
        time.sleep(0.05)
        os.kill(pid, signal.SIGTSTP)
        deadline = time.monotonic() + 5
        while not os.path.exists(os.path.join(work, "stopped-1")):
            check(time.monotonic() < deadline, "SIGTSTP did not stop the program")
            run.pump(0.02)
        wait_a_while(run, 0.4)  # past the answer
        with open(os.path.join(work, "events")) as f:
            events = f.read()
        check("modes as before" in events, f"terminal not given back for the stop: {events!r}")
        check(b"62;22c" not in run.output, "the terminal echoed the answer while stopped")
        open(os.path.join(work, "continue-1"), "w").close()
        wait_a_while(run, 0.3)
        run.type(F10)
        status = run.wait_for_end()
        check(status == 0, f"status {status}")
        run.expect_terminal_given_back("after the stop")


def kitty_answering_late(binary):
    with Run(binary, kitty=True, answer_delay=0.5) as run:
        run.wait_for(INTRODUCTION_END)
        run.wait_for(KITTY_PUSH, timeout=5)
        # The answers did not count as keys: the introduction still waits for one.
        wait_a_while(run, 0.3)
        check(NOTICE not in run.output, "the late answer ended the key wait")
        run.type(F10)
        status = run.wait_for_end()
        check(status == 0, f"status {status}")
        run.expect_terminal_given_back("kitty late")


def frames_marked_only_where_known(binary):
    for sync, delay, marked in ((0, 0.0, False), (None, 0.0, False), (2, 0.0, True),
                                (1, 0.5, True)):
        what = f"mode 2026 reported {sync}{f' {delay} s late' if delay else ''}"
        with Run(binary, sync=sync, answer_delay=delay) as run:
            run.wait_for(INTRODUCTION_END)
            wait_a_while(run, delay + 0.3)
            run.type(b" ")  # the notice and its pause: more frames
            run.wait_for(NOTICE)
            wait_a_while(run, 0.3)
            run.type(F10)
            status = run.wait_for_end()
            check(status == 0, f"{what}: status {status}")
            has_marks = SYNC_BEGIN in run.output or SYNC_END in run.output
            check(has_marks == marked, f"{what}: frames {'not ' if marked else ''}marked")
            run.expect_terminal_given_back(what)


if __name__ == "__main__":
    main({
        "ending signals while an answer is owed": ending_signals_while_an_answer_is_owed,
        "a stop while an answer is owed": stop_while_an_answer_is_owed,
        "kitty answering late": kitty_answering_late,
        "frames marked only where known": frames_marked_only_where_known,
    })
