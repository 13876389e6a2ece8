#!/usr/bin/env python3
"""The installer in a real terminal (a tmux pane), started by a shell with job control or by
parents that leave it unusual surroundings.

  terminal_parents.py --installer PROGRAM --mirror DIR --port N

Starts the local mirror (DIR as built by scripts/mirror.py build) with a slow body rate, so that
the tool archive's download shows its live line, and has the stand-in tool take a few seconds
over "core update-index", so that its elapsed time shows. Runs the installer in a detached tmux
pane, 80 columns wide:
  - stopped: from an interactive bash, in the foreground; while the tool's elapsed time shows,
    the installer is stopped (Ctrl-Z typed, SIGTTIN or SIGTTOU sent). While it is stopped, no
    row shows the live line (nor the "^Z" the terminal echoed onto it); after "fg" the live line
    shows again, and the run ends with the lines of a redirected run and no trace of the line.
  - in the background: from an interactive bash, as "installer &", and the user types at the
    prompt meanwhile. The live line never shows, the console lines go out as always, and what
    the user typed is still on the screen after the run. Once more as "installer </dev/null &":
    the terminal that decides is the one of standard output, whatever standard input is.
  - killed: while the tool's elapsed time shows, the installer gets a signal whose default
    action ends it and for which it has no use (SIGUSR1, SIGALRM, the first real-time signal,
    and 32 and 33, the real-time signals below it that the C library keeps for itself).
    It ends by that signal; the final screen holds the lines written until then and nothing of
    the live line.
  - dumb terminal: TERM=dumb, and no TERM at all. Nothing but the lines of a redirected run
    reaches the terminal, not one escape sequence.
Prints "PASS" or the problems, exit status 1 on a problem.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from terminal_script import (Pane, glance, parse_arguments, scratch_folder, slow_mirror, tmux,
                             use_tmux_socket, verdict)

DOWNLOAD = re.compile(r"^  \d+(\.\d)? (B|KiB|MiB) of ")
TOOL_RUN = re.compile(r"^  0:\d\d elapsed")
# Anything of the live line on a row: its text, whatever the terminal echoed in front of it.
LIVE = re.compile(r"\d+(\.\d)? (B|KiB|MiB) of |\d:\d\d elapsed")
PLAN = "core update-index => sleep=5000 echo\n* => echo\n"
ASKED = "Upading the default arduino configuration..."
PROMPT = "$"


def environment():
    return {"SSL_CERT_FILE": os.path.join(ARGS.mirror, "tls", "ca.pem"),
            "STANDIN_PLAN": os.path.join(TOP, "plan")}


def redirected():
    """The installer's standard output and its exit status, both streams going to files."""
    work = tempfile.mkdtemp(dir=TOP, prefix="redirected-")
    r = subprocess.run([ARGS.installer], cwd=work, env=dict(os.environ, **environment()),
                       stdin=subprocess.DEVNULL, capture_output=True)
    return r.returncode, r.stdout.decode().rstrip("\n").split("\n")


