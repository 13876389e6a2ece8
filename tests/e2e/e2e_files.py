#!/usr/bin/env python3
"""Files for the end-to-end runs under Wine (scripts/wine-e2e.sh).

  e2e_files.py archives DIR
      Writes the archives of the extraction cases into DIR, and the name of long.zip's entry to
      standard output:
        long.zip          one file below six nested folders (an entry name of 338 characters)
        readonly-unix.zip a writable file, a file with Unix mode 0444, one more writable file
        readonly-dos.zip  the same, the middle file with the MS-DOS read-only attribute
        root.zip          two files at the top level
        huffman.zip       one deflated entry whose Huffman code is incomplete (zlib refuses it)
        devices.zip       files whose names the system reads as devices or trims unless told
                          not to (CON, NUL, aux.h, COM1.txt, a., "b ", d./y), each holding a
                          line that clears the screen and claims the installation is complete
  e2e_files.py check ARCHIVE DIR [--exact]
      Every file entry of ARCHIVE is a file below DIR with the entry's bytes; with --exact, DIR
      holds nothing else but the folders of those files. Prints what differs and exits 1
      otherwise.
  e2e_files.py absent ARCHIVE OUTPUT
      No file entry's content shows in OUTPUT, a terminal's output: neither its bytes nor its
      text without the escape sequences. Prints the entries found and exits 1 otherwise.
  e2e_files.py fill TEMPLATE NAME=VALUE...
      Writes TEMPLATE to standard output with each @NAME@ replaced by its VALUE, byte for byte.
"""
import os
import re
import struct
import sys
import zipfile
import zlib

STAMP = (2024, 5, 17, 12, 0, 0)
LONG_DIRS = ["d%02d-" % i + "x" * 50 for i in range(6)]
LONG_NAME = "/".join(LONG_DIRS) + "/deep.txt"
DEVICE_NAMES = ["CON", "NUL", "aux.h", "COM1.txt", "a.", "b ", "d./y"]
ESCAPES = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|[@-_])")


def entry(name, data, system, attrs):
    info = zipfile.ZipInfo(name, STAMP)
    info.create_system = system
    info.external_attr = attrs
    info.compress_type = zipfile.ZIP_DEFLATED
    return info, data


def unix(name, data, mode):
    return entry(name, data, 3, (0o100000 | mode) << 16)


def write_zip(path, entries):
    with zipfile.ZipFile(path, "w") as z:
        for info, data in entries:
            z.writestr(info, data)


# A dynamic block whose literal/length code has two codes of two bits ("a" and the end of the
# block), a quarter of the code space left unused; sound otherwise. A lenient decoder gives "a".
INCOMPLETE_HUFFMAN = bytes.fromhex("05c0010900000080a0adfd3f9108")


def raw_deflate_zip(path, name, raw, content):
    """A one-entry archive whose deflate data is `raw` as given, recorded as holding `content`."""
    n = name.encode()
    crc = zlib.crc32(content)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(raw),
                        len(content), len(n), 0) + n
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 20, 0, 8, 0, 0x21, crc,
                          len(raw), len(content), len(n), 0, 0, 0, 0, 0o100644 << 16, 0) + n
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central),
                      len(local) + len(raw), 0)
    with open(path, "wb") as f:
        f.write(local + raw + central + end)


def archives(out):
    os.makedirs(out, exist_ok=True)
    write_zip(os.path.join(out, "long.zip"),
              [unix(LONG_NAME, b"at the end of a long path\n" * 40, 0o644)])
    for kind, readonly in (("unix", unix("ro.txt", b"read-only\n", 0o444)),
                           ("dos", entry("ro.txt", b"read-only\n", 0, 0x01))):
        write_zip(os.path.join(out, "readonly-%s.zip" % kind),
                  [unix("before.txt", b"before\n", 0o644), readonly,
                   unix("after.txt", b"after\n", 0o644)])
    write_zip(os.path.join(out, "devices.zip"),
              [unix(name, b"\x1b[2J\x1b[Hinstallation complete (%s)\n" % name.encode(), 0o644)
               for name in DEVICE_NAMES])
    raw_deflate_zip(os.path.join(out, "huffman.zip"), "a.txt", INCOMPLETE_HUFFMAN, b"a")
    write_zip(os.path.join(out, "root.zip"),
              [unix("mv-e2e-root-first.txt", b"first\n", 0o644),
               unix("mv-e2e-root-second.txt", b"second\n", 0o644)])


def check(archive, top, exact=False):
    bad = []
    expected = set()
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            if info.is_dir():
                continue
            parts = info.filename.split("/")
            expected.update("/".join(parts[:i]) + "/" for i in range(1, len(parts)))
            expected.add(info.filename)
            path = os.path.join(top, info.filename)
            try:
                with open(path, "rb") as f:
                    same = f.read() == z.read(info)
            except OSError as e:
                bad.append("%s: %s" % (info.filename, e.strerror))
                continue
            if not same:
                bad.append("%s: other content" % info.filename)
    if exact:
        for folder, dirs, files in os.walk(top):
            rel = os.path.relpath(folder, top)
            for name in dirs:
                path = os.path.normpath(os.path.join(rel, name)) + "/"
                if path not in expected:
                    bad.append("%r: a folder of no entry" % path)
            for name in files:
                path = os.path.normpath(os.path.join(rel, name))
                if path not in expected:
                    bad.append("%r: a file of no entry" % path)
    for line in bad:
        print(line)
    return 1 if bad else 0


def absent(archive, output):
    with open(output, "rb") as f:
        shown = f.read()
    plain = ESCAPES.sub(b"", shown).replace(b"\r", b"")
    found = []
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            data = z.read(info)
            text = ESCAPES.sub(b"", data).strip()
            if data in shown or (text and text in plain):
                found.append(info.filename)
    for name in found:
        print("the content of %r reached the terminal" % name)
    return 1 if found else 0


def fill(template, pairs):
    with open(template, "rb") as f:
        text = f.read()
    for pair in pairs:
        name, value = pair.split("=", 1)
        text = text.replace(b"@" + name.encode() + b"@", os.fsencode(value))
    sys.stdout.buffer.write(text)
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "archives":
        archives(argv[2])
        print(LONG_NAME)
        return 0
    if len(argv) in (4, 5) and argv[1] == "check" and argv[4:] in ([], ["--exact"]):
        return check(argv[2], argv[3], exact=len(argv) == 5)
    if len(argv) == 4 and argv[1] == "absent":
        return absent(argv[2], argv[3])
    if len(argv) >= 3 and argv[1] == "fill":
        return fill(argv[2], argv[3:])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
