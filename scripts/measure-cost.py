#!/usr/bin/env python3
"""What the running show costs, measured from outside as /proc shows it.

Runs the real binary in an 80 x 25 tmux pane (SDL_AUDIODRIVER=dummy unless set) and reads
/proc/PID/task/*/{stat,status,schedstat} every 50 ms: per thread and for the whole process, the
processor time (stat's utime+stime, and schedstat's exact run time) and the wake-ups (voluntary
plus involuntary context switches) per second, over N seconds at the opening key wait and over
one display cycle. Threads that end within a window count with their last reading. Also: the
time from process start to the first frame written to the terminal (under strace), the peak
resident memory, and the main thread's wake-ups second by second over the cycle.

With --targets it also runs the measuring programs built beside BINARY (BUILD/bench: the poll
of the stop key, the scatter's bytes, the tone tick's lateness under a busy process, where the
pause ends) and prints every target of the cost work next to the starting point's figure (the
commit before it, measured the same way on the development machine).

  measure-cost.py BINARY [--baseline BINARY] [--targets] [--idle-seconds 20] [--cycle-seconds 34]
"""
import json
import argparse
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")
SAMPLE_S = 0.05


class Pane:
    """One tmux server with one 80 x 25 pane running a command."""

    def __init__(self, command, environment):
        self.socket = f"quillmor-cost-{os.getpid()}-{time.monotonic_ns()}"
        env = [a for k, v in environment.items() for a in ("-e", f"{k}={v}")]
        self.tmux("new-session", "-d", "-s", "m", "-x", "80", "-y", "25", *env, command)
        self.tmux("set-option", "-g", "status", "off")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              check=True, capture_output=True, text=True).stdout

    def pid(self, name):
        """The pid of the process called name: the pane's own or one of its descendants."""
        pane = int(self.tmux("display-message", "-p", "-t", "m", "#{pane_pid}").strip())
        for _ in range(100):
            todo = [pane]
            while todo:
                pid = todo.pop()
                try:
                    if read(f"/proc/{pid}/comm").strip() == name[:15]:
                        return pid
                    for tid in os.listdir(f"/proc/{pid}/task"):
                        todo += [int(c) for c in read(f"/proc/{pid}/task/{tid}/children").split()]
                except OSError:
                    pass
            time.sleep(0.01)
        raise RuntimeError(f"no process {name} in the pane")

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "m", *keys)

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


def read(path):
    with open(path) as f:
        return f.read()


def sample_thread(pid, tid):
    stat = read(f"/proc/{pid}/task/{tid}/stat")
    fields = stat[stat.rindex(")") + 2:].split()
    status = read(f"/proc/{pid}/task/{tid}/status")
    switches = sum(int(m) for m in re.findall(r"(?:non)?voluntary_ctxt_switches:\s+(\d+)", status))
    return {
        "comm": stat[stat.index("(") + 1:stat.rindex(")")],
        "ticks": int(fields[11]) + int(fields[12]),
        "run_ns": int(read(f"/proc/{pid}/task/{tid}/schedstat").split()[0]),
        "wakeups": switches,
    }


def sample(pid):
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            threads[int(tid)] = sample_thread(pid, tid)
        except (OSError, ValueError):
            pass  # ended meanwhile
    fields = read(f"/proc/{pid}/stat")
    fields = fields[fields.rindex(")") + 2:].split()
    return {"t": time.monotonic(), "ticks": int(fields[11]) + int(fields[12]), "threads": threads}


