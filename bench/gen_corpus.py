#!/usr/bin/env python3
"""Deterministic benchmark corpora, scaled by a size factor.

    gen_corpus.py --scale F --out DIR [NAME...]

NAME is one of the corpora below (all of them when none is given). Each is written as DIR/NAME.zip
(or DIR/NAME.bin) with DIR/NAME.json beside it: what a correct extraction or download yields
(file and folder counts, bytes, and a digest over every file's path and content; see
tree_digest). A corpus whose .json exists and carries this generator's version is kept as it is.

  text    one deflated entry of F x 1 GiB of text-like data (indented lines of words and numbers,
          drawn from a seeded generator: it compresses like source text, about 3-4 to 1, without
          repeating itself the way a constant pattern would)
  stored  F x 1 GiB of incompressible bytes in 8 stored entries
  small   F x 30,000 files of 1-16 KiB of text-like data in F x 2,400 nested folders, deflated,
          with an entry for every folder, in the depth-first order of a zip tool
  blob    F x 1 GiB of incompressible bytes as a plain file, served by the download job

The same scale always gives the same bytes (Python's Mersenne Twister with fixed seeds).
"""

import argparse
import hashlib
import itertools
import json
import os
import random
import re
import sys
import time
import zipfile

VERSION = 3
GIB = 1 << 30
CHUNK = 8 << 20
DATE = (2024, 1, 1, 0, 0, 0)


def text_pool(rng, lines=65536):
    """Lines that look like program text, drawn from a Zipf-weighted vocabulary."""
    letters = "etaoinshrdlcumwfgypbvkjxqz"
    weights = [12, 9, 8, 7.5, 7, 6.7, 6.3, 6, 6, 4.3, 4, 2.8, 2.8, 2.4, 2.4, 2.2, 2, 2, 1.9, 1.5,
               1, 0.8, 0.2, 0.2, 0.1, 0.1]
    vocabulary = sorted({"".join(rng.choices(letters, weights, k=rng.randint(2, 11)))
                         for _ in range(4000)})
    rng.shuffle(vocabulary)
    cumulative = list(itertools.accumulate(1.0 / (i + 1) for i in range(len(vocabulary))))

    def words(n):
        return rng.choices(vocabulary, cum_weights=cumulative, k=n)

    def ident():
        return "_".join(words(rng.randint(1, 3)))

    templates = [
        lambda: f"{ident()}({ident()}, {ident()});",
        lambda: f"if ({ident()} == {rng.randint(0, 4096)}) {{",
        lambda: "}",
        lambda: "// " + " ".join(words(rng.randint(3, 12))),
        lambda: f"{ident()} = {ident()} + {rng.randint(1, 99)};",
        lambda: f"return {ident()};",
        lambda: "",
        lambda: f"{ident()} {ident()}[{rng.randint(1, 512)}] = {{{', '.join(words(rng.randint(1, 6)))}}};",
        lambda: f"for (int {ident()} = 0; {ident()} < {rng.randint(2, 1000)}; ++{ident()}) {{",
        lambda: " ".join(words(rng.randint(4, 14))) + ".",
    ]
    pool = []
    for _ in range(lines):
        indent = " " * (2 * rng.choice((0, 0, 1, 1, 2, 2, 3, 4, 5)))
        pool.append((indent + rng.choice(templates)() + "\n").encode())
    return pool


def text_chunks(seed, size):
    """`size` bytes of text-like data in pieces of about CHUNK bytes."""
    rng = random.Random(seed)
    pool = text_pool(rng)
    mean = sum(map(len, pool)) / len(pool)
    left = size
    while left > 0:
        piece = b"".join(rng.choices(pool, k=int(CHUNK / mean) + 64))
        piece = piece[:min(left, CHUNK)]
        left -= len(piece)
        yield piece


def random_chunks(seed, size):
    rng = random.Random(seed)
    left = size
    while left > 0:
        n = min(left, CHUNK)
        left -= n
        yield rng.randbytes(n)


def file_info(name, compress_type, size=0):
    info = zipfile.ZipInfo(name, DATE)
    info.compress_type = compress_type
    info.external_attr = 0o644 << 16
    info.create_system = 3
    info.file_size = size  # tells zipfile ahead whether the entry needs ZIP64 fields
    return info


def folder_info(name):
    info = zipfile.ZipInfo(name, DATE)
    info.external_attr = (0o40755 << 16) | 0x10
    info.create_system = 3
    return info


def entry_digest(name, content_digest):
    return hashlib.sha256(name.encode() + b"\0" + content_digest).digest()


def tree_digest(entries):
    """The digest of a tree: SHA-256 over its sorted (path, SHA-256 of content) pairs."""
    h = hashlib.sha256()
    for name, digest in sorted(entries):
        h.update(entry_digest(name, digest))
    return h.hexdigest()


def write_entry(zf, info, chunks):
    h = hashlib.sha256()
    with zf.open(info, "w") as f:
        for c in chunks:
            h.update(c)
            f.write(c)
    return h.digest()


