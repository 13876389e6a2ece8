/*
 * Implements the Windows look-up and start-up rules as pure string functions. findProgram reads
 * PATHEXT through extensionList, splits PATH with pathDirectories, and tries each location through
 * findExecutable, which walks the candidates and asks the context's probe. commandLine encodes
 * each word with encodeWord, and withSystemRoot and startForm shape the environment and the paths
 * that CreateProcessW receives. No state is kept between calls; all environment and file-system
 * access goes through the LookupContext callbacks.
 */
#include "toolrun/launch.h"

#include "base/path.h"
#include "base/text.h"
#include "base/utf8.h"
#include "toolrun/run_error.h"

namespace toolrun::launch {

namespace {

// The drive colon counts as a separator, so "C:tool" is treated as a path, not as a bare name
// looked up in PATH.
bool isSeparator(char c) { return c == ':' || c == '\\' || c == '/'; }

// The first accepted candidate for `p`; with no extensions `p` itself is the only candidate,
// and its failure is the error to show.
base::Expected<std::string> findExecutable(const std::string& p, const std::vector<std::string>& exts,
                                           const LookupContext& ctx) {
  // Only when `p` is the single candidate does the error say why: a directory reads as "permission
  // denied", a missing name carries the probe's own text.
  if (exts.empty()) {
    ProbeResult e = ctx.probe(p);
    if (e.kind == ProbeResult::Kind::file) return p;
    if (e.kind == ProbeResult::Kind::directory) return base::Error::failure("permission denied");
    return base::Error::failure("CreateFile " + base::text::escapeControls(p) + ": " + e.missingText);
  }
  for (const std::string& c : candidates(p, exts))
    if (ctx.probe(c).kind == ProbeResult::Kind::file) return c;
  return base::Error::failure("file does not exist");
}

}  // namespace

std::vector<std::string> extensionList(std::optional<std::string_view> pathext) {
  // Example: ".EXE;;Bat" lower-cases to ".exe", skips the empty piece, and gets a dot in front of
  // "bat", giving ".exe", ".bat".
  if (!pathext || pathext->empty()) return {".com", ".exe", ".bat", ".cmd"};
  std::vector<std::string> exts;
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    if (piece[0] != '.') piece.insert(piece.begin(), '.');
    exts.push_back(std::move(piece));
    piece.clear();
  };
  for (char c : *pathext) {
    if (c == ';') {
      flush();
    } else {
      piece += base::text::toLower(c);
    }
  }
  flush();
  return exts;
}

bool hasSeparator(std::string_view p) {
  for (char c : p)
    if (isSeparator(c)) return true;
  return false;
}

bool hasExtension(std::string_view p) {
  // The scan runs backwards and stops at the last separator, so "dir.x\tool" has no extension
  // while "tool.exe" has one.
  for (size_t i = p.size(); i > 0; --i) {
    if (p[i - 1] == '.') return true;
    if (isSeparator(p[i - 1])) return false;
  }
  return false;
}

std::vector<std::string> candidates(std::string_view p, const std::vector<std::string>& exts) {
  std::vector<std::string> out;
  // Example with ".com" and ".exe": "tool" gives "tool.com", "tool.exe"; "tool.x" gives "tool.x",
  // "tool.x.com", "tool.x.exe".
  if (exts.empty() || hasExtension(p)) out.emplace_back(p);
  for (const std::string& e : exts) out.push_back(std::string(p) + e);
  return out;
}

std::vector<std::string> pathDirectories(std::string_view path) {
  std::vector<std::string> dirs;
  std::string entry;
  bool quoted = false;
  for (char c : path) {
    // A quote only toggles the state, so `"C:\a;b";D:\` gives "C:\a;b" and "D:\".
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      if (!entry.empty()) dirs.push_back(std::move(entry));
      entry.clear();
    } else {
      entry += c;
    }
  }
  if (!entry.empty()) dirs.push_back(std::move(entry));
  return dirs;
}

base::Expected<std::string> findProgram(const std::string& app, const LookupContext& ctx) {
  const std::vector<std::string> exts = extensionList(ctx.getEnv("PATHEXT"));
  if (hasSeparator(app)) {
    auto found = findExecutable(app, exts, ctx);
    if (found) return found;
    return lookupError(app, found.error().text());
  }

  std::optional<std::string> dotMatch;
  // The working-directory match is never returned on its own; it only decides whether the first
  // PATH match is accepted.
  if (!ctx.getEnv("NoDefaultCurrentDirectoryInExePath")) {
    if (auto f = findExecutable(base::path::windows::join(".", app), exts, ctx)) dotMatch = *f;
  }
  for (const std::string& dir : pathDirectories(ctx.getEnv("PATH").value_or(""))) {
    auto f = findExecutable(base::path::windows::join(dir, app), exts, ctx);
    if (!f) continue;
    // Only the first PATH directory with a match decides. With PATH "bin;C:\t" and a match in
    // "bin", the relative match is refused and "C:\t" is never tried.
    if (base::path::windows::isAbs(*f) && (!dotMatch || ctx.sameFile(*dotMatch, *f))) return f;
    return lookupError(app, "cannot run executable found relative to current directory");
  }
  if (dotMatch) return lookupError(app, "cannot run executable found relative to current directory");
  return lookupError(app, "executable file not found in %PATH%");
}

