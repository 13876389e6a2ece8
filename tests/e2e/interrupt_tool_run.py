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
import contextlib
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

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
    master, slave = os.openpty()
    child = subprocess.Popen([args.wine, args.installer], cwd=work, env=env, stdin=slave,
                             stdout=slave, stderr=slave, start_new_session=True)
    os.close(slave)
    deadline = time.monotonic() + args.limit
    seen = b""
    interrupted = False
    while True:
        if not select.select([master], [], [], max(0.0, deadline - time.monotonic()))[0]:
            break
        try:
            data = os.read(master, 65536)
        except OSError:  # EIO: every holder of the terminal has closed it
            data = b""
        if not data:
            break
        seen += data
        if not interrupted and MESSAGE.encode() in seen:
            time.sleep(1)  # the tool has started by now; it takes half a minute
            os.write(master, b"\x03")
            interrupted = True
    try:
        child.wait(timeout=max(0.0, deadline - time.monotonic()))
        ended = True
    except subprocess.TimeoutExpired:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(child.pid, signal.SIGKILL)
        child.wait()
        ended = False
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
    top = tempfile.mkdtemp(prefix="mv-interrupt-")
    problems = []
    try:
        with open(os.path.join(top, "plan"), "w") as f:
            f.write(PLAN)
        for n in range(1, args.tries + 1):
            problems += one_try(args, top, n)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    if problems:
        print("\n".join(problems))
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
