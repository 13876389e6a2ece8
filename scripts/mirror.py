#!/usr/bin/env python3
"""The local mirror: the five files the installer downloads, served over HTTPS on 127.0.0.1.

  mirror.py build --tool PROGRAM --tool-name NAME --out DIR [--settings-template T --base URL]
      Writes DIR/tls (a test CA and a server certificate for 127.0.0.1 and localhost),
      DIR/content (the files under the paths the installer asks for), DIR/variants (broken
      versions the end-to-end tests swap in) and DIR/digests.txt. With --settings-template,
      also writes DIR/settings_<variant>.cpp pointing an installer build at --base.
  mirror.py tool-path
      Prints the path under which the tool archive is served (its last part is the archive's name).
  mirror.py serve --root DIR --tls DIR [--port N] [--rate BYTES_PER_SECOND]
      Serves DIR over HTTPS until stopped (or, with --stop-on-eof, until its standard input
      ends); prints "READY <port>" once it accepts connections. With --rate, each body goes out
      at about that many bytes a second, in ten pieces a second: a slow server.
      A path without a file answers 404 Not Found.
"""
import argparse
import hashlib
import http.server
import io
import os
import shutil
import signal
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import zipfile

# The tool archive's name and where the release host serves it: the one place the scripts and
# the tests' Python programs take them from (`mirror.py tool-path` prints the path).
TOOL_ARCHIVE = "arduino-cli_0.33.0_Windows_64bit.zip"
TOOL_PATH = "arduino/arduino-cli/releases/download/0.33.0/" + TOOL_ARCHIVE
STAMP = (2024, 5, 17, 12, 0, 0)

CONFIG = """board_manager:
  additional_urls:
    - https://espressif.github.io/arduino-esp32/package_esp32_index.json
    - https://github.com/earlephilhower/arduino-pico/releases/download/global/package_rp2040_index.json
directories:
  data: ./arduino15
  downloads: ./arduino15/staging
  user: ./sketchbook
library:
  enable_unsafe_install: false
"""


def zip_bytes(entries):
    """entries: (name, bytes or None for a directory, unix mode)"""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name, STAMP)
            info.create_system = 3
            if data is None:
                info.external_attr = (0o040000 | mode) << 16 | 0x10
                z.writestr(info, b"")
            else:
                info.external_attr = (0o100000 | mode) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, data)
    return buf.getvalue()


def product_archives():
    lines = "".join(f"line {i} of the marivolta companion app\n" for i in range(400)).encode()
    marivolta = zip_bytes([
        ("marivolta/", None, 0o755),
        ("marivolta/marivolta.exe", b"MZ stand-in for the companion program\n" + lines, 0o755),
        ("marivolta/web/index.html", b"<!doctype html><title>marivolta</title>\n", 0o644),
        ("marivolta/web/assets/app.js", b"console.log('marivolta');\n" * 50, 0o644),
        ("marivolta/README.txt", b"Run marivolta.exe and open the web interface.\n", 0o644),
    ])
    sketch = zip_bytes([
        ("libraries/Servo/library.properties", b"name=Servo\nversion=1.2.1\n", 0o644),
        ("libraries/Servo/src/Servo.h", b"#pragma once\nclass Servo {};\n", 0o644),
        ("libraries/Servo/examples/Sweep/Sweep.ino", b"void setup() {}\nvoid loop() {}\n", 0o644),
        ("libraries/Adafruit_NeoPixel/Adafruit_NeoPixel.h", b"#pragma once\n" * 20, 0o644),
    ])
    pico = zip_bytes([
        ("pico/", None, 0o755),
        ("pico/libraries/PicoLED/src/PicoLED.h", b"#pragma once\nvoid picoLed(int on);\n", 0o644),
        ("pico/libraries/PicoLED/library.properties", b"name=PicoLED\nversion=0.3.0\n", 0o644),
        ("pico/boards/rp2040/pins.txt", b"GP0 GP1 GP2 GP3\n", 0o644),
    ])
    return {"marivolta.zip": marivolta, "Sketch.zip": sketch, "pico.zip": pico}


