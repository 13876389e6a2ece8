#!/usr/bin/env bash
# The house rules that the compiler does not hold, checked over the tracked sources:
#  1. a name leads to its folder: every namespace declared in src/DIR/ is DIR (with "::" for
#     "/") or begins with it (platform::fs in src/platform/fs.h); the top of src/ holds main.cpp
#     alone;
#  2. "_native.h" means a seam: src/DIR/X_native.h has its two back ends X_posix.cpp and
#     X_win32.cpp beside it and is included only from src/DIR/ and tests/DIR/;
#  3. nothing in src/ is declared at global scope but the operations downloadFile, unzipSource,
#     unzipFile and runCommand, and main (and the names an outside library gives us to declare:
#     zlib's struct z_stream_s, POSIX's environ);
#  4. one format: every C and C++ source of src/, tests/ and tools/ (but the templates that CMake
#     fills in, whose @VARIABLES@ are no C++) is as clang-format leaves it with .clang-format,
#     clang-format being the release that scripts/install-deps.sh installs.
# Prints each breach as FILE:LINE: what, and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 - <<'EOF'
import os, re, subprocess, sys

tracked = [f for f in subprocess.run(["git", "ls-files", "-z", "src", "tests", "tools"], check=True,
                                     capture_output=True, text=True).stdout.split("\0")
           if f and os.path.isfile(f)]
files = [f for f in tracked if re.search(r"\.(h|hpp|c|cc|cpp|in)$", f)]
# C and C++ sources, the templates that CMake fills in among them (settings.cpp.in).
sources = [f for f in tracked if re.search(r"\.(h|hpp|c|cc|cpp)(\.in)?$", f)]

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
for f in tracked:
    if f.startswith("src/") and f.count("/") == 1 and f not in ("src/main.cpp", "src/CMakeLists.txt"):
        breaches.append(f"{f}:1: the top of src/ holds main.cpp alone: give this file a folder")
TOKEN = re.compile(r"\bnamespace\s+([A-Za-z_]\w*(?:\s*::\s*(?:inline\s+)?[A-Za-z_]\w*)*)?\s*\{|[{}]")
for f in files:
    if not f.startswith("src/"):
        continue
    folder = os.path.dirname(f)[len("src/"):]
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
        want = folder.replace("/", "::")
        if not folder:
            line = code.count("\n", 0, m.start()) + 1
            breaches.append(f"{f}:{line}: namespace {full} at the top of src/, which holds main.cpp alone")
        elif not (full == want or full.startswith(want + "::")):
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

# Rule 3. Each statement at global scope (outside every namespace, class and function body,
# preprocessor lines left out) is a declaration; its name is the one before the parameter list,
# after struct/class/enum, or before "=" and ";". A qualified name (fetch::x defined out of its
# namespace) declares nothing global.
GLOBAL_NAMES = {"downloadFile", "unzipSource", "unzipFile", "runCommand", "main"}
OUTSIDE_NAMES = {"z_stream_s", "environ"}
DIRECTIVE = re.compile(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", re.M)
STATEMENT_END = re.compile(r"\bnamespace\b[^{};]*\{|[{};]")

def declared_name(head):
    h = re.sub(r"\s+", " ", head).strip()
    h = re.sub(r"^template ?<[^;{]*?> ?", "", h)
    if not h or re.match(r"static_assert\b", h):
        return None
    if re.match(r"using\b", h):
        return h
    if not re.search(r"\boperator\b", h):
        h = h.split("=")[0].strip()  # the initializer of a variable names nothing declared
    m = re.match(r"(?:\w+ )*?(?:struct|class|union|enum(?: class| struct)?) (?:\[\[[^\]]*\]\] )?"
                 r"((?:::)?\w+(?: ?:: ?\w+)*)", h)
    if m and "(" not in h[:m.start(1)]:
        return m.group(1)
    m = re.search(r"((?:::)?~?\w+(?: ?:: ?~?\w+)*|operator\W+) ?\(", h)
    if m:
        return m.group(1)
    m = re.search(r"((?:::)?\w+(?: ?:: ?\w+)*) ?(?:\[[^\]]*\] ?)?$", h)
    return m.group(1) if m else h

for f in sources:
    if not f.startswith("src/"):
        continue
    code = DIRECTIVE.sub(lambda m: "\n" * m.group(0).count("\n"),
                         code_of(open(f, encoding="utf-8").read()))
    depth = 0
    start = 0
    for m in STATEMENT_END.finditer(code):
        tok = m.group(0)
        if depth == 0 and tok != "}" and not tok.startswith("namespace"):
            head = code[start:m.start()]
            name = declared_name(head)
            qualified = "::" in name and not name.startswith("::") if name else False
            if name is not None and not qualified and name.replace(" ", "") not in GLOBAL_NAMES | OUTSIDE_NAMES:
                line = code.count("\n", 0, m.start() - len(head.lstrip())) + 1
                breaches.append(f"{f}:{line}: {name} is declared at global scope; only the operations"
                                f" {', '.join(sorted(GLOBAL_NAMES - {'main'}))} and main are:"
                                f" put it in its folder's namespace")
        if tok != ";":
            depth += -1 if tok == "}" else 1
        start = m.end()

# Rule 4. Another clang-format release formats some lines otherwise, so the one that
# scripts/install-deps.sh installs is the one that judges.
CLANG_FORMAT, CLANG_FORMAT_MAJOR = "clang-format-14", 14
try:
    version = subprocess.run([CLANG_FORMAT, "--version"], capture_output=True, text=True).stdout
except FileNotFoundError:
    version = ""
found = re.search(r"version (\d+)\.", version)
if not found or int(found.group(1)) != CLANG_FORMAT_MAJOR:
    breaches.append(f".clang-format:1: {CLANG_FORMAT} (release {CLANG_FORMAT_MAJOR}) is needed to check the"
                    f" format, found {version.strip() or 'none'}: scripts/install-deps.sh installs it")
else:
    checked = subprocess.run([CLANG_FORMAT, "--dry-run", "--Werror", *[f for f in sources if not f.endswith(".in")]],
                             capture_output=True, text=True)
    misformatted = {}  # file -> its first line that clang-format would change
    for line in checked.stderr.splitlines():
        m = re.match(r"(.+?):(\d+):\d+: error: code should be clang-formatted", line)
        if m:
            misformatted.setdefault(m.group(1), m.group(2))
    for f, line in misformatted.items():
        breaches.append(f"{f}:{line}: not as .clang-format has it: run {CLANG_FORMAT} -i {f}")
    if checked.returncode != 0 and not any("clang-formatted" in l for l in checked.stderr.splitlines()):
        breaches.append(f".clang-format:1: {CLANG_FORMAT} failed: {checked.stderr.strip()}")

for b in breaches:
    print(b)
if breaches:
    print(f"check-layout: {len(breaches)} breach(es) of the house rules", file=sys.stderr)
    sys.exit(1)
EOF
