#!/usr/bin/env python3
"""Checks that scripts/install-deps.sh installs what the build, the scripts and the tests run.

Every external command that they call (the words in a command's place in the shell scripts,
command strings in the Python scripts and the C++ end-to-end tests, COMMAND and find_program in
the CMake files, and the programs that the tools themselves run, listed below) is looked up on
this machine, mapped to the Debian package that holds it (dpkg -S) and must come with the
packages that install-deps.sh lists or be in a minimal Debian (the packages of priority
required, the essential ones and apt, as debootstrap --variant=minbase installs them), together
with what these depend on. A machine where someone installed a package by hand thus cannot
hide a missing install step. Run from the repository's root; needs dpkg, and install-deps.sh's
packages installed.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

# Programs that the tools run, which no script names.
INDIRECT = {
    "file": "cpack -G DEB runs it to find the binaries for dpkg-shlibdeps",
    "dpkg-shlibdeps": "cpack -G DEB computes the package's Depends with it",
    "llvm-symbolizer": "the sanitizers name the functions of a report with it",
    "Xvfb": "the window's end-to-end test starts it",
    "sshd": "tests/e2e/throwaway_sshd.py starts it by its full path",
}

# Which install-deps.sh list covers which files: the screenshots script has its own, and so
# have the web page's scripts (with the tests' list).
SCREENSHOT_FILES = {"scripts/screenshots.sh"}
WEB_FILES = {"scripts/build-web.sh", "scripts/measure-web.sh", "scripts/test-web.sh",
             "scripts/lib-pulse.sh"}
LIST_OPTIONS = {"test": "--test", "screenshots": "--screenshots", "web": "--test --web"}

SHELL_SEPARATORS = {"{", "}", "!", "then", "do", "else", "elif", "if", "while", "until", "`"}
# Words that run the command after them: their options (and a duration) are passed over.
PREFIXES = {"env", "exec", "command", "sudo", "nohup", "setsid", "timeout", "xargs", "nice",
            "time", "stdbuf", "unshare"}
# Commands whose arguments are text to show, not commands (fail: the tests' own).
TEXT_COMMANDS = {"echo", "printf", "fail"}
WORD = re.compile(r"^[A-Za-z0-9_][A-Za-z0-9_.+-]*$")


def shell_commands(text, depth=0):
    """The words in a command's place in shell text, and in the shell text its strings hold
    (but for what echo and the like print; python3 -c's is scanned as Python)."""
    # Line ends end commands too; a backslash before one joins the lines.
    lexer = shlex.shlex(text.replace("\\\n", " "), posix=True, punctuation_chars="();<>|&\n")
    lexer.whitespace = " \t\r"
    lexer.whitespace_split = True
    lexer.commenters = "#"
    try:
        tokens = list(lexer)
    except ValueError:
        return set()
    found = set()
    at_command = True
    after_prefix = False
    command = previous = None
    for token in tokens:
        if command == "python3" and previous == "-c":
            found |= scan_code(token)
        elif depth < 3 and command not in TEXT_COMMANDS and re.search(r"[\s;|&]|\$\(", token):
            found |= shell_commands(token, depth + 1)
        previous = token
        if token in SHELL_SEPARATORS or not token.strip("();|&\n") or token.endswith("$"):
            at_command = True
            after_prefix = False
            command = None
            continue
        if at_command:
            if "=" in token.split("/")[0] and not token.startswith("="):
                name, _, value = token.partition("=")
                if name in {"CC", "CXX"}:
                    found.add(value)  # the compiler that the command runs
                continue  # an assignment before the command
            if after_prefix and (token.startswith("-") or re.match(r"^[0-9.]+[smh]?$", token)):
                continue
            if token in PREFIXES:
                found.add(token)
                after_prefix = True
                continue
            found.add(token)
            command = token
            at_command = False
            after_prefix = False
    return found


HEREDOC = re.compile(r"<<-?\s*['\"]?(\w+)['\"]?")


def scan_shell(text):
    """Shell text with its here-documents taken out; those fed to python3 scanned as Python."""
    lines = text.split("\n")
    shell, found = [], set()
    i = 0
    while i < len(lines):
        line = lines[i]
        shell.append(line)
        match = HEREDOC.search(line.split("#")[0]) if "<<" in line else None
        i += 1
        if match:
            body = []
            while i < len(lines) and lines[i].strip() != match.group(1):
                body.append(lines[i])
                i += 1
            i += 1
            if "python3" in line:
                found |= scan_code("\n".join(body))
    return found | shell_commands("\n".join(shell))


STRING = re.compile(r"\"((?:[^\"\\\n]|\\.)*)\"|'((?:[^'\\\n]|\\.)*)'")
# A list's first item, as a program's arguments begin (["tmux", ...], {"Xvfb", ...}; not a
# subscript), and a program looked for (which("strace")).
FIRST_ITEM = re.compile(r"(?:(?<![\w)\]\"'])\[|\{)\s*(?:\"([^\"\\\s]+)\"|'([^'\\\s]+)')\s*[,\]}]"
                        r"|\bwhich\(\s*(?:\"([^\"\\\s]+)\"|'([^'\\\s]+)')\s*\)")
# A shell's command line: "-c", "...".
SHELL_LINE = re.compile(r"([\"'])-c\1\s*,\s*")


def scan_code(text):
    """The commands that Python or C++ text runs: the first item of an argument list, and
    what a shell's command line ("-c", "...") runs."""
    found = {next(filter(None, match.groups())) for match in FIRST_ITEM.finditer(text)}
    for match in SHELL_LINE.finditer(text):
        line = STRING.match(text, match.end())
        if line:
            literal = line.group(1) if line.group(1) is not None else line.group(2)
            found |= shell_commands(re.sub(r"\\(.)", r"\1", literal))
    return found


def scan_strings(text):
    """The first word of every string literal (a command's name, or its whole command line)."""
    found = set()
    for match in STRING.finditer(text):
        literal = match.group(1) if match.group(1) is not None else match.group(2)
        words = literal.split()
        if words:
            found.add(words[0])
    return found


def scan_cmake(text):
    found = set(re.findall(r"\bCOMMAND\s+([^\s)\"$]+)", text))
    found |= set(re.findall(r"\bfind_program\(\s*\w+\s+([^\s)]+)", text))
    return found | scan_strings(text)


# Where commands are looked up: the folders that Debian's packages install programs in.
PATH = "/usr/sbin:/usr/bin:/sbin:/bin"


def which(command):
    return shutil.which(command, path=PATH)


def sources():
    """The files that run commands: the CMake files, the scripts (less the list itself, this
    check and try-fresh.sh, which a developer runs on the machine that makes the fresh one),
    the end-to-end tests and CI's entry."""
    yield from sorted(Path(folder, "CMakeLists.txt") for folder in ("tests", "fuzz", "bench"))
    yield Path("CMakeLists.txt")
    yield Path(".ci/run")
    skipped = {Path("scripts/install-deps.sh"), Path("scripts/check-deps.py"),
               Path("scripts/try-fresh.sh")}
    for path in sorted(Path("scripts").iterdir()):
        if path.suffix in {".sh", ".py"} and path not in skipped:
            yield path
    for path in sorted(Path("tests/e2e").iterdir()):
        if path.suffix in {".sh", ".py", ".cpp", ".hpp"}:
            yield path


def commands_of(path):
    text = path.read_text(errors="replace")
    if path.suffix == ".sh" or path.name == "run":
        return scan_shell(text)
    if path.name == "CMakeLists.txt":
        return scan_cmake(text)
    return scan_code(text)


def installed_packages():
    """Package name -> (priority, essential, [[alternatives] of Depends and Pre-Depends], provides)."""
    output = subprocess.run(
        ["dpkg-query", "-W", "-f",
         "${Package}\t${db:Status-Status}\t${Priority}\t${Essential}\t${Depends}, "
         "${Pre-Depends}\t${Provides}\n"],
        check=True, capture_output=True, text=True).stdout
    packages, provided = {}, {}
    for line in output.splitlines():
        name, status, priority, essential, depends, provides = line.split("\t")
        if status != "installed":
            continue
        alternatives = []
        for group in depends.split(","):
            names = [re.sub(r"[\s(:].*", "", a.strip()) for a in group.split("|")]
            names = [n for n in names if n]
            if names:
                alternatives.append(names)
        packages[name] = (priority, essential == "yes", alternatives)
        for virtual in provides.split(","):
            virtual = re.sub(r"[\s(:].*", "", virtual.strip())
            if virtual:
                provided.setdefault(virtual, []).append(name)
    return packages, provided


def closure(start, packages, provided):
    """The installed packages that installing `start` brings, with their dependencies."""
    seen, todo = set(), list(start)
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        if name not in packages:
            continue
        for group in packages[name][2]:
            for alternative in group:  # the first that is there, as apt would take it
                real = [alternative] if alternative in packages else provided.get(alternative, [])
                if real:
                    todo.extend(real)
                    break
    return seen


def owners(paths):
    """Path -> the package that holds it, by dpkg -S (also under /bin for /usr/bin and so on)."""
    variants = {}
    for path in paths:
        real = os.path.realpath(path)
        candidates = [path, real]
        for p in (path, real):
            if p.startswith("/usr/"):
                candidates.append(p[len("/usr"):])
            else:
                candidates.append("/usr" + p)
        variants[path] = list(dict.fromkeys(candidates))
    everything = sorted({c for cs in variants.values() for c in cs})
    output = subprocess.run(["dpkg-query", "-S", *everything], capture_output=True,
                            text=True).stdout
    holder = {}
    for line in output.splitlines():
        names, _, held = line.partition(": ")
        if "diversion" in names:
            continue
        holder.setdefault(held, names.split(",")[0].split(":")[0].strip())
    return {path: next((holder[c] for c in cs if c in holder), None)
            for path, cs in variants.items()}


def package_list(*modes):
    output = subprocess.run(["bash", "scripts/install-deps.sh", *modes, "--list"], check=True,
                            capture_output=True, text=True).stdout
    return output.split()


def main():
    packages, provided = installed_packages()
    minimal = [name for name, (priority, essential, _) in packages.items()
               if priority == "required" or essential] + ["apt"]
    covered = {mode: closure(package_list(*options.split()) + minimal, packages, provided)
               for mode, options in LIST_OPTIONS.items()}

    # command -> (where it is called, which list must cover it)
    calls = {}
    for path in sources():
        mode = ("screenshots" if str(path) in SCREENSHOT_FILES else
                "web" if str(path) in WEB_FILES else "test")
        for command in commands_of(path):
            if WORD.match(command) and which(command):
                calls.setdefault((command, mode), str(path))
    faults = []
    for command, why in INDIRECT.items():
        if which(command):
            calls.setdefault((command, "test"), why)
        else:
            faults.append(f"{command}: not installed ({why})")

    holders = owners(sorted({which(command) for command, _ in calls}))
    for (command, mode), where in sorted(calls.items()):
        package = holders[which(command)]
        if package is None:
            faults.append(f"{command} ({where}): {which(command)} is in no Debian package")
        elif package not in covered[mode]:
            faults.append(f"{command} ({where}): package {package} is neither in "
                          f"install-deps.sh {LIST_OPTIONS[mode]}'s list, "
                          f"nor in a minimal Debian, nor what these depend on")
    if faults:
        print("\n".join(f"FAIL: {fault}" for fault in faults), file=sys.stderr)
        return 1
    print(f"install-deps.sh covers the {len(calls)} commands that the build, the scripts and "
          f"the tests run")
    return 0


if __name__ == "__main__":
    sys.exit(main())
