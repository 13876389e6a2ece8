#!/usr/bin/env bash
# The naming rules that the compiler does not hold, checked over the tracked sources:
#  1. a name leads to its folder: every namespace declared in src/DIR/ is DIR (with "::" for
#     "/") or begins with it (platform::fs in src/platform/fs.h); a file at the top of src/
#     declares only its own unit's name (settings:: in settings.h);
#  2. "_native.h" means a seam: src/DIR/X_native.h has its two back ends X_posix.cpp and
#     X_win32.cpp beside it and is included only from src/DIR/ and tests/DIR/.
# Prints each breach as FILE:LINE: what, and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 - <<'EOF'
import os, re, subprocess, sys

files = [f for f in subprocess.run(["git", "ls-files", "-z", "src", "tests", "tools"], check=True,
                                   capture_output=True, text=True).stdout.split("\0")
         if f and re.search(r"\.(h|hpp|c|cc|cpp|in)$", f) and os.path.isfile(f)]

# Numbers (with ' separators), raw strings, strings, characters and comments, each blanked to
# its line breaks so that braces and line numbers stay true.
LEXEMES = re.compile(r"""\b\d[\w']*|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'"""
                     r"|//[^\n]*|/\*.*?\*/", re.S)

def code_of(text):
    def blank(m):
        s = m.group(0)
        return s if s[0].isdigit() else " " + "\n" * s.count("\n")
    return LEXEMES.sub(blank, text)

breaches = []

# Rule 1.
TOKEN = re.compile(r"\bnamespace\s+([A-Za-z_]\w*(?:\s*::\s*(?:inline\s+)?[A-Za-z_]\w*)*)?\s*\{|[{}]")
for f in files:
    if not f.startswith("src/"):
        continue
    folder = os.path.dirname(f)[len("src/"):]
    unit = re.sub(r"_(posix|win32|native)$", "", os.path.basename(f).split(".")[0])
    code = code_of(open(f, encoding="utf-8").read())
    stack = []  # per open brace: the namespace's name, "" for an anonymous one, None for a block
    for m in TOKEN.finditer(code):
        tok = m.group(0)
        if tok == "}":
            if stack:
                stack.pop()
            continue
        if tok == "{":
            stack.append(None)
            continue
        name = re.sub(r"\s+", "", m.group(1) or "").replace("inline", "")
        if None in stack:  # inside a class or function: not a namespace of the file's own
            stack.append(None)
            continue
        stack.append(name)
        if not name:
            continue
        full = "::".join(n for n in stack if n)
        want = folder.replace("/", "::") if folder else unit
        if not (full == want or full.startswith(want + "::")):
            line = code.count("\n", 0, m.start()) + 1
            breaches.append(f"{f}:{line}: namespace {full} is not named after its folder"
                            f" (expected {want} or {want}::...)")

# Rule 2.
for f in files:
    if f.startswith("src/") and f.endswith("_native.h"):
        stem = f[:-len("_native.h")]
        for end in ("_posix.cpp", "_win32.cpp"):
            if not os.path.isfile(stem + end):
                breaches.append(f"{f}:1: a *_native.h header is a seam between two back ends,"
                                f" but {stem + end} is missing: give a unit's public header a plain name")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*_native\.h)"', re.M)
for f in files:
    text = open(f, encoding="utf-8").read()
    for m in INCLUDE.finditer(text):
        inc = m.group(1)
        home = os.path.dirname(inc) if "/" in inc else os.path.dirname(f).split("/", 1)[-1]
        allowed = {"src/" + home, "tests/" + home}
        if os.path.dirname(f) not in allowed:
            line = text.count("\n", 0, m.start()) + 1
            breaches.append(f"{f}:{line}: includes the seam {inc}, which only src/{home}/ and"
                            f" tests/{home}/ may include")

for b in breaches:
    print(b)
if breaches:
    print(f"check-layout: {len(breaches)} breach(es) of the naming rules", file=sys.stderr)
    sys.exit(1)
EOF