class Watch:
    """Samples a process and names its threads: main, the SDL audio thread by its own name,
    the input thread (the unnamed one there from the start), the tick threads (later ones)."""

    def __init__(self, pid):
        self.pid = pid
        self.early = None  # the threads there when the first window starts

    def name(self, tid, comm, own):
        if tid == self.pid:
            return "main"
        if comm != own:
            return re.sub(r"\d+$", "", comm)  # SDL numbers its audio threads
        return "input" if tid in self.early else "tick"

    def window(self, seconds, per_second=None):
        """Deltas over a window of the given length; per_second: main-thread wake-ups per second."""
        start = sample(self.pid)
        if self.early is None:
            self.early = set(start["threads"])
        own = start["threads"][self.pid]["comm"]
        last = dict(start["threads"])
        end_time = start["t"] + seconds
        next_mark, mark_count = start["t"] + 1.0, start["threads"][self.pid]["wakeups"]
        now = start
        while True:
            remaining = end_time - time.monotonic()
            if remaining <= 0:
                break
            time.sleep(min(SAMPLE_S, remaining))
            now = sample(self.pid)
            last.update(now["threads"])
            if per_second is not None and now["t"] >= next_mark:
                count = now["threads"][self.pid]["wakeups"]
                per_second.append(count - mark_count)
                mark_count, next_mark = count, next_mark + 1.0
        wall = now["t"] - start["t"]
        threads = {}
        for tid, reading in last.items():
            before = start["threads"].get(tid, {"ticks": 0, "run_ns": 0, "wakeups": 0})
            name = self.name(tid, reading["comm"], own)
            t = threads.setdefault(name, {"ticks": 0, "run_ns": 0, "wakeups": 0, "count": 0})
            for key in ("ticks", "run_ns", "wakeups"):
                t[key] += reading[key] - before[key]
            t["count"] += 1
        return {"wall": wall, "ticks": now["ticks"] - start["ticks"], "threads": threads}


def describe(title, w):
    wall = w["wall"]
    lines = [f"{title} ({wall:.1f} s)"]
    total_run = total_wake = 0
    for name in sorted(w["threads"], key=lambda n: (n != "main", n)):
        t = w["threads"][name]
        total_run += t["run_ns"]
        total_wake += t["wakeups"]
        count = f" x{t['count']}" if t["count"] > 1 else ""
        lines.append(f"  {name + count:<14} {percent(t['run_ns'], wall):>8} of a core "
                     f"(stat {100 * t['ticks'] / CLK_TCK / wall:.2f} %), "
                     f"{t['wakeups'] / wall:7.1f} wake-ups/s")
    lines.append(f"  {'whole process':<14} {percent(total_run, wall):>8} of a core "
                 f"(stat {100 * w['ticks'] / CLK_TCK / wall:.2f} %), "
                 f"{total_wake / wall:7.1f} wake-ups/s")
    return lines, total_run / 1e9 / wall * 100, total_wake / wall


def percent(run_ns, wall):
    return f"{100 * run_ns / 1e9 / wall:.3f} %"


def first_frame_ms(binary, environment, runs=5):
    """Process start (execve) to the first write of the screen (the first write of more than 16
    bytes: the terminal queries before it are a few bytes), median of several runs."""
    if shutil.which("strace") is None:
        return None
    found = []
    for _ in range(runs):
        with tempfile.NamedTemporaryFile(suffix=".strace") as log:
            pane = Pane(f"strace -f --seccomp-bpf -ttt -e trace=execve,write -o {log.name} "
                        f"{binary}", environment)
            try:
                deadline = time.monotonic() + 5
                while time.monotonic() < deadline:
                    text = read(log.name)
                    writes = [m for m in re.finditer(r"^\d+\s+([\d.]+) write\(\d+, .*\) = (\d+)$",
                                                     text, re.M) if int(m.group(2)) > 16]
                    start = re.search(r"^\d+\s+([\d.]+) execve\(", text, re.M)
                    if start and writes:
                        found.append(1000 * (float(writes[0].group(1)) - float(start.group(1))))
                        break
                    time.sleep(0.05)
            finally:
                pane.close()
    return statistics.median(found) if found else None


