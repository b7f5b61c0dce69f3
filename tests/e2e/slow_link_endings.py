"""Every ending gets through a slow link and a terminal that has stopped reading, and no answer
of the terminal is ever echoed at the shell's prompt:
- F10 over ssh through a throttle of 8 kB/s each way (a throwaway sshd on loopback, the ssh client
  on a terminal of 80 x 25 and of 100 x 30 read into libvterm): the terminal is given back on the
  reader's side within 5 s;
- F10 and the terminating signals while the terminal has stopped reading: the process ends in
  a few seconds all the same, and the terminal is given back once reading resumes;
- a terminal that answers the start's questions up to 500 ms late, ended by a signal or F10 at
  any moment of the start: nothing is echoed, nothing is left for the shell to read.
The first two run bench/slow_link (found beside the binary: build/bench/slow_link).

  slow_link_endings.py QUILLMOR [CASE ...]
QUILLMOR_LATE_ANSWER_RUNS sets the number of start-up runs (60 by default)."""
import json
import os
import random
import re
import resource
import signal
import subprocess
import time
from concurrent.futures import ThreadPoolExecutor

from pty_harness import F10, INTRODUCTION_END, QUERY, Run, check, main
from throwaway_sshd import ThrowawaySshd

# Generous bounds: the machine may be loaded.
RESTORED_OVER_SSH = 5.0  # seconds from F10 to the terminal given back
ENDING_BOUND = 3.0  # seconds from the ending to the process gone (the program's own bound is 2)
RESTORED_AFTER_RESUME = 5.0  # seconds from the reading resumed to the terminal given back


def after(seconds):
    return "not within the wait" if seconds is None else f"{seconds:.2f} s after it"


def slow_link_program(binary):
    program = os.path.join(os.path.dirname(binary), "bench", "slow_link")
    check(os.access(program, os.X_OK), f"no {program}: build the bench target slow_link")
    return program


def slow_link_runs(binary, runs):
    """Runs bench/slow_link once per (arguments, case), all at once; their figures."""
    program = slow_link_program(binary)

    def one(job):
        arguments, case = job
        done = subprocess.run([program, "--json", "--no-reference", *arguments, binary, case],
                              capture_output=True, text=True, timeout=600)
        lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
        check(lines, f"slow_link {' '.join(arguments)} {case}: no figures ({done.stderr})")
        return json.loads(lines[-1])

    with ThreadPoolExecutor(max_workers=len(runs)) as pool:
        return list(pool.map(one, runs))


def f10_over_ssh_at_8_kBps(binary):
    with ThrowawaySshd() as sshd:
        sizes = ("25x80", "30x100")
        results = slow_link_runs(binary, [
            (["--ssh", sshd.folder, "--size", size, "--end", "f10@45", "--wait", "30"], "8000")
            for size in sizes])
    problems = []
    for size, r in zip(sizes, results):
        if r["restored"] is None or r["restored"] > RESTORED_OVER_SSH:
            problems.append(f"{size}: given back {after(r['restored'])} "
                            f"({r['after_ending_bytes']} bytes came after F10)")
        if r["modes_left"]:
            problems.append(f"{size}: left {r['modes_left']}")
    check(not problems, "; ".join(problems))


def endings_during_a_stall(binary):
    # The reader takes nothing from 12 s to 32 s after the key; the ending comes at 22 s.
    endings = ("f10", "term", "int", "hup", "quit")
    results = slow_link_runs(binary, [(["--end", f"{e}@22", "--wait", "30"], "stall:12:20")
                                      for e in endings])
    problems = []
    for ending, r in zip(endings, results):
        if r["ended"] is None or r["ended"] > ENDING_BOUND:
            problems.append(f"{ending}: the process ended {after(r['ended'])}")
        resumed_after = (r["resumed"] or 0) - (r["ending_sent"] or 0)
        if r["restored"] is None or r["restored"] > resumed_after + RESTORED_AFTER_RESUME:
            problems.append(f"{ending}: given back {after(r['restored'])}, the reading "
                            f"resumed {resumed_after:.1f} s after it")
        if r["modes_left"]:
            problems.append(f"{ending}: left {r['modes_left']}")
    check(not problems, "; ".join(problems))


ECHOED = re.compile(rb"\^\[")
ENDINGS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT, None)  # None: F10


def one_late_start(binary, delay, ending, at):
    """A run whose terminal answers `delay` s late, ended `at` s after the start's questions
    (F10: after the introduction's key); what was echoed or left unread, if anything."""
    with Run(binary, kitty=True, sync=2, answer_delay=delay) as run:
        run.wait_for(QUERY)
        if ending is None:
            run.wait_for(INTRODUCTION_END)
            run.type(b" ")
        deadline = time.monotonic() + at
        while time.monotonic() < deadline:
            run.pump(0.005)
        if ending is None:
            run.type(F10)
        else:
            os.kill(run.process.pid, ending)
        run.wait_for_end()
        # The terminal answers everything it was asked, however late.
        deadline = time.monotonic() + 0.2
        while run.owed or time.monotonic() < deadline:
            run.pump(0.01)
        echoed = ECHOED.findall(run.output)
        left = run.left_unread()
        if echoed or left:
            name = "F10" if ending is None else signal.Signals(ending).name
            return f"{name} {at * 1000:.0f} ms in, answers {delay * 1000:.0f} ms late: " + \
                (f"echoed {bytes(run.output[-60:])!r}" if echoed else f"left {left!r}")
    return None


def late_answers_never_echoed(binary):
    runs = int(os.environ.get("QUILLMOR_LATE_ANSWER_RUNS", "60"))
    chosen = random.Random(24)
    plans = [(chosen.uniform(0, 0.5), ENDINGS[i % len(ENDINGS)], chosen.uniform(0, 0.6))
             for i in range(runs)]
    with ThreadPoolExecutor(max_workers=8) as pool:
        faults = [f for f in pool.map(lambda p: one_late_start(binary, *p), plans) if f]
    check(not faults, f"{len(faults)} of {runs} runs: " + "; ".join(faults[:4]))


if __name__ == "__main__":
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # QUIT would dump a core
    main({
        "f10 over ssh at 8 kB/s": f10_over_ssh_at_8_kBps,
        "endings during a stall": endings_during_a_stall,
        "late answers never echoed": late_answers_never_echoed,
    })
