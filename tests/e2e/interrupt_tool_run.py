#!/usr/bin/env python3
"""Ctrl-C during a tool run, on a terminal, for the Windows build under Wine.

  interrupt_tool_run.py --installer PROGRAM --wine RUNNER [--tries N] [--limit SECONDS]

Runs the installer (built for the local mirror, which must be serving) through RUNNER
(scripts/wine-run.sh) on a pseudo-terminal, which Wine makes its console, with the stand-in tool
taking half a minute over "core update-index". Once that command's message is on the terminal,
types Ctrl-C: the tool, which shares the console, and the installer end. Nothing but the live
activity line may follow the message on the terminal: no report of the ended tool run, no
message of a later step, not even part of one. The ending races with the installer's thread, so it is tried N times (default 4).
A run that has not ended after --limit seconds (default 120) is killed and is a problem.
Prints "PASS" or the problems, exit status 1 on a problem.
"""
import argparse
import os
import re
import sys
import tempfile
import time

from terminal_script import (scratch_folder, start_on_terminal, terminal_output, verdict,
                             wait_or_kill)

MESSAGE = "Upading the default arduino configuration..."
PLAN = "core update-index => sleep=30000 echo\n* => echo\n"
# What Wine's console host sends besides text: cursor shown, hidden, moved; erases.
CONTROL = re.compile(r"\x1b\[[0-9;?]*[@-~]|\x1b\][^\x07]*\x07")
# The live activity line of a tool run, drawn and erased in place: not a console line.
ACTIVITY = re.compile(r"\d+:\d\d elapsed")


def one_try(args, top, n):
    work = tempfile.mkdtemp(dir=top, prefix=f"try{n}-")
    plan = os.path.join(top, "plan")
    env = dict(os.environ, STANDIN_PLAN="Z:" + plan.replace("/", "\\"))
    child, master = start_on_terminal([args.wine, args.installer], work, env)
    deadline = time.monotonic() + args.limit
    seen = b""
    interrupted = False
    for data in terminal_output(master, deadline):
        seen += data
        if not interrupted and MESSAGE.encode() in seen:
            time.sleep(1)  # the tool has started by now; it takes half a minute
            os.write(master, b"\x03")
            interrupted = True
    ended = wait_or_kill(child, deadline) is not None
    os.close(master)
    text = CONTROL.sub("", seen.decode("utf-8", "replace"))
    where = f"[try {n}]"
    if not interrupted:
        return [f"{where} the message {MESSAGE!r} never came: {text[-400:]!r}"]
    problems = []
    if not ended:
        problems.append(f"{where} the installer did not end within {args.limit} s of its start")
    after = text[text.index(MESSAGE) + len(MESSAGE):]
    rest = ACTIVITY.sub("", after.replace("^C", "")).strip()
    if rest:
        problems.append(f"{where} after Ctrl-C the terminal shows more: {rest[:300]!r}")
    return problems


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--installer", required=True)
    p.add_argument("--wine", required=True)
    p.add_argument("--tries", type=int, default=4)
    p.add_argument("--limit", type=int, default=120)
    args = p.parse_args()
    args.installer = os.path.abspath(args.installer)
    args.wine = os.path.abspath(args.wine)
    problems = []
    with scratch_folder("mv-interrupt-", PLAN) as top:
        for n in range(1, args.tries + 1):
            problems += one_try(args, top, n)
    return verdict(problems)


if __name__ == "__main__":
    sys.exit(main())
