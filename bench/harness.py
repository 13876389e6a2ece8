#!/usr/bin/env python3
"""Runs the benchmark jobs side by side with the peer tools and prints one table per job.

Started by bench/run.sh, which builds the tools first; see bench/README.md. Each job runs every
tool once per round, for --runs rounds, so that a slow spell of a shared machine falls on all
tools alike; the order turns by one tool each round, so that no tool always pays for coming first
(a write after the previous output was deleted costs more). Only the tool itself is timed: preparing an empty
destination, removing the previous output and checking the result happen outside the clock.
The clock is this script's, around the start and the end of the tool's processes; peak resident
memory and CPU time come from GNU time (/usr/bin/time) wrapped around each process (for a
pipeline, the clock covers the whole pipeline and memory and CPU are the sums over its processes).
"""

import argparse
import hashlib
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass, field

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_corpus  # noqa: E402

TIME = "/usr/bin/time"
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
HERE = os.path.dirname(os.path.abspath(__file__))

PY_EXTRACT = "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1]) as z: z.extractall(sys.argv[2])"
PY_CAPTURE = """import subprocess, sys
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, bufsize=0)
out = bytearray()
while True:
    piece = p.stdout.read(32768)
    if not piece:
        break
    out += piece
if p.wait() != 0:
    sys.exit(f"child exited with {p.returncode}")
print(len(out))
"""


@dataclass
class Sample:
    wall: float
    cpu: float
    rss_kib: int


@dataclass
class Tool:
    name: str
    pipeline: list            # argv lists; each one's standard output feeds the next
    ours: bool = False
    env: dict = None
    missing: str = ""         # why the tool cannot run, when it cannot
    samples: list = field(default_factory=list)
    failure: str = ""


@dataclass
class Job:
    name: str
    title: str
    tools: list
    units: float              # bytes per run, for MB/s
    entries: int = 0          # entries per run, for entries/s (0: not shown)
    prepare: object = None    # callable(tool) before each run, untimed
    check: object = None      # callable(tool, stdout_text, full) -> error text or "", untimed
    cleanup: object = None    # callable(tool) after each run, untimed
    note: str = ""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def clean_env(extra=None):
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    env.update(LC_ALL="C")
    if extra:
        env.update(extra)
    return env


def run_pipeline(pipeline, env, out_path, err_path, work, timeout):
    """Runs the processes of a pipeline; each one's peak RSS and CPU time come from GNU time,
    whose own small footprint is where the child's count starts (a child forked straight from
    this Python process would start from this process's size instead)."""
    usage = [os.path.join(work, f"usage-{i}.txt") for i in range(len(pipeline))]
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        procs = []
        start = time.perf_counter()
        stdin = subprocess.DEVNULL
        for i, argv in enumerate(pipeline):
            last = i == len(pipeline) - 1
            p = subprocess.Popen([TIME, "-f", "%M %U %S", "-o", usage[i], *argv], stdin=stdin,
                                 stdout=out if last else subprocess.PIPE, stderr=err, env=env,
                                 start_new_session=True)
            if stdin is not subprocess.DEVNULL:
                stdin.close()
            stdin = p.stdout
            procs.append(p)
        codes = []
        for p in procs:
            try:
                codes.append(p.wait(max(0.0, start + timeout - time.perf_counter())))
            except subprocess.TimeoutExpired:
                for q in procs:
                    if q.poll() is None:
                        os.killpg(q.pid, signal.SIGKILL)
                for q in procs:
                    q.wait()
                raise
        wall = time.perf_counter() - start
    cpu, rss = 0.0, 0
    for path in usage:
        with open(path) as f:
            fields = f.read().split("\n")[-2].split()  # after any "Command exited..." line
        rss += int(fields[0])
        cpu += float(fields[1]) + float(fields[2])
    return Sample(wall, cpu, rss), codes


def tree_summary(root, full):
    """(files, dirs, bytes, digest or None) of everything below root."""
    files = dirs = total = 0
    entries = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirs += len(dirnames)
        for f in filenames:
            path = os.path.join(dirpath, f)
            files += 1
            total += os.path.getsize(path)
            if full:
                h = hashlib.sha256()
                with open(path, "rb") as fh:
                    while piece := fh.read(1 << 20):
                        h.update(piece)
                entries.append((os.path.relpath(path, root).replace(os.sep, "/"), h.digest()))
    return files, dirs, total, gen_corpus.tree_digest(entries) if full else None


