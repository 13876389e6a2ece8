#!/usr/bin/env python3
"""The installer on a terminal: live activity while it works, and the transcript unchanged.

  live_activity.py --installer PROGRAM --mirror DIR --port N [--wine RUNNER] [--capture FILE]
                   [--limit SECONDS]

Starts the local mirror (DIR as built by scripts/mirror.py build) with a slow body rate, and has
the stand-in tool take a few seconds over "core update-index". Runs the installer once with its
output redirected to files, then under a pseudo-terminal of 80 and of 30 columns, renders what the
terminal receives with a small terminal model and checks, each time:
  - while it runs, the line below the latest message shows the download (bytes of the total, the
    rate) and the tool's elapsed time, which changes; never as wide as the window;
  - nothing but text, CR, LF, "ESC [ K" and "ESC [ J" (erase to the end of the screen), and
    "ESC [ ? 7 l" and "ESC [ ? 7 h" (no wrap at the window's edge, and wrap again) reaches the
    terminal;
  - the final screen is what the redirected run's standard output shows on the same terminal;
    that run has an empty standard error, and both runs exit with status 0.
Once more with a terminal 30 columns wide that tells the installer it has 80, as a terminal
narrowed a moment before the installer draws (a window's edge dragged, tmux rewrapping): the live
line still takes one row alone and leaves nothing behind.
With --wine, PROGRAM is the Windows build, started through RUNNER (scripts/wine-run.sh): Wine
gives it a console whose host draws on the terminal, and which also hides, shows and moves the
cursor; those controls are let through.
With --capture, writes the screens sampled during the 80-column run to FILE.
Each run of the installer that has not ended after --limit seconds (default 300) is killed, with
everything it started, and is a problem: an installer that waits for something never hangs the
script.
Prints "PASS" or the problems, exit status 1 on a problem.
"""
import argparse
import codecs
import os
import re
import subprocess
import sys
import tempfile
import time

from terminal_script import (parse_arguments, scratch_folder, slow_mirror, start_on_terminal,
                             terminal_output, verdict, wait_or_kill)

PLAN = "core update-index => sleep=2500 echo\n* => echo\n"
DOWNLOAD = re.compile(r"^  \d+(\.\d)? (B|KiB|MiB) of \d+\.\d (KiB|MiB) \(\d+%\), \d+(\.\d)? (B|KiB|MiB)/s$")
TOOL_RUN = re.compile(r"^  0:0(\d) elapsed$")


CSI = re.compile(r"\x1b\[([0-9;?]*)([@-~])")


class Screen:
    """A terminal `columns` wide: rows of text and a cursor. Understands printable text, CR, LF
    ESC [ K, ESC [ J and ESC [ ? 7 l / h (autowrap off and on) alone; with `console_host` also what Wine's console host sends besides:
    the cursor hidden and shown, and moved right (ESC [ n C). Like a terminal, it wraps a line at the
    window's edge when the next character comes."""

    def __init__(self, columns, console_host=False):
        self.columns = columns
        self.rows = [[]]
        self.row = 0
        self.col = 0
        self.wrap_pending = False
        self.autowrap = True
        self.pending = ""
        self.strange = []
        self.console_host = console_host

    def feed(self, text):
        text = self.pending + text
        self.pending = ""
        i = 0
        while i < len(text):
            c = text[i]
            if c == "\x1b":
                m = CSI.match(text, i)
                if not m and re.fullmatch(r"\x1b(\[[0-9;?]*)?", text[i:]):  # cut between two reads
                    self.pending = text[i:]
                    return
                if not m or not self.control(m.group(1), m.group(2)):
                    self.strange.append(repr(text[i:i + 8]))
                    i += 1
                    continue
                i = m.end()
                continue
            if c == "\r":
                self.col = 0
                self.wrap_pending = False
            elif c == "\n":
                self.line_feed()
            elif c < " " or c == "\x7f":
                self.strange.append(repr(c))
            else:
                self.put(c)
            i += 1

    def control(self, params, final):
        if final == "J" and params in ("", "0"):
            del self.rows[self.row][self.col:]
            del self.rows[self.row + 1:]
        elif final == "K" and params in ("", "0"):
            del self.rows[self.row][self.col:]
        elif final in "lh" and params == "?7":
            self.autowrap = final == "h"
        elif self.console_host and final in "lh" and params == "?25":
            pass
        elif self.console_host and final == "C" and params.isdigit():
            self.col = min(self.col + int(params), self.columns - 1)
            self.wrap_pending = False
        else:
            return False
        return True

    def line_feed(self):
        self.row += 1
        self.wrap_pending = False
        if self.row == len(self.rows):
            self.rows.append([])

    def put(self, c):
        if self.wrap_pending:
            self.line_feed()
            self.col = 0
        row = self.rows[self.row]
        row.extend(" " * (self.col + 1 - len(row)))
        row[self.col] = c
        if self.col == self.columns - 1:
            # Without autowrap, what comes next overwrites the last column.
            self.wrap_pending = self.autowrap
        else:
            self.col += 1

    def current(self):
        return "".join(self.rows[self.row]).rstrip()

    def text(self):
        """The rows up to the cursor's, each ended by a line feed but the last."""
        return "\n".join("".join(r).rstrip() for r in self.rows[:self.row + 1])