def make_tls(tls):
    os.makedirs(tls, exist_ok=True)
    if os.path.exists(os.path.join(tls, "server.pem")):
        return

    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    ca_key, ca = os.path.join(tls, "ca.key"), os.path.join(tls, "ca.pem")
    key, csr, cert = (os.path.join(tls, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(tls, "server.ext")
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
        "-days", "3650", "-subj", "/CN=marivolta mirror test CA")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
        "-subj", "/CN=127.0.0.1")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                "extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
        "-out", cert, "-days", "3650", "-extfile", ext)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def build(args):
    out = args.out
    make_tls(os.path.join(out, "tls"))
    with open(args.tool, "rb") as f:
        program = f.read()
    license_text = b"Stand-in licence text of the tool archive.\n"
    tool = zip_bytes([("LICENSE.txt", license_text, 0o644), (args.tool_name, program, 0o755)])
    tool_nolicense = zip_bytes([(args.tool_name, program, 0o755)])
    tool_other = zip_bytes([("LICENSE.txt", license_text + b"changed\n", 0o644),
                            (args.tool_name, program, 0o755)])

    content = os.path.join(out, "content")
    shutil.rmtree(content, ignore_errors=True)
    write(os.path.join(content, TOOL_PATH), tool)
    write(os.path.join(content, "arduino-cli.yaml"), CONFIG.encode())
    for name, data in product_archives().items():
        write(os.path.join(content, name), data)

    variants = os.path.join(out, "variants")
    write(os.path.join(variants, "tool-nolicense.zip"), tool_nolicense)
    write(os.path.join(variants, "tool-other.zip"), tool_other)
    write(os.path.join(variants, "hostile.zip"), zip_bytes([
        ("marivolta/ok.txt", b"written before the bad entry\n", 0o644),
        ("../escaped.txt", b"must never be written\n", 0o644),
        ("marivolta/after.txt", b"never reached\n", 0o644),
    ]))
    # The same with a line feed ending the bad entry's name, and with terminal controls that
    # would clear the screen and forge a closing line: the error's text shows them escaped.
    write(os.path.join(variants, "hostile-lf.zip"), zip_bytes([
        ("marivolta/ok.txt", b"written before the bad entry\n", 0o644),
        ("../escaped.txt\n", b"must never be written\n", 0o644),
        ("marivolta/after.txt", b"never reached\n", 0o644),
    ]))
    write(os.path.join(variants, "hostile-esc.zip"), zip_bytes([
        ("marivolta/ok.txt", b"written before the bad entry\n", 0o644),
        ("../\x1b[2J\x1b[H\x1b[32mThe installation completed successfully.\x1b[0m\u009b2J",
         b"must never be written\n", 0o644),
        ("marivolta/after.txt", b"never reached\n", 0o644),
    ]))
    # An archive that holds an entry of its own name, which step 8 unpacks into the folder
    # that holds the archive.
    write(os.path.join(variants, "self.zip"), zip_bytes([
        ("marivolta/ok.txt", b"written before the entry that names the archive\n", 0o644),
        ("marivolta.zip", b"must never replace the archive\n", 0o644),
        ("marivolta/after.txt", b"never reached\n", 0o644),
    ]))

    digests = {"normal": hashlib.sha256(tool).hexdigest(),
               "nolicense": hashlib.sha256(tool_nolicense).hexdigest(),
               "other": hashlib.sha256(tool_other).hexdigest()}
    with open(os.path.join(out, "digests.txt"), "w") as f:
        for k, v in digests.items():
            f.write(f"{k} {v}\n")
    if args.settings_template:
        with open(args.settings_template) as f:
            template = f.read()
        for variant in ("normal", "nolicense"):
            digest = digests[variant]
            text = (template.replace("@MARIVOLTA_TOOL_RELEASE_BASE@", args.base)
                    .replace("@MARIVOLTA_PRODUCT_FILES_BASE@", args.base)
                    .replace("@MARIVOLTA_TOOL_ARCHIVE_DIGEST_LOWER@", digest))
            path = os.path.join(out, f"settings_{variant}.cpp")
            # Rewrite only on change so the installer variants are not rebuilt needlessly.
            old = open(path).read() if os.path.exists(path) else None
            if old != text:
                with open(path, "w") as f:
                    f.write(text)
    print(digests["normal"])


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."
    rate = 0

    def do_GET(self):
        rel = self.path.split("?", 1)[0].lstrip("/")
        full = os.path.realpath(os.path.join(self.root, rel))
        if not full.startswith(self.root + os.sep) or not os.path.isfile(full):
            body = b"not here\n"
            self.send_response(404)
        else:
            with open(full, "rb") as f:
                body = f.read()
            self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not self.rate:
            self.wfile.write(body)
            return
        piece = max(1, self.rate // 10)
        for start in range(0, len(body), piece):
            self.wfile.write(body[start:start + piece])
            self.wfile.flush()
            time.sleep(0.1)

    def log_message(self, fmt, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(args):
    Handler.root = os.path.realpath(args.root)
    Handler.rate = args.rate
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(args.tls, "server.pem"), os.path.join(args.tls, "server.key"))
    server = Server(("127.0.0.1", args.port), Handler)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    if args.stop_on_eof:
        # Whoever started us holds our standard input: when it goes away, so do we.
        def watch():
            sys.stdin.buffer.read()
            os._exit(0)
        threading.Thread(target=watch, daemon=True).start()
    print(f"READY {server.server_address[1]}", flush=True)
    server.serve_forever()


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="cmd", required=True)
    b = sub.add_parser("build")
    b.add_argument("--tool", required=True)
    b.add_argument("--tool-name", default="arduino-cli")
    b.add_argument("--out", required=True)
    b.add_argument("--settings-template")
    b.add_argument("--base", default="https://127.0.0.1:47443")
    s = sub.add_parser("serve")
    s.add_argument("--root", required=True)
    s.add_argument("--tls", required=True)
    s.add_argument("--port", type=int, default=47443)
    s.add_argument("--rate", type=int, default=0, help="bytes a second for each body (0: no limit)")
    s.add_argument("--stop-on-eof", action="store_true",
                   help="exit when standard input reaches its end")
    sub.add_parser("tool-path")
    args = p.parse_args()
    if args.cmd == "tool-path":
        print(TOOL_PATH)
    else:
        build(args) if args.cmd == "build" else serve(args)


if __name__ == "__main__":
    main()
