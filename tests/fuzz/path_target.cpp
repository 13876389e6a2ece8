// Fuzz target: the lexical path rules, Windows and POSIX.
// Input: a destination, a zero byte, an entry name (no zero byte: the destination is empty).
// The whole input is also cleaned as one path.
//   - clean agrees with a resolver written here element by element, is idempotent, writes
//     no "/" under the Windows rules, leaves no "." element and no ".." element except in
//     front of a relative result (and a ".\" that keeps a relative "c:x" off drive C:; the
//     resolver adds it only where needed, clean may add it before any colon), and keeps the
//     volume it was given ("\\?\X:" and "\\.\X:" being drive X, written "X:");
//   - the containment rule, for the destination as given and made absolute: an entry that
//     counts as contained lies strictly below the destination by the resolver; below an
//     absolute destination (the extraction passes no other) every such entry counts.
//   - join is clean of the joined text; dir of a clean path is clean; absFrom with an absolute
//     directory is absolute.

#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "check.h"
#include "fetch/entry_target.h"

namespace fuzz {
namespace {

struct Rules {
  bool windows;
  const char* label;
  char sep() const { return windows ? '\\' : '/'; }
  bool isSep(char c) const { return c == '/' || (windows && c == '\\'); }
  std::string clean(std::string_view p) const {
    return windows ? base::path::windows::clean(p) : base::path::posix::clean(p);
  }
  size_t volumeLength(std::string_view p) const { return windows ? base::path::windows::volumeNameLength(p) : 0; }
};

// A path taken apart: the volume (separators written as the rules write them), whether the
// rest starts at a root, and the elements left once "." and ".." have been applied.
struct Resolved {
  std::string volume;
  bool rooted = false;
  std::vector<std::string> elements;
};

// "\\?\X:" and "\\.\X:" (the volume rule has found them): drive X, written "X:" and rooted.
bool driveDevice(const Rules& r, std::string_view p) {
  const size_t vol = r.volumeLength(p);
  return r.windows && vol == 6 && (p[2] == '?' || p[2] == '.') && p[5] == ':' &&
         ((p[4] >= 'a' && p[4] <= 'z') || (p[4] >= 'A' && p[4] <= 'Z'));
}

Resolved resolve(const Rules& r, std::string_view p) {
  Resolved out;
  const size_t vol = r.volumeLength(p);
  out.volume = std::string(driveDevice(r, p) ? p.substr(4, 2) : p.substr(0, vol));
  for (char& c : out.volume)
    if (r.isSep(c)) c = r.sep();
  std::string_view rest = p.substr(vol);
  // A share is a root of its own, written with or without a separator after it.
  out.rooted = (!rest.empty() && r.isSep(rest[0])) || (vol > 2);
  std::string element;
  auto take = [&] {
    if (element.empty() || element == ".") {
    } else if (element == "..") {
      if (!out.elements.empty() && out.elements.back() != "..")
        out.elements.pop_back();
      else if (!out.rooted)
        out.elements.push_back("..");
    } else {
      out.elements.push_back(element);
    }
    element.clear();
  };
  for (char c : rest) {
    if (r.isSep(c))
      take();
    else
      element.push_back(c);
  }
  take();
  return out;
}

std::string referenceClean(const Rules& r, std::string_view p) {
  const Resolved res = resolve(r, p);
  const size_t vol = r.volumeLength(p);
  if (vol == p.size() && !driveDevice(r, p)) {
    // A share alone stays as it is; anything else with nothing after it is the current one.
    if (vol > 1 && r.isSep(p[0]) && r.isSep(p[1])) return res.volume;
    return res.volume + ".";
  }
  std::string s = res.volume;
  if (res.rooted) s.push_back(r.sep());
  for (size_t i = 0; i < res.elements.size(); ++i) {
    if (i > 0) s.push_back(r.sep());
    s += res.elements[i];
  }
  if (!res.rooted && res.elements.empty()) s += ".";
  // Dropping "." and ".." must not turn a relative path into one on a drive: ".\c:x" stays.
  if (r.windows && vol == 0 && !res.rooted && r.volumeLength(s) != 0) s.insert(0, ".\\");
  return s;
}

// A ".\" in front of a relative path whose first element holds a colon: needed where the
// element would read as a drive ("c:x"), harmless elsewhere ("ab:c"), so either is accepted.
bool firstElementHasColon(const Rules& r, std::string_view s) {
  for (char c : s) {
    if (r.isSep(c)) return false;
    if (c == ':') return true;
  }
  return false;
}

std::string withoutGuard(const Rules& r, const std::string& s) {
  if (r.windows && s.size() > 2 && s[0] == '.' && s[1] == '\\' && firstElementHasColon(r, s.substr(2)))
    return s.substr(2);
  return s;
}

void checkClean(const Rules& r, std::string_view p) {
  const std::string c = r.clean(p);
  const std::string what = std::string(r.label) + " clean(" + shown(p) + ") = " + shown(c);
  const std::string reference = referenceClean(r, p);
  FUZZ_CHECK(withoutGuard(r, c) == withoutGuard(r, reference), what + ", the resolver says " + shown(reference));
  FUZZ_CHECK(r.clean(c) == c, what + " cleans again to " + shown(r.clean(c)));
  if (r.windows) FUZZ_CHECK(c.find('/') == std::string::npos, what);

  const size_t vol = r.volumeLength(c);
  // Cleaning must not make a volume out of elements, nor lose one.
  Resolved given = resolve(r, p);
  FUZZ_CHECK(std::string(c.substr(0, vol)) == given.volume,
             what + ": the volume changed from " + shown(given.volume));
  std::string_view rest = std::string_view(c).substr(vol);
  if (rest.empty()) return;  // a share alone
  if (rest == ".") return;
  const bool rooted = r.isSep(rest[0]);
  if (rooted) rest.remove_prefix(1);
  if (rest.empty()) return;  // the root
  if (r.windows && vol == 0 && !rooted && rest.substr(0, 2) == ".\\") {
    rest.remove_prefix(2);
    FUZZ_CHECK(firstElementHasColon(r, rest), what + ": a \".\" element in front of no colon");
  }
  bool leading = true;
  size_t start = 0;
  for (;;) {
    size_t end = start;
    while (end < rest.size() && !r.isSep(rest[end])) ++end;
    std::string_view element = rest.substr(start, end - start);
    FUZZ_CHECK(!element.empty(), what + ": an empty element");
    FUZZ_CHECK(element != ".", what + ": a \".\" element");
    if (element == "..") {
      FUZZ_CHECK(!rooted, what + ": \"..\" in a rooted path");
      FUZZ_CHECK(leading, what + ": \"..\" after a name");
    } else {
      leading = false;
    }
    if (end == rest.size()) break;
    start = end + 1;
  }
}

bool startsWith(const std::vector<std::string>& v, const std::vector<std::string>& prefix) {
  if (v.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (v[i] != prefix[i]) return false;
  return true;
}

void checkContainment(const Rules& r, std::string_view destination, std::string_view name) {
  const fetch::EntryTarget t =
      fetch::entryTarget(destination, name, r.windows ? base::path::Rules::windows : base::path::Rules::posix);
  std::string joined(destination);
  joined.push_back(r.sep());
  joined.append(name);
  const std::string what = std::string(r.label) + " entryTarget(" + shown(destination) + ", " + shown(name) +
                           ") = " + shown(t.filePath) + (t.contained ? " (contained)" : " (refused)");
  const std::string reference = referenceClean(r, joined);
  FUZZ_CHECK(withoutGuard(r, t.filePath) == withoutGuard(r, reference),
             what + ", the resolver says " + shown(reference));

  const Resolved dest = resolve(r, destination);
  const Resolved target = resolve(r, joined);
  // Below means: the destination's elements, then at least one more that does not climb (a
  // relative destination such as ".." may itself begin with climbs).
  const bool below = target.volume == dest.volume && target.rooted == dest.rooted &&
                     target.elements.size() > dest.elements.size() && startsWith(target.elements, dest.elements) &&
                     target.elements[dest.elements.size()] != "..";
  if (t.contained) FUZZ_CHECK(below, what + ", but it is not below the destination");
  // The extraction passes an absolute destination: below one that is not a root, the rule
  // admits everything. (A root admits nothing, by design.)
  const bool absolute = dest.rooted && (!r.windows || !dest.volume.empty());
  if (below && absolute && !dest.elements.empty())
    FUZZ_CHECK(t.contained, what + ", but it is below the destination");
}

void checkJoin(const Rules& r, std::string_view a, std::string_view b) {
  const std::string j = r.windows ? base::path::windows::join(a, b) : base::path::posix::join(a, b);
  std::string expected;
  if (!a.empty() || !b.empty()) {
    std::string s(a);
    if (!a.empty() && !b.empty()) s.push_back(r.sep());
    s.append(b);
    expected = r.clean(s);
  }
  FUZZ_CHECK(j == expected, std::string(r.label) + " join(" + shown(a) + ", " + shown(b) + ") = " + shown(j));
}

}  // namespace

int pathOne(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  const std::string_view destination = zero == std::string_view::npos ? std::string_view{} : input.substr(0, zero);
  const std::string_view name = zero == std::string_view::npos ? input : input.substr(zero + 1);

  for (const Rules& r : {Rules{false, "posix"}, Rules{true, "windows"}}) {
    checkClean(r, input);
    checkClean(r, name);
    checkContainment(r, destination, name);
    checkJoin(r, destination, name);
    // The extraction takes the parent of a clean path. (Of a raw one, a share keeps its "/".)
    const std::string cleanName = r.clean(name);
    const std::string d = r.windows ? base::path::windows::dir(cleanName) : base::path::posix::dir(cleanName);
    FUZZ_CHECK(r.clean(d) == d,
               std::string(r.label) + " dir(" + shown(cleanName) + ") = " + shown(d) + " is not clean");
    // The extraction's own case: an absolute destination.
    const std::vector<std::string> roots =
        r.windows ? std::vector<std::string>{"C:\\", "\\\\srv\\share\\"} : std::vector<std::string>{"/"};
    for (const std::string& root : roots) {
      const std::string absolute = r.clean(root + std::string(destination));
      checkContainment(r, absolute, name);
    }
  }
  const std::string abs = base::path::posix::absFrom("/cwd/x", name);
  FUZZ_CHECK(base::path::posix::isAbs(abs), "posix absFrom(\"/cwd/x\", " + shown(name) + ") = " + shown(abs));
  const std::string winAbs = base::path::windows::absFrom("C:\\cwd\\x", name);
  FUZZ_CHECK(base::path::windows::isAbs(winAbs),
             "windows absFrom(\"C:\\\\cwd\\\\x\", " + shown(name) + ") = " + shown(winAbs));
  return 0;
}

}  // namespace fuzz

#ifndef MARIVOLTA_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::pathOne(data, size); }
#endif
