#!/usr/bin/env python3
"""The show behind a slow link, measured as a user would meet it (bench/slow_link does each run):
over ssh to a throwaway sshd on loopback through a throttle of a fixed number of bytes a second
each way, the ssh client on a pseudo-terminal of the terminal's size and its output read at once
into libvterm; and on a local pseudo-terminal read at a fixed rate, or not at all for a while.
A measuring script, not a test: it prints figures.

For each link, rate and terminal size: the picture's lag at the second cycle's banner (when the
reader sees it, against an unhindered run of the same link and size), and for F10 pressed at
fixed moments (by default in the second cycle's symbol rows, 45 s after the introduction's key,
and in its scatter, at 65 s) how long until the terminal is given back on the reader's side
(the alternate screen left, the cursor shown) and until the process ends, how many bytes were
still to come after F10, and the bytes of the first cycle as the reader got them. The stall
runs stop reading from 30 s to 50 s after the key, so the banner and F10 at 45 s fall in it:
for them the lag is how soon the reader had read everything once it read again; "given back"
counts from F10, and the reading resumes 5 s after it.

  measure-slow-link.py QUILLMOR [--slow-link PROGRAM] [--part ssh|pty|both] [--sizes 80x25,...]
      [--link-rates 8000,2000] [--read-rates 8000,4000,2000,1000] [--stall AT:SECONDS]
      [--endings 45,65] [--wait SECONDS] [--jobs N] [--json FILE]

Runs go several at once (--jobs): each is mostly waiting for its link. The whole set (54 runs)
takes about 25 minutes with 6 jobs on a program whose endings wait for what is in flight (a run
waits at most --wait seconds for the terminal to be given back).
"""
import argparse
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from throwaway_sshd import ThrowawaySshd  # noqa: E402


def size_arguments(size):
    columns, rows = size.split("x")
    return ["--size", f"{rows}x{columns}"]


def measure(slow_link, binary, link_folder, size, ending, case, wait):
    command = [slow_link, "--json", "--no-reference", *size_arguments(size),
               "--end", f"f10@{ending}", "--wait", str(wait)]
    if link_folder:
        command += ["--ssh", link_folder]
    command += [binary, case]
    done = subprocess.run(command, capture_output=True, text=True)
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0 or not lines:
        raise RuntimeError(f"{' '.join(command)}: status {done.returncode}: {done.stderr}")
    figures = json.loads(lines[-1])
    figures["ending_at"] = ending
    print(f"  {'ssh' if link_folder else 'pty'} {case} {size}, F10 at {ending:g} s: given back "
          f"{seconds(figures['restored'], wait)} s after it", file=sys.stderr, flush=True)
    return figures


def seconds(value, wait=None):
    if value is None:
        return f"> {wait:g}" if wait is not None else "-"
    return f"{value:.2f}"


def kilobytes(value):
    return "-" if value is None else f"{value / 1000:.1f}"


def table(results, endings, wait):
    """One row per link, rate and size: the lag (from each F10 moment's run), then per F10
    moment: given back / ended (seconds after F10) and the kilobytes still to come after F10."""
    reference = {}
    for r in results:
        if r["case"] == "unhindered" and r["banner2_shown"] is not None:
            reference.setdefault((r["link"], r["size"]), r["banner2_shown"])
    rows = {}
    for r in results:
        rows.setdefault((r["link"], r["case"], r["size"]), {})[r["ending_at"]] = r
    header = ["link", "rate", "size", "lag at cycle 2 (s)"]
    for e in endings:
        header += [f"F10 at {e:g} s: given back / ended (s)", "KB after F10"]
    header += ["cycle 1 (KB)"]
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    order = {"ssh": 0, "pty": 1}

    def key(item):
        (link, case, size), _ = item
        rate = 0 if case == "unhindered" else -1 if case.startswith("stall") else -int(case)
        columns = int(size.split("x")[0])
        return order[link], rate == 0, rate, columns

    for (link, case, size), by_ending in sorted(rows.items(), key=key):
        base = reference.get((link, size))
        lags = []
        for e in endings:
            r = by_ending.get(e)
            if r is None:
                continue
            if case.startswith("stall"):
                # Its banner falls in the stall: how soon the picture caught up instead.
                lags.append("-" if r["caught_up"] is None
                            else f"caught up {r['caught_up']:.2f} s after reading resumed")
            elif r["banner2_shown"] is None:
                lags.append(f"> {r['ending_sent'] + (r['restored'] or wait) - base:.1f}"
                            if base is not None and r["ending_sent"] is not None else "not seen")
            elif base is not None:
                lags.append(f"{r['banner2_shown'] - base:.2f}")
        cells = [link, case if case != "unhindered" else "unhindered", size, " / ".join(lags)]
        cycle = None
        for e in endings:
            r = by_ending.get(e)
            if r is None:
                cells += ["-", "-"]
                continue
            left = f" (left {r['modes_left']})" if r["modes_left"] else ""
            cells += [f"{seconds(r['restored'], wait)} / {seconds(r['ended'], wait)}{left}",
                      kilobytes(r["after_ending_bytes"])]
            cycle = cycle or r["cycle_bytes"]
        cells.append(kilobytes(cycle))
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--slow-link", default=None,
                        help="the measuring program (default: bench/slow_link beside the binary)")
    parser.add_argument("--part", choices=("ssh", "pty", "both"), default="both")
    parser.add_argument("--sizes", default="80x25,100x30,120x40", help="COLUMNSxROWS,...")
    parser.add_argument("--link-rates", default="8000,2000")
    parser.add_argument("--read-rates", default="8000,4000,2000,1000")
    parser.add_argument("--stall", default="30:20", help="AT:SECONDS after the key; empty: none")
    parser.add_argument("--endings", default="45,65", help="seconds after the key for F10")
    parser.add_argument("--wait", type=float, default=90)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--json", help="also write every run's figures to this file")
    options = parser.parse_args()
    binary = os.path.realpath(options.binary)
    slow_link = options.slow_link or os.path.join(os.path.dirname(binary), "bench", "slow_link")
    sizes = options.sizes.split(",")
    endings = [float(e) for e in options.endings.split(",")]

    sshd = ThrowawaySshd() if options.part in ("ssh", "both") else None
    try:
        work = []
        for size in sizes:
            for e in endings:
                if sshd:
                    for case in ["unhindered", *options.link_rates.split(",")]:
                        work.append((sshd.folder, size, e, case))
                if options.part in ("pty", "both"):
                    cases = ["unhindered", *options.read_rates.split(",")]
                    if options.stall:
                        cases.append(f"stall:{options.stall}")
                    for case in cases:
                        work.append((None, size, e, case))
        # The longest first: the slowest links and the largest terminals.
        work.sort(key=lambda w: (w[3] in ("unhindered",) or w[3].startswith("stall"),
                                 float(w[3]) if w[3][0].isdigit() else 0, -int(w[1].split("x")[0])))
        with ThreadPoolExecutor(max_workers=options.jobs) as pool:
            results = list(pool.map(
                lambda w: measure(slow_link, binary, w[0], w[1], w[2], w[3], options.wait),
                work))
    finally:
        if sshd:
            sshd.close()
    if options.json:
        with open(options.json, "w") as f:
            for r in results:
                f.write(json.dumps(r) + "\n")
    print(f"The show at 12:34:56.00, TERM=xterm-256color COLORTERM=truecolor (24-bit colour); "
          f"F10 at {', '.join(f'{e:g}' for e in endings)} s after the key; a run waits "
          f"{options.wait:g} s for the terminal to be given back")
    print(table(results, endings, options.wait))


if __name__ == "__main__":
    main()
