"""What the terminal scripts beside it (live_activity.py, terminal_changes.py) share: their
common arguments, the local mirror served slowly, and the verdict they print."""
import contextlib
import os
import shutil
import subprocess
import sys

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
sys.path.insert(0, SCRIPTS)
from mirror import TOOL_PATH  # noqa: E402  (the scripts' one copy of the tool archive's name)


def parse_arguments(parser):
    """Adds --installer PROGRAM, --mirror DIR and --port N to `parser`, parses the command line
    and returns its arguments, PROGRAM and DIR made absolute."""
    parser.add_argument("--installer", required=True)
    parser.add_argument("--mirror", required=True)
    parser.add_argument("--port", required=True)
    args = parser.parse_args()
    args.installer = os.path.abspath(args.installer)
    args.mirror = os.path.abspath(args.mirror)
    return args


@contextlib.contextmanager
def slow_mirror(args, top, seconds):
    """Copies the content of the mirror `args.mirror` (as built by scripts/mirror.py build) to
    TOP/content and serves it on `args.port` at a body rate under which the tool archive takes
    about `seconds`; the other files are a piece each. Yields whether the mirror is ready (when
    not, says so), and stops it on leaving."""
    content = os.path.join(top, "content")
    shutil.copytree(os.path.join(args.mirror, "content"), content)
    rate = os.path.getsize(os.path.join(content, TOOL_PATH)) // seconds + 1
    mirror = subprocess.Popen(
        [sys.executable, os.path.join(SCRIPTS, "mirror.py"),
         "serve", "--root", content, "--tls", os.path.join(args.mirror, "tls"),
         "--port", args.port, "--rate", str(rate), "--stop-on-eof"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        ready = mirror.stdout.readline().decode().strip() == f"READY {args.port}"
        if not ready:
            print(f"the mirror did not start (port {args.port} taken?)")
        yield ready
    finally:
        mirror.stdin.close()
        mirror.wait()


def verdict(problems):
    """Prints "PASS" or the problems, one a line; returns the exit status, 1 on a problem."""
    if problems:
        print("\n".join(problems))
        return 1
    print("PASS")
    return 0
