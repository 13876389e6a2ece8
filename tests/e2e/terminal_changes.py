#!/usr/bin/env python3
"""The installer in a real terminal (a tmux pane) whose state changes under it while it runs.

  terminal_changes.py --installer PROGRAM --mirror DIR --port N

Starts the local mirror (DIR as built by scripts/mirror.py build) with a slow body rate, so that
the tool archive's download shows its live line for a few seconds, and runs the installer in a
detached tmux pane, 80 columns wide, three times:
  - narrowed: once a download's live line shows, the window is narrowed to 30 columns (tmux
    rewraps what it shows, as most terminals do). The final screen, with wrapped rows joined,
    holds exactly the lines of a redirected run: nothing of the old live line is left.
  - interrupted: while the tool runs and its elapsed time shows, Ctrl-C is typed. The installer
    and the tool end; the final screen holds the lines written until then and nothing of the
    live line (nor the "^C" the terminal echoed onto it).
  - streams closed: the tool closes its standard output and error and goes on running for a few
    seconds. Meanwhile the live line shows the elapsed time, advancing; the final screen is
    that of a redirected run.
Prints "PASS" or the problems, exit status 1 on a problem.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

from terminal_script import (Pane, glance, parse_arguments, scratch_folder, slow_mirror, tmux,
                             use_tmux_socket, verdict)

DOWNLOAD = re.compile(r"^  \d+(\.\d)? (B|KiB|MiB) of ")
TOOL_RUN = re.compile(r"^  0:0(\d) elapsed")
ECHO = "* => echo\n"


def write_plan(name, text):
    path = os.path.join(TOP, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def environment(plan):
    return {"SSL_CERT_FILE": os.path.join(ARGS.mirror, "tls", "ca.pem"), "STANDIN_PLAN": plan}


def redirected(plan):
    """The installer's standard output with both streams going to files."""
    work = tempfile.mkdtemp(dir=TOP, prefix="redirected-")
    env = dict(os.environ, **environment(plan))
    r = subprocess.run([ARGS.installer], cwd=work, env=env, stdin=subprocess.DEVNULL,
                       capture_output=True)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


def installer_pane(plan):
    """The installer in a tmux pane of its own, in a fresh folder."""
    work = tempfile.mkdtemp(dir=TOP, prefix="pane-")
    return Pane(work, environment(plan), "exec " + ARGS.installer)


def narrowed(problems):
    status, out, err = redirected(write_plan("plan-echo", ECHO))
    if status != 0 or err:
        problems.append(f"[narrowed] redirected run: exit status {status}, standard error {err!r}")
    pane = installer_pane(os.path.join(TOP, "plan-echo"))
    try:
        if pane.wait_for(DOWNLOAD.match) is None:
            problems.append("[narrowed] no download line showed")
            return
        tmux("resize-window", "-t", "mv", "-x", "30")
        pane.wait_until_dead()
        rows = pane.rows()
    finally:
        pane.close()
    if rows != out.rstrip("\n").split("\n"):
        problems.append("[narrowed] final screen differs from the redirected output:\n--- screen\n" +
                        "\n".join(rows) + "\n--- redirected\n" + out + "---")


def interrupted(problems):
    status, out, _ = redirected(write_plan("plan-echo", ECHO))
    plan = write_plan("plan-slow", "core update-index => sleep=20000 echo\n" + ECHO)
    pane = installer_pane(plan)
    try:
        if pane.wait_for(TOOL_RUN.match) is None:
            problems.append("[interrupted] the tool's elapsed time never showed")
            return
        tmux("send-keys", "-t", "mv", "C-c")
        pane.wait_until_dead()
        rows = pane.rows()
    finally:
        pane.close()
    lines = out.split("\n")
    upto = lines.index("Upading the default arduino configuration...") + 1
    if rows != lines[:upto]:
        problems.append("[interrupted] final screen is not the lines written before Ctrl-C:\n"
                        "--- screen\n" + "\n".join(rows) + "\n--- expected\n" +
                        "\n".join(lines[:upto]) + "\n---")


def streams_closed(problems):
    plan = write_plan("plan-closed", "board list => closestreams sleep=3500\n" + ECHO)
    status, out, err = redirected(plan)
    if status != 0 or err:
        problems.append(f"[streams closed] redirected run: exit status {status}, standard error {err!r}")
    pane = installer_pane(plan)
    seen = []
    try:
        if pane.wait_for(lambda row: row == "Checking the connected boards...") is None:
            problems.append("[streams closed] the last command never started")
            return
        while not pane.dead():
            rows = pane.rows()
            if rows and TOOL_RUN.match(rows[-1]) and rows[-2:-1] == ["Checking the connected boards..."]:
                if not seen or seen[-1] != rows[-1]:
                    seen.append(rows[-1])
            glance()
        rows = pane.rows()
    finally:
        pane.close()
    if len(seen) < 2:
        problems.append(f"[streams closed] the elapsed time did not show and advance: {seen}")
    if rows != out.rstrip("\n").split("\n"):
        problems.append("[streams closed] final screen differs from the redirected output:\n"
                        "--- screen\n" + "\n".join(rows) + "\n--- redirected\n" + out + "---")


def main():
    global ARGS, TOP
    ARGS = parse_arguments(argparse.ArgumentParser())
    if not shutil.which("tmux"):
        print("tmux is missing (scripts/install-deps.sh installs it)")
        return 1
    problems = []
    with scratch_folder("mv-term-") as TOP:
        use_tmux_socket(os.path.join(TOP, "tmux.sock"))
        with slow_mirror(ARGS, TOP, seconds=4) as ready:
            if not ready:
                return 1
            for case in (narrowed, interrupted, streams_closed):
                case(problems)
    return verdict(problems)


if __name__ == "__main__":
    sys.exit(main())