def make_text(path, scale):
    size = round(GIB * scale)
    name = "corpus/text.txt"
    with zipfile.ZipFile(path, "w") as zf:
        digest = write_entry(zf, file_info(name, zipfile.ZIP_DEFLATED, size),
                             text_chunks(11, size))
    return {"files": 1, "dirs": 1, "bytes": size, "digest": tree_digest([(name, digest)])}


def make_stored(path, scale):
    size = round(GIB * scale)
    count = 8
    entries = []
    with zipfile.ZipFile(path, "w") as zf:
        for i in range(count):
            n = size // count + (1 if i < size % count else 0)
            name = f"blobs/blob-{i}.bin"
            entries.append((name, write_entry(zf, file_info(name, zipfile.ZIP_STORED, n),
                                              random_chunks(100 + i, n))))
    return {"files": count, "dirs": 1, "bytes": size, "digest": tree_digest(entries)}


def make_small(path, scale):
    rng = random.Random(21)
    nfiles = max(1, round(30000 * scale))
    ndirs = max(1, round(2400 * scale))
    text = b"".join(text_chunks(22, 8 << 20))
    vocabulary = sorted({w.decode() for w in re.findall(rb"[a-z]{3,}", text[:1 << 20])})

    # A tree of folders: each new folder hangs below a random earlier one, at most 7 deep.
    parent, depth, names = [-1], [0], [""]
    children = {0: []}
    for i in range(1, ndirs + 1):
        while True:
            p = rng.randrange(i)
            if depth[p] < 7:
                break
        base = rng.choice(vocabulary) + ("" if rng.random() < 0.5 else f"_{rng.randint(0, 99)}")
        taken = {names[c].rsplit("/", 2)[-2] for c in children[p]}
        while base in taken:
            base += "x"
        parent.append(p)
        depth.append(depth[p] + 1)
        names.append(f"{names[p]}{base}/")
        children[p].append(i)
        children[i] = []

    files = {d: [] for d in range(ndirs + 1)}
    for i in range(nfiles):
        d = rng.randrange(ndirs + 1)
        files[d].append((f"{rng.choice(vocabulary)}_{i}.{rng.choice(('c', 'h', 'txt', 'md'))}",
                         rng.randint(1024, 16384), rng.randrange(len(text) - 16384)))

    entries, total = [], 0
    with zipfile.ZipFile(path, "w") as zf:
        def walk(d):
            nonlocal total
            if d:
                zf.writestr(folder_info(names[d]), b"")
            for fname, size, offset in files[d]:
                name = names[d] + fname
                data = text[offset:offset + size]
                info = file_info(name, zipfile.ZIP_DEFLATED, size)
                zf.writestr(info, data)
                entries.append((name, hashlib.sha256(data).digest()))
                total += size
            for c in children[d]:
                walk(c)

        sys.setrecursionlimit(10000)
        walk(0)
    return {"files": nfiles, "dirs": ndirs, "bytes": total, "digest": tree_digest(entries)}


def make_blob(path, scale):
    size = round(GIB * scale)
    h = hashlib.sha256()
    with open(path, "wb") as f:
        for c in random_chunks(31, size):
            h.update(c)
            f.write(c)
    return {"files": 1, "dirs": 0, "bytes": size, "sha256": h.hexdigest()}


MAKERS = {"text": (make_text, ".zip"), "stored": (make_stored, ".zip"),
          "small": (make_small, ".zip"), "blob": (make_blob, ".bin")}


def ensure(out, scale, names, quiet=False):
    """Makes the corpora that are missing or stale; returns {name: (path, manifest)}."""
    os.makedirs(out, exist_ok=True)
    result = {}
    for name in names:
        make, ext = MAKERS[name]
        path = os.path.join(out, name + ext)
        meta_path = os.path.join(out, name + ".json")
        meta = None
        if os.path.exists(meta_path) and os.path.exists(path):
            with open(meta_path) as f:
                meta = json.load(f)
            if meta.get("version") != VERSION or meta.get("scale") != scale:
                meta = None
        if meta is None:
            start = time.monotonic()
            if not quiet:
                print(f"generating {path} ...", end="", flush=True)
            tmp = path + ".part"
            meta = make(tmp, scale)
            meta.update(version=VERSION, scale=scale, archive_bytes=os.path.getsize(tmp))
            os.replace(tmp, path)
            with open(meta_path, "w") as f:
                json.dump(meta, f, indent=1)
            if not quiet:
                print(f" {meta['archive_bytes'] / 1e6:.1f} MB in {time.monotonic() - start:.1f} s",
                      flush=True)
        result[name] = (path, meta)
    return result


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--out", required=True)
    ap.add_argument("names", nargs="*", metavar="NAME", help=", ".join(MAKERS))
    args = ap.parse_args()
    for name in args.names:
        if name not in MAKERS:
            ap.error(f"unknown corpus {name!r}; choose from {', '.join(MAKERS)}")
    ensure(args.out, args.scale, args.names or list(MAKERS))


if __name__ == "__main__":
    main()