def measure(binary, idle_seconds, cycle_seconds):
    environment = {"LANG": "C.UTF-8",
                   "SDL_AUDIODRIVER": os.environ.get("SDL_AUDIODRIVER", "dummy")}
    result = {"first_frame_ms": first_frame_ms(binary, environment)}
    pane = Pane(binary, environment)
    try:
        pid = pane.pid(os.path.basename(binary))
        watch = Watch(pid)
        time.sleep(1.5)  # start-up done, nothing left to settle
        idle = watch.window(idle_seconds)
        pane.keys("x")
        time.sleep(2.2)  # the notice's pause: the cycle starts
        per_second = []
        cycle = watch.window(cycle_seconds, per_second)
        status = read(f"/proc/{pid}/status")
        result["peak_rss_kb"] = int(re.search(r"VmHWM:\s+(\d+)", status).group(1))
        pane.keys("F10")
        time.sleep(0.3)
    finally:
        pane.close()
    result["idle_lines"], result["idle_cpu"], result["idle_wakeups"] = describe(
        f"at the opening key wait, nothing blinking", idle)
    result["cycle_lines"], result["cycle_cpu"], result["cycle_wakeups"] = describe(
        "one display cycle", cycle)
    result["per_second"] = per_second
    return result


# The starting point (the commit before the cost work), measured by this script and the same
# programs on the development machine (15 cores, shared): what each target is compared with.
STARTING_POINT = {
    "idle": "0.70-0.80 %, 341 wake-ups/s (main 242, SDL audio 99)",
    "blink": "2 s pause: 482 wake-ups",
    "cycle": "1.69-2.43 %, 1245 wake-ups/s (main 531-543, SDL audio 99, tick 603-614)",
    "poll": "4.9 ns (acquire load 0.29 ns, exchange 6.6 ns)",
    "scatter": "25.8 KB of 35.0 KB naive (74 %)",
    "tick": "p50 70 us, p99 127-143 us, max 1.3-20 ms; drift 0",
    "frame": "15.1-15.7 ms",
    "rss": "8.6-8.7 MB",
    "pause": "2.5 ms after the clock reads its end (max 4.0 ms)",
}