def file_sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while piece := f.read(1 << 20):
            h.update(piece)
    return h.hexdigest()


def drop_tree(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.remove(path)
    # Write back what the last run left before the next tool's clock starts.
    os.sync()


# ---------------------------------------------------------------------------------------------
# Jobs

def ours(ctx, name):
    path = os.path.join(ctx.build, "tools", name)
    return path if os.access(path, os.X_OK) else None


def missing_text(ctx, name):
    return f"{os.path.relpath(os.path.join(ctx.build, 'tools', name), ctx.root)} not built"


def extract_jobs(ctx, group="extract", tools_for=None):
    """The three extraction jobs; `tools_for(archive, dest)` gives the tools (by default ours
    and the Linux peers)."""
    corpora = gen_corpus.ensure(ctx.corpus, ctx.scale, ["text", "stored", "small"])
    dest = os.path.join(ctx.work, "extract-out")
    titles = {
        "text": "one deflated entry of text-like data",
        "stored": "8 stored entries of incompressible data",
        "small": "small deflated files in nested folders",
    }

    def linux_tools(archive, dest):
        tool = ours(ctx, "extract")
        return [
            Tool("ours", [[tool or "extract", archive, dest]], ours=True,
                 missing="" if tool else missing_text(ctx, "extract")),
            Tool("unzip", [["unzip", "-o", "-q", archive, "-d", dest]]),
            Tool("bsdtar", [["bsdtar", "-xf", archive, "-C", dest]]),
            Tool("7z", [["7z", "x", "-y", "-bd", f"-o{dest}", archive]]),
            Tool("python", [[PYTHON, "-c", PY_EXTRACT, archive, dest]]),
        ]

    jobs = []
    for name in ("text", "stored", "small"):
        archive, meta = corpora[name]
        tools = (tools_for or linux_tools)(archive, dest)

        def prepare(tool):
            drop_tree(dest)
            os.makedirs(dest)

        def check(tool, stdout, full, meta=meta):
            files, dirs, total, digest = tree_summary(dest, full)
            want = (meta["files"], meta["dirs"], meta["bytes"])
            if (files, dirs, total) != want:
                return f"output has {files} files, {dirs} folders, {total} bytes; expected {want}"
            if full and digest != meta["digest"]:
                return "output content differs from the archive's"
            return ""

        jobs.append(Job(
            f"{group}-{name}",
            f"{titles[name]}: {meta['files']} files, {meta['dirs']} folders, "
            f"{meta['bytes'] / 1e6:.1f} MB unpacked from a {meta['archive_bytes'] / 1e6:.1f} MB archive",
            tools, meta["bytes"], entries=meta["files"] + meta["dirs"] if name == "small" else 0,
            prepare=prepare, check=check, cleanup=lambda tool: drop_tree(dest)))
    return jobs


def winpath(path):
    """A Linux path as Wine's programs see it: drive Z: is the Linux root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_extract_jobs(ctx):
    """The extraction jobs for the shipped program: tools/extract.exe of the Windows build and
    7-Zip's own Windows build, 7za.exe, both under Wine in one prefix with one wineserver."""
    if not shutil.which("wine"):
        raise RuntimeError("wine is not installed (scripts/install-windows-deps.sh)")
    exe = os.path.join(ctx.win_build, "tools", "extract.exe")
    sevenza = os.path.join(ctx.build, "peers", "node_modules", "7zip-bin", "win", "x64", "7za.exe")
    run = os.path.join(ctx.root, "scripts", "wine-run.sh")
    prefix = os.path.join(ctx.build, "wineprefix")
    script = os.path.join(ctx.root, "scripts", "wine-prefix.sh")
    subprocess.run([script, "start", prefix], check=True, stdout=subprocess.DEVNULL)
    ctx.stoppers.append(lambda: subprocess.run([script, "stop", prefix], stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
    env = clean_env({"WINEPREFIX": prefix})

    def tools_for(archive, dest):
        return [
            Tool("ours.exe", [[run, exe, winpath(archive), winpath(dest)]], ours=True, env=env,
                 missing="" if os.path.isfile(exe) else f"{os.path.relpath(exe, ctx.root)} not built"),
            Tool("7za.exe", [[run, sevenza, "x", "-y", "-bd", "-o" + winpath(dest), winpath(archive)]],
                 env=env, missing="" if os.path.isfile(sevenza)
                 else f"{os.path.relpath(sevenza, ctx.root)} missing (scripts/install-bench-deps.sh)"),
        ]

    return extract_jobs(ctx, "wine-extract", tools_for)


class Nginx:
    """nginx in the foreground on two free loopback ports, with a test CA made by openssl."""

    def __init__(self, ctx, root):
        self.dir = os.path.join(ctx.work, "nginx")
        drop_tree(self.dir)
        os.makedirs(self.dir)
        self.ca = os.path.join(self.dir, "ca.pem")
        self._make_tls()
        self.port_h1, self.port_h2 = free_port(), free_port()
        with open(os.path.join(HERE, "nginx.conf.in")) as f:
            conf = f.read()
        for k, v in {"@DIR@": self.dir, "@ROOT@": root, "@PORT_H1@": str(self.port_h1),
                     "@PORT_H2@": str(self.port_h2)}.items():
            conf = conf.replace(k, v)
        path = os.path.join(self.dir, "nginx.conf")
        with open(path, "w") as f:
            f.write(conf)
        self.log = open(os.path.join(self.dir, "stderr.log"), "wb")
        self.proc = subprocess.Popen(["nginx", "-p", self.dir, "-c", path],
                                     stdout=self.log, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        self._wait_ready()

    def _make_tls(self):
        def run(*args):
            subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=self.dir)

        run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "ca.key", "-out", "ca.pem", "-days", "30", "-subj", "/CN=bench test CA")
        run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
        with open(os.path.join(self.dir, "server.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                    "extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
        run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "30", "-extfile", "server.ext")

    def _wait_ready(self):
        deadline = time.monotonic() + 15
        for port in (self.port_h1, self.port_h2):
            while True:
                if self.proc.poll() is not None:
                    self.log.flush()
                    with open(self.log.name) as f:
                        raise RuntimeError(f"nginx exited: {f.read().strip()}")
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    if time.monotonic() > deadline:
                        raise RuntimeError(f"nginx did not listen on port {port}")
                    # the master has not bound its sockets yet; ask again shortly
                    time.sleep(0.02)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGQUIT)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.log.close()


def download_jobs(ctx):
    corpora = gen_corpus.ensure(ctx.corpus, ctx.scale, ["blob"])
    blob, meta = corpora["blob"]
    warm([blob])
    server = Nginx(ctx, os.path.dirname(blob))
    ctx.stoppers.append(server.stop)
    out = os.path.join(ctx.work, "download.bin")
    tool = ours(ctx, "download")
    digest = meta["sha256"]
    jobs = []
    for proto, port, flag in (("HTTP/1.1", server.port_h1, "--http1.1"),
                              ("HTTP/2", server.port_h2, "--http2")):
        url = f"https://127.0.0.1:{port}/{os.path.basename(blob)}"
        curl = ["curl", "-sS", "--fail", "--cacert", server.ca, flag]
        got = subprocess.run(curl + ["-o", "/dev/null", "-w", "%{http_version}", url],
                             capture_output=True, text=True, env=clean_env())
        if got.returncode != 0:
            raise RuntimeError(f"curl cannot fetch {url}: {got.stderr.strip()}")
        ours_env = clean_env({"SSL_CERT_FILE": server.ca})
        tools = [
            Tool("ours+sha256", [[tool or "download", url, out, digest]], ours=True, env=ours_env,
                 missing="" if tool else missing_text(ctx, "download")),
            Tool("ours", [[tool or "download", url, out]], ours=True, env=ours_env,
                 missing="" if tool else missing_text(ctx, "download")),
            Tool("curl -o", [curl + ["-o", out, url]]),
            Tool("curl|openssl sha256", [curl + [url], ["openssl", "dgst", "-sha256"]]),
        ]

        def check(tool, stdout, full):
            if tool.name.startswith("curl|"):
                return "" if digest in stdout else f"digest printed was {stdout.strip()!r}"
            size = os.path.getsize(out) if os.path.exists(out) else -1
            if size != meta["bytes"]:
                return f"file has {size} bytes, expected {meta['bytes']}"
            if full and file_sha256(out) != digest:
                return "file content differs from the served file"
            return ""

        jobs.append(Job(
            f"download-{'h1' if port == server.port_h1 else 'h2'}",
            f"{meta['bytes'] / 1e6:.1f} MB over HTTPS from nginx on 127.0.0.1, {proto} "
            f"(curl negotiated HTTP/{got.stdout.strip()})",
            tools, meta["bytes"], prepare=lambda tool: drop_tree(out), check=check,
            cleanup=lambda tool: drop_tree(out)))
    return jobs


def capture_child(ctx, size):
    stand_in = os.path.join(ctx.build, "tests", "support", "stand_in_tool")
    if ctx.capture_child == "stand-in":
        if not os.access(stand_in, os.X_OK):
            raise RuntimeError(f"{stand_in} not built")
        plan = os.path.join(ctx.work, "capture.plan")
        with open(plan, "w") as f:
            f.write(f"* => outbytes={size}\n")
        return [stand_in, "bench"], {"STANDIN_PLAN": plan}, f"the stand-in tool with outbytes={size}"
    if ctx.capture_child == "head":
        return ["/usr/bin/head", "-c", str(size), "/dev/zero"], {}, f"head -c {size} /dev/zero"
    return (["/usr/bin/dd", "if=/dev/zero", "bs=1M", f"count={size}", "iflag=count_bytes",
             "status=none"], {}, f"dd if=/dev/zero bs=1M count={size} iflag=count_bytes")


def capture_jobs(ctx):
    size = round(gen_corpus.GIB * ctx.scale)
    child, extra, text = capture_child(ctx, size)
    tool = ours(ctx, "capture")
    env = clean_env(extra)
    tools = [
        Tool("ours", [[tool or "capture", *child]], ours=True, env=env,
             missing="" if tool else missing_text(ctx, "capture")),
        Tool("python", [[PYTHON, "-c", PY_CAPTURE, *child]], env=env),
    ]

    def check(tool, stdout, full):
        numbers = [int(w) for w in stdout.split() if w.isdigit()]
        if size not in numbers:
            return f"printed {stdout.strip()[:80]!r}, expected the count {size}"
        return ""

    return [Job("capture", f"{size / 1e6:.1f} MB of a child's standard output collected in memory; "
                f"child: {text}", tools, size, check=check,
                note=f"memory vs output size: peak RSS / {size / 2**20:.1f} MiB")]


JOBS = {"extract": extract_jobs, "download": download_jobs, "capture": capture_jobs,
        "wine-extract": wine_extract_jobs}


# ---------------------------------------------------------------------------------------------
# Running and reporting

def warm(paths):
    for p in paths:
        if os.path.isfile(p):
            with open(p, "rb") as f:
                while f.read(8 << 20):
                    pass


def settle_memory(ctx, size):
    """Writes and deletes a scratch file of `size` bytes, so that the next tool starts with as
    much freshly used memory as it will fill.

    In a virtual machine, memory that the guest freed is handed back to the host within seconds,
    and the first write into it then costs up to five times as much (measured here: 1 GiB of
    stored entries extracted in 0.3 s right after such a write, 1.3-1.7 s after six idle seconds).
    Without this step a tool's time depends on how long ago the previous output was deleted."""
    path = os.path.join(ctx.work, "settle.tmp")
    piece = bytes(8 << 20)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        written = 0
        while written < size:
            written += os.write(fd, piece)
    finally:
        os.close(fd)
        os.remove(path)


def run_job(ctx, job):
    out_path = os.path.join(ctx.work, "stdout.txt")
    err_path = os.path.join(ctx.work, "stderr.txt")
    warm([a for t in job.tools for argv in t.pipeline for a in argv[1:] if a.endswith(".zip")] +
         [a[2:].replace("\\", "/") for t in job.tools for argv in t.pipeline for a in argv[1:]
          if a.startswith("Z:") and a.endswith(".zip")])
    runnable = [t for t in job.tools if not t.missing and shutil.which(t.pipeline[0][0])]
    for t in job.tools:
        if not t.missing and t not in runnable:
            t.missing = f"{t.pipeline[0][0]} not installed"
    for round_ in range(ctx.runs):
        turn = round_ % max(len(runnable), 1)
        for t in runnable[turn:] + runnable[:turn]:
            if t.failure:
                continue
            if job.prepare:
                job.prepare(t)
            settle_memory(ctx, job.units)
            try:
                sample, codes = run_pipeline(t.pipeline, t.env or clean_env(), out_path, err_path,
                                             ctx.work, ctx.timeout)
            except subprocess.TimeoutExpired:
                t.failure = f"stopped after {ctx.timeout:.0f} s"
                if job.cleanup:
                    job.cleanup(t)
                continue
            with open(out_path, errors="replace") as f:
                stdout = f.read(4096)
            if any(codes):
                with open(err_path, errors="replace") as f:
                    err = f.read().strip().splitlines()
                t.failure = f"exit {codes}: {err[-1] if err else stdout.strip()[:200]}"
            elif job.check:
                full = ctx.verify == "all" or (ctx.verify == "first" and round_ == 0)
                problem = job.check(t, stdout, full)
                if problem:
                    t.failure = f"wrong result: {problem}"
            if not t.failure:
                t.samples.append(sample)
            if job.cleanup:
                job.cleanup(t)
            if ctx.verbose:
                print(f"  round {round_ + 1} {t.name}: {sample.wall:.3f} s {sample.rss_kib} KiB"
                      f"{' FAILED ' + t.failure if t.failure else ''}", flush=True)


def summary(job):
    return {"job": job.name, "title": job.title, "bytes": job.units, "entries": job.entries,
            "tools": [{"name": t.name, "ours": t.ours, "missing": t.missing, "failure": t.failure,
                       "wall_s": [s.wall for s in t.samples], "cpu_s": [s.cpu for s in t.samples],
                       "rss_kib": [s.rss_kib for s in t.samples]} for t in job.tools]}


def fmt_rss(kib):
    return f"{kib / 1024:.1f} MiB"


def report(ctx, job):
    ours_tools = [t for t in job.tools if t.ours and t.samples]
    header = ["tool", "median s", "min-max s", "MB/s"]
    if job.entries:
        header.append("entries/s")
    header += ["cpu s", "peak RSS"]
    header += [f"{o.name} speed vs" for o in ours_tools]
    rows = []
    medians = {t.name: statistics.median(s.wall for s in t.samples) for t in job.tools if t.samples}
    for t in job.tools:
        if not t.samples:
            rows.append([t.name, t.missing or t.failure or "no result"])
            continue
        walls = [s.wall for s in t.samples]
        med = medians[t.name]
        row = [t.name, f"{med:.3f}", f"{min(walls):.3f}-{max(walls):.3f}",
               f"{job.units / med / 1e6:.0f}"]
        if job.entries:
            row.append(f"{job.entries / med:,.0f}")
        row += [f"{statistics.median(s.cpu for s in t.samples):.2f}",
                fmt_rss(max(s.rss_kib for s in t.samples))]
        for o in ours_tools:
            row.append("" if t.ours else f"{medians[t.name] / medians[o.name]:.2f}x")
        if t.failure:
            row.append(f"(then failed: {t.failure})")
        rows.append(row)

    print(f"\n== {job.name}: {job.title}")
    print(f"   scale {ctx.scale:g}, {ctx.runs} alternating rounds, medians; "
          f"'speed vs' = the peer's median time / ours (above 1: ours is faster)")
    if job.note:
        print(f"   {job.note}")
    full = [r for r in rows if len(r) > 2]
    widths = [max(len(r[i]) for r in [header] + full if i < len(r)) for i in range(len(header))]
    print("   " + "  ".join(h.ljust(w) if i == 0 else h.rjust(w)
                            for i, (h, w) in enumerate(zip(header, widths))))
    for r in rows:
        if len(r) == 2:
            print(f"   {r[0].ljust(widths[0])}  n/a: {r[1]}")
            continue
        cells = [c.ljust(widths[i]) if i == 0 else c.rjust(widths[i]) if i < len(widths) else c
                 for i, c in enumerate(r)]
        print("   " + "  ".join(cells).rstrip())
    if job.name == "capture":
        for t in job.tools:
            if t.samples:
                ratio = max(s.rss_kib for s in t.samples) * 1024 / job.units
                print(f"   {t.name}: peak RSS = {ratio:.3f} x the output's size")
    sys.stdout.flush()


def serve(ctx):
    blob, meta = gen_corpus.ensure(ctx.corpus, ctx.scale, ["blob"])["blob"]
    server = Nginx(ctx, os.path.dirname(blob))
    name = os.path.basename(blob)
    print(f"serving {meta['bytes']} bytes, SHA-256 {meta['sha256']}\n"
          f"  HTTP/1.1: https://127.0.0.1:{server.port_h1}/{name}\n"
          f"  HTTP/2:   https://127.0.0.1:{server.port_h2}/{name}\n"
          f"  CA:       {server.ca} (SSL_CERT_FILE for ours, --cacert for curl)\n"
          f"Ctrl-C stops it.", flush=True)
    try:
        server.proc.wait()
    except KeyboardInterrupt:
        pass
    finally:
        server.stop()


class Context:
    pass


def main():
    ap = argparse.ArgumentParser(description="benchmark jobs side by side with peer tools")
    ap.add_argument("--root", default=os.path.dirname(HERE))
    ap.add_argument("--build", required=True)
    ap.add_argument("--win-build", help="the Windows build whose tools/extract.exe the wine-extract "
                                        "jobs run (default: build-win in the root)")
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--verify", choices=("first", "all", "none"), default="first",
                    help="full content check of each tool's result: in the first round (default), "
                         "every round, or never (counts and sizes are always checked)")
    ap.add_argument("--timeout", type=float,
                    help="seconds one run may take before it is stopped and counted as failed "
                         "(default 30 + 150 x scale)")
    ap.add_argument("--capture-child", choices=("dd", "head", "stand-in"), default="dd")
    ap.add_argument("--json", metavar="FILE", help="also write every sample to FILE as JSON")
    ap.add_argument("--serve", action="store_true",
                    help="only start the download job's nginx, print its addresses, and wait")
    ap.add_argument("-v", "--verbose", action="store_true")
    ap.add_argument("jobs", nargs="*", metavar="JOB",
                    help="extract, download, capture, wine-extract, or one job such as extract-small; "
                         "all by default")
    args = ap.parse_args()
    if args.runs < 1 or args.scale <= 0:
        ap.error("--runs must be at least 1 and --scale above 0")

    # Ending by a signal still stops nginx (the finally blocks below).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(1))
    ctx = Context()
    ctx.root, ctx.build, ctx.scale, ctx.runs = args.root, os.path.abspath(args.build), args.scale, args.runs
    ctx.verify, ctx.capture_child, ctx.verbose = args.verify, args.capture_child, args.verbose
    ctx.win_build = os.path.abspath(args.win_build or os.path.join(ctx.root, "build-win"))
    ctx.timeout = args.timeout or 30 + 150 * args.scale
    ctx.corpus = os.path.join(ctx.build, "corpus", f"scale-{args.scale:g}")
    ctx.work = os.path.join(ctx.build, "bench-work")
    ctx.stoppers = []
    os.makedirs(ctx.work, exist_ok=True)

    if args.serve:
        serve(ctx)
        return
    # The Windows build's job runs when named: it needs that build and Wine.
    wanted = args.jobs or [g for g in JOBS if g != "wine-extract"]
    for w in wanted:
        if not any(w == g or w.startswith(g + "-") for g in JOBS):
            ap.error(f"unknown job {w!r}: use {', '.join(JOBS)} or a job such as extract-small")
    rev = subprocess.run(["git", "-C", ctx.root, "describe", "--always", "--dirty"],
                         capture_output=True, text=True).stdout.strip() or "unknown"
    print(f"bench: tree {rev}, scale {args.scale:g}, {args.runs} rounds, {os.cpu_count()} CPUs, "
          f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())} at start", flush=True)
    results = []
    try:
        for group, make in JOBS.items():
            if not any(w == group or w.startswith(group + "-") for w in wanted):
                continue
            try:
                jobs = make(ctx)
            except (RuntimeError, OSError, subprocess.CalledProcessError) as e:
                print(f"\n== {group}: cannot set up: {e}", flush=True)
                continue
            for job in jobs:
                if group in wanted or job.name in wanted:
                    run_job(ctx, job)
                    report(ctx, job)
                    results.append(summary(job))
    finally:
        for stop in ctx.stoppers:
            stop()
        if args.json and results:
            with open(args.json, "w") as f:
                json.dump({"tree": rev, "scale": args.scale, "runs": args.runs, "jobs": results},
                          f, indent=1)
    print(f"\nload average {' '.join(f'{x:.2f}' for x in os.getloadavg())} at the end")


if __name__ == "__main__":
    main()