def children(pid):
    """The processes whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name, in parentheses, may hold blanks; the parent follows the state.
        if int(stat[stat.rindex(")") + 2:].split()[1]) == pid:
            found.append(int(entry))
    return found


class Stuck(Exception):
    """A wait that came to its end without what it waited for."""


def within(seconds, condition, what):
    """Looks at condition() until it gives something true, which it returns; Stuck after
    `seconds`."""
    end = time.monotonic() + seconds
    while True:
        got = condition()
        if got:
            return got
        if time.monotonic() > end:
            raise Stuck(f"no {what} within {seconds} s")
        glance()


class Shell(Pane):
    """An interactive bash in a tmux pane, its prompt "$ ", in a fresh folder that holds the
    installer as ./setup."""

    def __init__(self):
        work = tempfile.mkdtemp(dir=TOP, prefix="shell-")
        os.symlink(ARGS.installer, os.path.join(work, "setup"))
        super().__init__(work, environment(),
                         f"exec env PS1='{PROMPT} ' HISTFILE= bash --norc --noprofile")
        self.wait_until(lambda rows: rows == [PROMPT], "prompt")

    def type(self, text, enter=True):
        tmux("send-keys", "-t", "mv", "-l", text)
        if enter:
            tmux("send-keys", "-t", "mv", "Enter")

    def wait_until(self, condition, what):
        """Watches the pane until condition(rows) holds; the rows then. A shell never ends by
        itself, so each wait has a time limit (a whole run takes a few seconds)."""
        rows = []

        def holds():
            rows[:] = self.rows()
            return condition(rows)

        within(60, holds, what)
        return rows

    def installer(self):
        """The process id of the installer the shell started."""
        def found():
            for pid in children(self.pid()):
                try:
                    if os.readlink(f"/proc/{pid}/exe") == ARGS.installer:
                        return pid
                except OSError:
                    pass
            return None
        return within(10, found, "installer process")


def after(rows, row):
    """The rows after the last one equal to `row`; none when there is no such row."""
    where = [i for i, r in enumerate(rows) if r == row]
    return rows[where[-1] + 1:] if where else []


def shows(rows, line):
    return any(line in r for r in rows)


def in_order(rows, lines):
    """Whether the screen holds `lines` in their order, each on a row of its own or sharing one
    with what was typed at the prompt."""
    text, at = "\n".join(rows), 0
    for line in lines:
        at = text.find(line, at)
        if at < 0:
            return False
        at += len(line)
    return True


def stopped(problems, lines, how):
    where = f"[stopped by {how}]"
    upto = lines.index(ASKED) + 1
    shell = Shell()
    try:
        shell.type("./setup")
        shell.wait_until(lambda rows: any(TOOL_RUN.match(r) for r in rows), "live line of the tool")
        if how == "Ctrl-Z":
            tmux("send-keys", "-t", "mv", "C-z")
        else:
            os.kill(shell.installer(), getattr(signal, how))
        rows = shell.wait_until(lambda rows: any(r.startswith("[1]+") and "Stopped" in r for r in rows),
                                "report of the stopped job")
        if any(LIVE.search(r) for r in rows):
            problems.append(f"{where} the live line stayed on the screen while stopped:\n" + "\n".join(rows))
        if after(rows, PROMPT + " ./setup")[:upto] != lines[:upto]:
            problems.append(f"{where} the lines before the stop differ:\n" + "\n".join(rows))
        shell.type("fg")
        # bash repeats the job's command line when it brings the job back.
        rows = shell.wait_until(lambda rows: any(TOOL_RUN.match(r) for r in after(rows, PROMPT + " fg"))
                                or lines[-1] in rows, "live line after fg")
        if not any(TOOL_RUN.match(r) for r in after(rows, PROMPT + " fg")):
            problems.append(f"{where} the live line did not show again after fg:\n" + "\n".join(rows))
        rows = shell.wait_until(lambda rows: rows[-1] == PROMPT and lines[-1] in rows, "end of the run")
    except Stuck as e:
        problems.append(f"{where} {e}:\n" + "\n".join(shell.rows()))
        return
    finally:
        shell.close()
    resumed = after(rows, PROMPT + " fg")
    if any(LIVE.search(r) for r in rows) or resumed[1:-1] != lines[upto:]:
        problems.append(f"{where} final screen is not the lines of a redirected run:\n--- screen\n" +
                        "\n".join(rows) + "\n--- expected after fg\n" + "\n".join(lines[upto:]) + "\n---")


def in_background(problems, lines, redirect=""):
    where = f"[in the background{', ' + redirect if redirect else ''}]"
    typed = "echo typed meanwhile"
    shell = Shell()
    shown = []

    def ended(rows):
        shown.extend(r for r in rows if LIVE.search(r) and r not in shown)
        return shows(rows, lines[-1])

    try:
        shell.type(f"./setup {redirect}&")
        shell.wait_until(lambda rows: shows(rows, lines[0]), "first line")
        shell.type(typed, enter=False)
        rows = shell.wait_until(ended, "end of the run")
    except Stuck as e:
        problems.append(f"{where} {e}:\n" + "\n".join(shell.rows()))
        return
    finally:
        shell.close()
    if shown:
        problems.append(f"{where} the live line showed: {shown}")
    if not shows(rows, typed):
        problems.append(f"{where} what the user typed is gone:\n" + "\n".join(rows))
    if not in_order(rows, [line for line in lines if line]):
        problems.append(f"{where} the console lines are not all on the screen:\n" + "\n".join(rows))


def killed(problems, lines, number):
    try:
        name = signal.Signals(number).name
    except ValueError:
        name = f"signal {number}"
    where = f"[killed by {name}]"
    upto = lines.index(ASKED) + 1
    work = tempfile.mkdtemp(dir=TOP, prefix="killed-")
    status = os.path.join(TOP, "status")
    # A parent that writes the installer's wait status to a file, and nothing onto the screen (a
    # shell would note the signal there).
    parent = ("import subprocess, sys; "
              "open(sys.argv[2], 'w').write(str(subprocess.call([sys.argv[1]])))")
    pane = Pane(work, environment(), f"exec {sys.executable} -c \"{parent}\" {ARGS.installer} {status}")
    try:
        if pane.wait_for(TOOL_RUN.match) is None:
            problems.append(f"{where} the tool's elapsed time never showed")
            return
        [installer] = children(pane.pid())
        os.kill(installer, number)
        pane.wait_until_dead()
        rows = pane.rows()
    finally:
        pane.close()
    with open(status) as f:
        ended = f.read().strip()
    if ended != str(-number):
        problems.append(f"{where} ended with status {ended}, not by the signal")
    if rows != lines[:upto]:
        problems.append(f"{where} final screen is not the lines written before the signal:\n"
                        "--- screen\n" + "\n".join(rows) + "\n--- expected\n" +
                        "\n".join(lines[:upto]) + "\n---")


def dumb(problems, lines, term):
    where = f"[TERM={term}]" if term is not None else "[no TERM]"
    work = tempfile.mkdtemp(dir=TOP, prefix="dumb-")
    received = os.path.join(TOP, "received")
    setting = f"TERM={term}" if term is not None else "-u TERM"
    pane = Pane(work, environment(), f"exec env {setting} {ARGS.installer}")
    try:
        # Everything the installer writes to the terminal, as the terminal receives it; the first
        # line comes when the first download starts, long before a live line could.
        tmux("pipe-pane", "-t", "mv", f"cat >{received}")
        pane.wait_until_dead()
        rows = pane.rows()

        def everything():
            with open(received, "rb") as f:
                raw = f.read()
            return raw if lines[-1].encode() in raw else None
        raw = within(10, everything, "last line in what the terminal received")
    except Stuck as e:
        problems.append(f"{where} {e}")
        return
    finally:
        pane.close()
    if b"\x1b" in raw or b"\r" in raw.replace(b"\r\n", b""):
        problems.append(f"{where} controls reached the terminal: {raw[:200]!r}")
    if rows != lines:
        problems.append(f"{where} final screen differs from the redirected output:\n--- screen\n" +
                        "\n".join(rows) + "\n--- redirected\n" + "\n".join(lines) + "\n---")


def main():
    global ARGS, TOP
    ARGS = parse_arguments(argparse.ArgumentParser())
    for program in ("tmux", "bash"):
        if not shutil.which(program):
            print(f"{program} is missing (scripts/install-deps.sh installs it)")
            return 1
    problems = []
    with scratch_folder("mv-parents-", PLAN) as TOP:
        use_tmux_socket(os.path.join(TOP, "tmux.sock"))
        with slow_mirror(ARGS, TOP, seconds=2) as ready:
            if not ready:
                return 1
            status, lines = redirected()
            if status != 0:
                problems.append(f"redirected run: exit status {status}")
            for how in ("Ctrl-Z", "SIGTTIN", "SIGTTOU"):
                stopped(problems, lines, how)
            in_background(problems, lines)
            in_background(problems, lines, "</dev/null")
            for number in (signal.SIGUSR1, signal.SIGALRM, signal.SIGRTMIN, 32, 33):
                killed(problems, lines, number)
            for term in ("dumb", None):
                dumb(problems, lines, term)
    return verdict(problems)


if __name__ == "__main__":
    sys.exit(main())