def expected_screen(transcript, columns):
    """What a terminal shows after `transcript` was written to it."""
    screen = Screen(columns)
    screen.feed(transcript.replace("\n", "\r\n"))
    return screen.text()


def environment(plan):
    env = dict(os.environ)
    # Wine shows the Linux root as drive Z:.
    env["STANDIN_PLAN"] = "Z:" + plan.replace("/", "\\") if ARGS.wine else plan
    env["SSL_CERT_FILE"] = os.path.join(ARGS.mirror, "tls", "ca.pem")
    if not ARGS.wine:
        # What a terminal emulator tells the programs it runs; the small terminal model here
        # understands what a VT100 does of the live line's controls.
        env["TERM"] = "vt100"
    return env


def command():
    return [ARGS.wine, ARGS.installer] if ARGS.wine else [ARGS.installer]


def redirected(work, plan):
    """Runs the installer with standard output and error going to files."""
    with tempfile.TemporaryFile(dir=TOP) as out, tempfile.TemporaryFile(dir=TOP) as err:
        child = subprocess.Popen(command(), cwd=work, env=environment(plan), stdin=subprocess.DEVNULL,
                                 stdout=out, stderr=err, start_new_session=True)
        status = finished(child, time.monotonic() + ARGS.limit)
        out.seek(0)
        err.seek(0)
        return status, out.read(), err.read()


def on_terminal(work, plan, columns, told):
    """Runs the installer with a terminal `columns` wide, which tells it has `told` columns, as
    all three streams; returns its exit status, the final screen, the activity lines seen while
    it ran, screens sampled then, oddities."""
    child, master = start_on_terminal(command(), work, environment(plan), columns=told)
    screen = Screen(columns, console_host=bool(ARGS.wine))
    seen, samples = [], []
    decoder = codecs.getincrementaldecoder("utf-8")()
    deadline = time.monotonic() + ARGS.limit
    # At the limit the reads end; finished() below ends the run.
    for data in terminal_output(master, deadline):
        screen.feed(decoder.decode(data))
        # The activity line is the cursor's row while it holds text; it is set in by two blanks,
        # unlike any line of the transcript.
        line = screen.current()
        if line.startswith("  ") and (not seen or seen[-1] != line):
            seen.append(line)
            samples.append(screen.text())
    status = finished(child, deadline)
    os.close(master)
    return status, screen, seen, samples


def finished(child, deadline):
    """The exit status of `child`, or "killed after N s" when it had not ended by `deadline`."""
    status = wait_or_kill(child, deadline)
    return f"killed after {ARGS.limit} s" if status is None else status


def check_run(columns, expected_out, problems, capture=None, told=None):
    work = tempfile.mkdtemp(dir=TOP, prefix=f"tty{columns}-")
    status, screen, seen, samples = on_terminal(work, os.path.join(TOP, "plan"), columns, told or columns)
    where = f"[{columns} columns{f', told {told}' if told else ''}]"
    if status != 0:
        problems.append(f"{where} exit status {status}")
    if screen.strange:
        problems.append(f"{where} unexpected control bytes: {screen.strange[:5]}")
    expected = expected_screen(expected_out, columns)
    if screen.text() != expected:
        problems.append(f"{where} final screen differs from the redirected output:\n"
                        f"--- screen\n{screen.text()}\n--- redirected\n{expected}\n---")
    if told:
        return
    wide = [s for s in seen if len(s) > columns - 1]
    if wide:
        problems.append(f"{where} activity lines too wide: {wide}")
    ticks = [int(m.group(1)) for m in map(TOOL_RUN.match, seen) if m]
    if len(set(ticks)) < 2 or ticks != sorted(ticks):
        problems.append(f"{where} the tool's elapsed time did not show and advance: {seen}")
    if columns >= 60 and not any(DOWNLOAD.match(s) for s in seen):
        problems.append(f"{where} no download progress was shown: {seen}")
    if columns < 60 and not any(len(s) == columns - 1 for s in seen):
        problems.append(f"{where} no activity line was cut to the width: {seen}")
    if capture:
        with open(capture, "w") as f:
            f.write("\n".join(f"--- sample {i + 1}\n{s}" for i, s in enumerate(samples)))


def main():
    global ARGS, TOP
    p = argparse.ArgumentParser()
    p.add_argument("--wine", help="runner of Windows programs (scripts/wine-run.sh)")
    p.add_argument("--capture")
    p.add_argument("--limit", type=int, default=300)
    ARGS = parse_arguments(p)
    if ARGS.wine:
        ARGS.wine = os.path.abspath(ARGS.wine)
    problems = []
    with scratch_folder("mv-live-", PLAN) as TOP, slow_mirror(ARGS, TOP, seconds=3) as ready:
        if not ready:
            return 1
        work = tempfile.mkdtemp(dir=TOP, prefix="redirected-")
        status, out, err = redirected(work, os.path.join(TOP, "plan"))
        if status != 0 or err:
            problems.append(f"redirected run: exit status {status}, standard error {err!r}")
        for columns in (80, 30):
            check_run(columns, out.decode(), problems, ARGS.capture if columns == 80 else None)
        if not ARGS.wine:
            check_run(30, out.decode(), problems, told=80)
    return verdict(problems)


if __name__ == "__main__":
    sys.exit(main())
