"""Starts that real machines produce: F10 typed before the program started is an ordinary
key; closed standard streams; an audio library that has things to say."""
import os
import signal
import subprocess
import tempfile
import time

from pty_harness import F10, INTRODUCTION_END, NOTICE, Run, check, main


def f10_typed_before_the_start(binary):
    # Without TERM nothing is asked of the terminal at the start, so the keys typed before it
    # are still waiting when the input is first read.
    for term, kitty in (("xterm-256color", True), ("xterm-256color", False), (None, False)):
        for attempt in range(6):
            what = f"TERM={term}{' kitty' if kitty else ''} run {attempt}"
            with Run(binary, typed=F10, term=term, kitty=kitty) as run:
                # It ends the key wait; the show goes on.
                run.wait_for(NOTICE)
                time.sleep(0.05)
                check(run.process.poll() is None, f"{what}: F10 typed before the start stopped the show")
                os.kill(run.process.pid, signal.SIGTERM)
                check(run.wait_for_end() == -signal.SIGTERM, f"{what}: did not end by SIGTERM")


def closed_standard_input(binary):
    with Run(binary, stdin=subprocess.DEVNULL, close=(0,)) as run:
        # The end of input at the key wait.
        status = run.wait_for_end(timeout=5)
        check(status == 0, f"status {status}")
        check(INTRODUCTION_END in run.output, "no introduction")
        run.expect_terminal_given_back("closed input")


def closed_standard_output(binary):
    with Run(binary, stdout=subprocess.DEVNULL, close=(1,)) as run:
        deadline = time.monotonic() + 0.5
        while time.monotonic() < deadline:
            run.pump(0.05)
        check(run.process.poll() is None, f"ended with status {run.process.poll()}")
        # The printed text goes nowhere, and never onto the terminal.
        check(b"Vorla" not in run.output and b"withstand" not in run.output,
              "the printed text reached the terminal")
        run.type(F10)
        status = run.wait_for_end()
        check(status == 0, f"status {status}")
        run.expect_terminal_given_back("closed output")


# An audio device that cannot open, on any machine: the audio library explains why.
NO_DEVICE = {"SDL_AUDIODRIVER": "alsa", "AUDIODEV": "quillmor_no_such_device"}


def audio_library_stays_off_the_terminal(binary):
    with Run(binary, env=NO_DEVICE) as run:
        run.wait_for(INTRODUCTION_END)
        run.type(b" ")
        deadline = time.monotonic() + 4  # past the first tone, which opens the device
        while time.monotonic() < deadline:
            run.pump(0.1)
        run.type(F10)
        check(run.wait_for_end() == 0, "did not end by F10")
        check(b"ALSA" not in run.output and b"audio" not in run.output,
              "audio messages reached the terminal")
    # The device is opened by the first tone: the symbol rows, a few seconds into the cycle.
    with tempfile.TemporaryFile() as stderr, Run(binary, env=NO_DEVICE, stderr=stderr) as run:
        run.wait_for(INTRODUCTION_END)
        run.type(b" ")
        deadline = time.monotonic() + 20
        errors = b""
        while not errors.endswith(b"\n") and time.monotonic() < deadline:
            run.pump(0.1)
            stderr.seek(0)
            errors = stderr.read()
        run.type(F10)
        check(run.wait_for_end() == 0, "did not end by F10")
        stderr.seek(0)
        errors = stderr.read()
        check(errors == b"quillmor: no audio device: running silently\n",
              f"standard error: {errors!r}")

if __name__ == "__main__":
    main({
        "F10 typed before the start": f10_typed_before_the_start,
        "closed standard input": closed_standard_input,
        "closed standard output": closed_standard_output,
        "audio library stays off the terminal": audio_library_stays_off_the_terminal,
    })