std::string encodeWord(std::string_view word) {
  if (word.empty()) return "\"\"";
  const bool enclose = word.find_first_of(" \t") != std::string_view::npos;
  std::string out;
  if (enclose) out += '"';
  size_t slashes = 0;
  // Trace: `a\"b` becomes `a\\\"b`, since the one backslash before the quote is doubled and the
  // quote gets its own. In an enclosed word, `x y\` becomes `"x y\\"`, so the closing quote is not
  // escaped.
  for (char c : word) {
    if (c == '\\') {
      ++slashes;
    } else {
      if (c == '"') out.append(slashes + 1, '\\');
      slashes = 0;
    }
    out += c;
  }
  if (enclose) {
    out.append(slashes, '\\');
    out += '"';
  }
  return out;
}

std::string commandLine(std::string_view app, const std::vector<std::string>& words) {
  std::string line = encodeWord(app);
  for (const std::string& w : words) line.append(" ").append(encodeWord(w));
  return line;
}

std::vector<std::string> withSystemRoot(std::vector<std::string> env, std::string_view systemRoot) {
  constexpr std::string_view key = "systemroot=";
  for (const std::string& entry : env) {
    // The key is compared without regard to case, so an existing "SystemRoot=..." entry keeps the
    // list unchanged.
    if (base::text::equalsIgnoreCase(std::string_view(entry).substr(0, key.size()), key)) return env;
  }
  env.push_back("SYSTEMROOT=" + std::string(systemRoot));
  return env;
}

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "CON", "aux.h", "com1.txt", "nul .x": the names that a plain path's last element stands for
// a device under, whatever follows the first dot, blanks before it ignored.
bool isDeviceName(std::string_view element) {
  // Example: "nul .x" cuts to "nul ", drops the blank, and matches "nul".
  std::string base(element.substr(0, element.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = lower(c);
  if (base == "con" || base == "prn" || base == "aux" || base == "nul" || base == "conin$" || base == "conout$")
    return true;
  // COM1 to COM9 and LPT1 to LPT9, also with the superscript digits 1, 2 and 3.
  if (base.size() < 4 || (base.compare(0, 3, "com") != 0 && base.compare(0, 3, "lpt") != 0)) return false;
  const std::string_view digit = std::string_view(base).substr(3);
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
         digit == "\xC2\xB3";
}

}  // namespace

std::string startForm(std::string_view extended, StartPath use) {
  constexpr std::string_view prefix = "\\\\?\\", uncPrefix = "\\\\?\\UNC\\";
  std::string plain;
  // The UNC prefix is tested first because it begins with the plain prefix; otherwise
  // "\\?\UNC\host" would become "UNC\host".
  if (extended.substr(0, uncPrefix.size()) == uncPrefix) {
    plain = "\\\\" + std::string(extended.substr(uncPrefix.size()));
  } else if (extended.substr(0, prefix.size()) == prefix) {
    plain = std::string(extended.substr(prefix.size()));
  } else {
    return std::string(extended);
  }
  // The length is counted in UTF-16 units, like the limit. A directory of 258 units without a
  // final backslash counts 259 and fits; one of 259 counts 260 and keeps the extended form.
  size_t length = base::utf8::toUtf16(plain).size();
  if (use == StartPath::currentDirectory && plain.back() != '\\') ++length;
  if (length > classicPathLimit) return std::string(extended);
  // The volume ("C:" or "\\host\share") is skipped so that only the elements after it are checked.
  const size_t volume = base::path::windows::volumeNameLength(plain);
  std::string_view rest = std::string_view(plain).substr(volume);
  std::string_view last;
  while (!rest.empty()) {
    const size_t cut = rest.find('\\');
    const std::string_view element = rest.substr(0, cut);
    // The plain form would drop a trailing dot or blank and name another file, so such a path
    // keeps the extended form.
    if (!element.empty() && (element.back() == '.' || element.back() == ' ')) return std::string(extended);
    if (!element.empty()) last = element;
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  if (use == StartPath::currentDirectory) {
    if (plain.back() != '\\') plain += '\\';
  } else if (isDeviceName(last)) {
    return std::string(extended);
  }
  return plain;
}

}  // namespace toolrun::launch
