#!/usr/bin/env python3
"""Files for the end-to-end runs under Wine (scripts/wine-e2e.sh).

  e2e_files.py archives DIR
      Writes the archives of the extraction cases into DIR, and the name of long.zip's entry to
      standard output:
        long.zip          one file below six nested folders (an entry name of 338 characters)
        readonly-unix.zip a writable file, a file with Unix mode 0444, one more writable file
        readonly-dos.zip  the same, the middle file with the MS-DOS read-only attribute
        root.zip          two files at the top level
  e2e_files.py check ARCHIVE DIR
      Every file entry of ARCHIVE is a file below DIR with the entry's bytes; prints what differs
      and exits 1 otherwise.
  e2e_files.py fill TEMPLATE NAME=VALUE...
      Writes TEMPLATE to standard output with each @NAME@ replaced by its VALUE, byte for byte.
"""
import os
import sys
import zipfile

STAMP = (2024, 5, 17, 12, 0, 0)
LONG_DIRS = ["d%02d-" % i + "x" * 50 for i in range(6)]
LONG_NAME = "/".join(LONG_DIRS) + "/deep.txt"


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


def archives(out):
    os.makedirs(out, exist_ok=True)
    write_zip(os.path.join(out, "long.zip"),
              [unix(LONG_NAME, b"at the end of a long path\n" * 40, 0o644)])
    for kind, readonly in (("unix", unix("ro.txt", b"read-only\n", 0o444)),
                           ("dos", entry("ro.txt", b"read-only\n", 0, 0x01))):
        write_zip(os.path.join(out, "readonly-%s.zip" % kind),
                  [unix("before.txt", b"before\n", 0o644), readonly,
                   unix("after.txt", b"after\n", 0o644)])
    write_zip(os.path.join(out, "root.zip"),
              [unix("mv-e2e-root-first.txt", b"first\n", 0o644),
               unix("mv-e2e-root-second.txt", b"second\n", 0o644)])


def check(archive, top):
    bad = []
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            if info.is_dir():
                continue
            path = os.path.join(top, info.filename)
            try:
                with open(path, "rb") as f:
                    same = f.read() == z.read(info)
            except OSError as e:
                bad.append("%s: %s" % (info.filename, e.strerror))
                continue
            if not same:
                bad.append("%s: other content" % info.filename)
    for line in bad:
        print(line)
    return 1 if bad else 0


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
    if len(argv) == 4 and argv[1] == "check":
        return check(argv[2], argv[3])
    if len(argv) >= 3 and argv[1] == "fill":
        return fill(argv[2], argv[3:])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
