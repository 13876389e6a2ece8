"""What the terminal scripts beside it (interrupt_tool_run.py, live_activity.py,
terminal_changes.py, terminal_parents.py) share: their common arguments, the local mirror served
slowly, the pseudo-terminal or tmux pane they watch, and the verdict they print."""
import contextlib
import fcntl
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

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
def scratch_folder(prefix, plan=None):
    """A new temporary folder named from `prefix`, holding `plan` (the stand-in tool's plan, when
    given) as its file "plan"; yields its path and removes it, with all it holds, on leaving."""
    top = tempfile.mkdtemp(prefix=prefix)
    try:
        if plan is not None:
            with open(os.path.join(top, "plan"), "w") as f:
                f.write(plan)
        yield top
    finally:
        shutil.rmtree(top, ignore_errors=True)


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


def start_on_terminal(command, work, env, columns=None):
    """Starts `command` (a list of words) in folder `work` with environment `env`, in a session
    of its own, with a new pseudo-terminal as all three streams; with `columns`, the terminal
    tells it has 50 rows of that many columns. Returns the child and the terminal's master side,
    for the caller to close."""
    master, slave = os.openpty()
    if columns:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, columns, 0, 0))
    child = subprocess.Popen(command, cwd=work, env=env, stdin=slave, stdout=slave, stderr=slave,
                             start_new_session=True)
    os.close(slave)
    return child, master


def terminal_output(master, deadline):
    """Yields what arrives on the terminal's master side, a read at a time, until every holder
    of the terminal has closed it or `deadline` (time.monotonic()) has passed."""
    while True:
        if not select.select([master], [], [], max(0.0, deadline - time.monotonic()))[0]:
            return
        try:
            data = os.read(master, 65536)
        except OSError:  # EIO: every holder of the terminal has closed it
            return
        if not data:
            return
        yield data


def wait_or_kill(child, deadline):
    """The exit status of `child`, started in a session of its own; when it has not ended by
    `deadline` (time.monotonic()), its whole process group is killed and the result is None, a
    problem for the caller to report."""
    try:
        return child.wait(timeout=max(0.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(child.pid, signal.SIGKILL)
        child.wait()
        return None


SOCKET = None


def use_tmux_socket(path):
    """The tmux server of the script's own listens on `path` (under its scratch folder), so that
    no tmux of the user's is touched."""
    global SOCKET
    SOCKET = path


def tmux(*words, check=True):
    r = subprocess.run(["tmux", "-S", SOCKET, *words], capture_output=True, text=True)
    if check and r.returncode != 0:
        raise RuntimeError(f"tmux {' '.join(words)}: {r.stderr.strip()}")
    return r.stdout


def glance():
    """The interval between two looks at the pane: tmux tells of no change, so the pane is
    sampled, a few times for each draw of the live line."""
    select.select([], [], [], 0.05)


class Pane:
    """`command` (a shell command line) in a detached tmux session of its own, 80 columns wide, in
    folder `work`, with `env` added to its environment; the pane is kept after it ends."""

    def __init__(self, work, env, command):
        words = ["new-session", "-d", "-s", "mv", "-x", "80", "-y", "50", "-c", work]
        for name, value in env.items():
            words += ["-e", f"{name}={value}"]
        tmux(*words, command, ";", "set-option", "-g", "remain-on-exit", "on",
             ";", "set-option", "-g", "status", "off")

    def rows(self):
        """The pane's rows from the start of its history, wrapped rows joined, trailing blank
        rows and tmux's own "Pane is dead" note left out."""
        text = tmux("capture-pane", "-p", "-J", "-t", "mv", "-S", "-")
        rows = [r.rstrip() for r in text.split("\n")]
        rows = [r for r in rows if not r.startswith("Pane is dead")]
        while rows and not rows[-1]:
            rows.pop()
        return rows

    def wait_for(self, wanted):
        """Watches the pane until one of its rows matches `wanted` (the live line is drawn from
        the installer's own waits; its progress is the readiness here); the matching row, or
        None once the installer has ended."""
        while True:
            for row in self.rows():
                if wanted(row):
                    return row
            if self.dead():
                return None
            glance()

    def pid(self):
        return int(tmux("display-message", "-p", "-t", "mv", "#{pane_pid}").strip())

    def dead(self):
        return tmux("display-message", "-p", "-t", "mv", "#{pane_dead}").strip() == "1"

    def wait_until_dead(self):
        while not self.dead():
            glance()

    def close(self):
        tmux("kill-server", check=False)
        # The server may take a moment to go; the next pane starts a server of its own at once.
        with contextlib.suppress(FileNotFoundError):
            os.unlink(SOCKET)


def verdict(problems):
    """Prints "PASS" or the problems, one a line; returns the exit status, 1 on a problem."""
    if problems:
        print("\n".join(problems))
        return 1
    print("PASS")
    return 0