def run_program(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


def benchmark_json(program, pattern):
    out = run_program([program, f"--benchmark_filter={pattern}", "--benchmark_format=json",
                       "--benchmark_min_time=0.5", "--benchmark_repetitions=3",
                       "--benchmark_report_aggregates_only=true"])
    return {b["run_name"]: b for b in json.loads(out)["benchmarks"]
            if b.get("aggregate_name") == "median"}


def pause_end(program, blink):
    """pause_end_lateness: headless (no terminal at all), or in a pane with a blinking glyph."""
    with tempfile.NamedTemporaryFile(suffix=".txt") as report:
        environment = {"SDL_AUDIODRIVER": os.environ.get("SDL_AUDIODRIVER", "dummy")}
        if not blink:
            subprocess.run([program, "4", report.name], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           start_new_session=True, env={**os.environ, **environment}, check=True)
        else:
            pane = Pane(f"{program} 4 {report.name} blink", {"LANG": "C.UTF-8", **environment})
            try:
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline and not read(report.name):
                    time.sleep(0.2)
            finally:
                pane.close()
        return read(report.name).strip()


def targets(build, result):
    bench = os.path.join(build, "bench")
    poll = benchmark_json(os.path.join(bench, "poll_stop_key_bench"),
                          "PollStopKeyNothingNoted|PlainAcquireLoad")
    poll_ns = poll["BM_PollStopKeyNothingNoted"]["real_time"]
    load_ns = poll["BM_PlainAcquireLoad"]["real_time"]
    scatter = benchmark_json(os.path.join(bench, "scatter_bench"), "scatterBytes")
    # The 16 ANSI colours on a terminal that erases in the background colour (xterm and those that
    # follow it, tmux, the Linux console).
    bytes_16 = next(v for k, v in scatter.items() if "tier:0/erase:1" in k)
    rendered, naive = bytes_16["rendered_bytes_per_scatter"], bytes_16["naive_bytes_per_scatter"]
    tick_lines = run_program([os.path.join(bench, "tone_tick_lateness"), "10"]).splitlines()
    tick = next(line for line in tick_lines if "busy" in line).split(":", 1)[1].strip()
    tick_p99 = float(re.search(r"p99 ([\d.]+) us", tick).group(1))
    tick_drift = int(re.search(r"drift (-?\d+)", tick).group(1))
    pause = pause_end(os.path.join(bench, "pause_end_lateness"), blink=False)
    blinking = pause_end(os.path.join(bench, "pause_end_lateness"), blink=True)
    blink_wakes = float(re.search(r"([\d.]+) wake-ups per pause", blinking).group(1))
    flips = 2.0 / 0.2666667  # blink flips in a 2 s pause
    frame = result["first_frame_ms"]
    rows = [
        ("key wait, nothing blinking: < 0.05 %, <= 2 wake-ups/s", STARTING_POINT["idle"],
         f"{result['idle_cpu']:.3f} %, {result['idle_wakeups']:.1f} wake-ups/s",
         result["idle_cpu"] < 0.05 and result["idle_wakeups"] <= 2),
        ("with blinking: <= 1 more wake-up per flip (7.5 per 2 s)", STARTING_POINT["blink"],
         re.sub(r".*; ", "", blinking), blink_wakes <= flips + 1.5),
        ("a whole display cycle: < 0.5 % (whole process)", STARTING_POINT["cycle"],
         f"{result['cycle_cpu']:.3f} %, {result['cycle_wakeups']:.1f} wake-ups/s",
         result["cycle_cpu"] < 0.5),
        ("pollStopKey: <= 1 ns", STARTING_POINT["poll"],
         f"{poll_ns:.2f} ns (acquire load {load_ns:.2f} ns)", poll_ns <= 1.0),
        ("bytes for one scatter: <= 50 % of naive", STARTING_POINT["scatter"],
         f"{rendered / 1000:.1f} KB of {naive / 1000:.1f} KB ({100 * rendered / naive:.0f} %)",
         rendered <= naive / 2),
        ("tone ticks, busy process: p99 < 100 us, drift 0", STARTING_POINT["tick"],
         re.sub(r"^\d+ ticks: lateness ", "", tick), tick_p99 < 100 and tick_drift == 0),
        ("start to first frame: < 20 ms", STARTING_POINT["frame"],
         f"{frame:.1f} ms" if frame is not None else "not seen",
         frame is not None and frame < 20),
        ("peak resident memory (reported)", STARTING_POINT["rss"],
         f"{result['peak_rss_kb'] / 1024:.1f} MB", None),
        ("pause ends on its clock reading, within 1 ms", STARTING_POINT["pause"],
         re.sub(r";.*", "", pause), None),
    ]
    print("\n== targets ==")
    for what, before, now, met in rows:
        mark = "" if met is None else ("  [met]" if met else "  [NOT MET]")
        print(f"{what}\n    starting point: {before}\n    now:            {now}{mark}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--baseline", help="a second build, measured the same way")
    parser.add_argument("--idle-seconds", type=float, default=20)
    parser.add_argument("--cycle-seconds", type=float, default=34)
    parser.add_argument("--targets", action="store_true",
                        help="also run the measuring programs and print the targets")
    args = parser.parse_args()
    builds = [("this build", os.path.realpath(args.binary))]
    if args.baseline:
        builds.insert(0, ("baseline", os.path.realpath(args.baseline)))
    for label, binary in builds:
        r = measure(binary, args.idle_seconds, args.cycle_seconds)
        print(f"== {label}: {binary}")
        for line in r["idle_lines"] + r["cycle_lines"]:
            print(line)
        print("  main thread's wake-ups, second by second over the cycle: " +
              " ".join(str(n) for n in r["per_second"]))
        frame = r["first_frame_ms"]
        print(f"  start to first frame: {'%.1f ms' % frame if frame is not None else 'not seen'}"
              f" (median of 5, under strace); peak resident memory {r['peak_rss_kb'] / 1024:.1f} MB")
        print(f"RESULT {label}: idle {r['idle_cpu']:.3f} % {r['idle_wakeups']:.1f}/s; "
              f"cycle {r['cycle_cpu']:.3f} % {r['cycle_wakeups']:.1f}/s; "
              f"first frame {frame if frame is not None else float('nan'):.1f} ms; "
              f"peak rss {r['peak_rss_kb'] / 1024:.1f} MB")
    if args.targets:
        targets(os.path.dirname(builds[-1][1]), r)


if __name__ == "__main__":
    main()
