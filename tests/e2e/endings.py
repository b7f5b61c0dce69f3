"""Endings that depend on what the terminal or the reader of the output does: with the kitty
keyboard protocol no key event in its encoding is left for the shell; a reader of standard
output that goes away ends the run as a pipeline expects."""
import os
import signal
import socket
import subprocess

from pty_harness import F10, INTRODUCTION_END, KITTY_POP, Run, check, main

F10_RELEASE = b"\x1b[21;1:3~"  # with the kitty flags still in force


def kitty_release_after_the_pop(binary):
    for attempt in range(5):
        with Run(binary, kitty=True) as run:
            run.wait_for(INTRODUCTION_END)
            released = []

            # F10 tapped quickly: the terminal encodes its release before it has acted on the
            # pop, so the release arrives after the pop was written.
            def release_after_pop(run):
                if not released and KITTY_POP in run.output:
                    released.append(True)
                    run.type(F10_RELEASE)

            run.on_output = release_after_pop
            run.type(F10)
            status = run.wait_for_end()
            check(status == 0, f"status {status}")
            check(released, "the kitty flags were not popped")
            run.expect_terminal_given_back(f"run {attempt}")
            left = run.left_unread()
            check(left == b"", f"run {attempt}: left for the shell: {left!r}")


def reader_of_a_pipe_goes_away(binary):
    with Run(binary, stdout=subprocess.PIPE) as run:
        got = b""
        while INTRODUCTION_END not in got:
            chunk = os.read(run.process.stdout.fileno(), 4096)
            check(chunk, "the introduction did not reach the pipe")
            got += chunk
        run.process.stdout.close()
        run.type(b"x")  # the notice follows
        status = run.wait_for_end()
        check(status == -signal.SIGPIPE, f"status {status}")
        run.expect_terminal_given_back("pipe")


def reader_of_a_socket_goes_away(binary):
    ours, theirs = socket.socketpair()
    with Run(binary, stdout=theirs) as run:
        theirs.close()
        got = b""
        while INTRODUCTION_END not in got:
            chunk = ours.recv(4096)
            check(chunk, "the introduction did not reach the socket")
            got += chunk
        ours.close()
        run.type(b"x")
        status = run.wait_for_end()
        check(status == -signal.SIGPIPE, f"status {status}")
        run.expect_terminal_given_back("socket")


if __name__ == "__main__":
    main({
        "kitty release after the pop": kitty_release_after_the_pop,
        "reader of a pipe goes away": reader_of_a_pipe_goes_away,
        "reader of a socket goes away": reader_of_a_socket_goes_away,
    })
