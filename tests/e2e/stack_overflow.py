"""A stack overflow gives the terminal back like any other crash: the front end, drawn on a
pseudo-terminal, overflows its stack at the first key on the thread each case names
(tests/e2e/stack_overflow.cpp) and dies of SIGSEGV with the terminal's modes back, the
alternate screen left, the cursor shown, autowrap on and kitty's flags popped."""
import signal

from pty_harness import PRIVATE_MODE, Run, check, main, tail

DRAWN = b"drawn,type-a-key"


def last_setting(output, mode):
    """How the program last set private mode `mode` (b"h", b"l"), None if never."""
    last = None
    for match in PRIVATE_MODE.finditer(output):
        if str(mode).encode() in match.group(1).split(b";"):
            last = match.group(2)
    return last


def overflow_on(thread):
    def case(child):
        with Run(child, kitty=True, args=(thread,)) as run:
            run.wait_for(DRAWN)
            run.type(b"x")
            status = run.wait_for_end()
            check(status == -signal.SIGSEGV, f"status {status}, not SIGSEGV")
            output = bytes(run.output)
            for mode, wanted, what in ((1049, b"l", "the alternate screen left"),
                                       (25, b"h", "the cursor shown"), (7, b"h", "autowrap on")):
                check(last_setting(output, mode) == wanted, f"not {what}; last bytes {tail(output)}")
            run.expect_terminal_given_back(thread)
    return case


if __name__ == "__main__":
    main({
        "overflow on the terminal's thread": overflow_on("terminal"),
        "overflow on the key input's thread": overflow_on("keys"),
    })
