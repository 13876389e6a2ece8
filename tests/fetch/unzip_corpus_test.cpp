// Conformance with the outside corpus of ZIP archives: every archive listed in
// zip/MANIFEST.tsv is unpacked into a fresh empty directory and the outcome (error text, files
// and directories, their kind, permission bits and sizes) is compared with the manifest.
//
// Permission bits: the manifest gives each file's own bits, as if no umask applied, so the
// extraction runs with umask 0. Directories are always made with 0777, whatever the entry
// says, so their bits are not compared (the manifest lists the entry's mode for them).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/path.h"
#include "base/text.h"
#include "fetch/unzip.h"
#include "fetch/zip/reader.h"
#include "fetch/zip/zip_builder.h"
#include "support/require.h"

namespace {

namespace stdfs = std::filesystem;

const std::string corpusDir = std::string(MARIVOLTA_CORPUS_DIR) + "/zip";

struct Item {
  std::string name;  // the entry name, unescaped
  std::optional<bool> isDir;
  std::optional<unsigned> perm;
  std::optional<uint64_t> size;
};

struct Outcome {
  bool ok = true;
  bool atOpen = false;
  std::optional<size_t> entryIndex;
  std::optional<std::string> entryName;
  std::string error;         // with <DEST> and <parent of DEST> still in it
  bool nulNameOpen = false;  // "open <DEST>/<name with its NUL byte>: invalid argument"
  std::vector<Item> items;   // what must exist afterwards
};

// "\xNN" is a byte and "\\" a backslash; everything else stands for itself.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() + 0 && s[i + 1] == 'x' && std::isxdigit(s[i + 2]) &&
        std::isxdigit(s[i + 3])) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
      out.push_back('\\');
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Splits a list of items: "name[kind,perm,sizeB]" or "name[dir,perm]" or a bare "name".
bool parseItems(const std::string& list, std::vector<Item>& items, std::string& why) {
  static const std::regex bracket(R"(^(.*)\[(file|dir|[^\[\],]*->regular file),(0[0-7]{3,4})(?:,(\d+)B)?\]$)");
  size_t start = 0;
  while (start <= list.size()) {
    size_t sep = list.find(", ", start);
    std::string piece = list.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    std::smatch m;
    Item item;
    if (std::regex_match(piece, m, bracket)) {
      item.name = unescape(m[1]);
      item.isDir = m[2] == "dir";
      item.perm = static_cast<unsigned>(std::stoul(m[3], nullptr, 8));
      if (m[4].matched) item.size = std::stoull(m[4]);
      if (*item.isDir == m[4].matched) {
        why = "size given for a directory or missing for a file: " + piece;
        return false;
      }
    } else if (piece.find('[') == std::string::npos && !piece.empty()) {
      item.name = unescape(piece);
      if (item.name.back() == '/') item.isDir = true;
    } else {
      why = "unreadable item: " + piece;
      return false;
    }
    items.push_back(item);
    if (sep == std::string::npos) break;
    start = sep + 2;
  }
  return true;
}

bool parseOutcome(const std::string& text, Outcome& o, std::string& why) {
  if (text == "OK: 0 entries (nothing written)") return true;
  if (text.rfind("OK: ", 0) == 0) return parseItems(text.substr(4), o.items, why);
  o.ok = false;
  if (text.rfind("ERROR at open: ", 0) == 0) {
    o.atOpen = true;
    o.error = text.substr(15);
    return true;
  }
  static const std::regex entry(R"(^ERROR at entry #(\d+)(?: '(.*?)')?: (.*)$)");
  std::smatch m;
  if (!std::regex_match(text, m, entry)) {
    why = "unreadable outcome: " + text;
    return false;
  }
  o.entryIndex = std::stoul(m[1]);
  if (m[2].matched) o.entryName = unescape(m[2]);
  std::string rest = m[3];
  const std::string before = "; written before it: ";
  size_t w = rest.find(before);
  if (w != std::string::npos) {
    if (!parseItems(rest.substr(w + before.size()), o.items, why)) return false;
    rest.resize(w);
  }
  if (rest.rfind("open <DEST>/<name with its NUL byte>: invalid argument", 0) == 0) o.nulNameOpen = true;
  o.error = rest;
  return true;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Our own texts must match exactly; only a file-system error's system text (after the last
// ": ") may differ in case.
bool errorMatches(const std::string& expected, const std::string& actual) {
  static const char* words[] = {"open ", "mkdir ", "write ", "remove "};
  bool fileOp =
      std::any_of(std::begin(words), std::end(words), [&](const char* w) { return expected.rfind(w, 0) == 0; });
  if (!fileOp) return expected == actual;
  size_t e = expected.rfind(": ");
  size_t a = actual.rfind(": ");
  if (e == std::string::npos || a == std::string::npos) return false;
  return expected.substr(0, e) == actual.substr(0, a) && equalsIgnoringCase(expected.substr(e), actual.substr(a));
}

struct Node {
  bool isDir = false;
  bool isRegular = false;
  unsigned perm = 0;
  uint64_t size = 0;
};

std::map<std::string, Node> walk(const std::string& dest) {
  std::map<std::string, Node> tree;
  for (auto it = stdfs::recursive_directory_iterator(dest); it != stdfs::recursive_directory_iterator(); ++it) {
    struct stat st;
    std::string p = it->path().native();
    if (::lstat(p.c_str(), &st) != 0) continue;
    Node n;
    n.isDir = S_ISDIR(st.st_mode);
    n.isRegular = S_ISREG(st.st_mode);
    n.perm = st.st_mode & 07777;
    n.size = static_cast<uint64_t>(st.st_size);
    tree[p.substr(dest.size() + 1)] = n;
  }
  return tree;
}

// Where an entry name lands, relative to the destination ("" for the destination itself,
// nullopt outside it).
std::optional<std::string> relativeTarget(const std::string& dest, const std::string& name) {
  std::string target = base::path::posix::clean(dest + "/" + name);
  if (target.rfind(dest + "/", 0) != 0) return std::nullopt;
  return target.substr(dest.size() + 1);
}

void addWithParents(std::set<std::string>& s, std::string rel) {
  while (!rel.empty()) {
    s.insert(rel);
    size_t slash = rel.rfind('/');
    if (slash == std::string::npos) break;
    rel.resize(slash);
  }
}

// Compares one extraction with one reading of the manifest; empty when they agree.
std::string compare(const Outcome& want, const std::string& archive, const std::string& dest,
                    const base::Error& got) {
  std::ostringstream why;
  const std::string parent = base::path::posix::dir(dest);
  if (want.ok && got) return "expected success, got: " + got.text();
  if (!want.ok) {
    if (!got) return "expected an error, got success";
    if (want.nulNameOpen) {
      const std::string& t = got.text();
      const std::string head = "open " + dest + "/";
      const std::string tail = ": invalid argument";
      if (t.rfind(head, 0) != 0 || t.size() < head.size() + tail.size() ||
          !equalsIgnoringCase(t.substr(t.size() - tail.size()), tail) || t.find("\\x00") == std::string::npos ||
          t.find('\0') != std::string::npos)
        return "expected the invalid-argument open error for a name with NUL (escaped, never cut), got: " + t;
    } else {
      std::string text = replaceAll(replaceAll(want.error, "<parent of DEST>", parent), "<DEST>", dest);
      if (!errorMatches(text, got.text())) return "expected error \"" + text + "\", got \"" + got.text() + "\"";
    }
  }

  // The directory as the reader lists it must agree with the entry named by the manifest.
  auto reader = fetch::zip::Reader::open(archive);
  if (want.ok || !want.atOpen) {
    if (!reader) return "the reader cannot list the archive: " + reader.error().text();
    if (want.ok && reader->entries().size() != want.items.size())
      why << "listed " << reader->entries().size() << " entries, manifest has " << want.items.size() << "; ";
    if (want.entryIndex) {
      if (*want.entryIndex >= reader->entries().size()) return "no entry #" + std::to_string(*want.entryIndex);
      const std::string& name = reader->entries()[*want.entryIndex].name;
      if (want.entryName && name != *want.entryName)
        why << "entry #" << *want.entryIndex << " is named differently; ";
      if (want.nulNameOpen &&
          got.text() != "open " + dest + "/" + base::text::escapeControls(name) + ": Invalid argument")
        why << "the open error does not carry the whole name; ";
    }
  }

  auto tree = walk(dest);
  std::set<std::string> allowed;
  for (const Item& item : want.items) {
    auto rel = relativeTarget(dest, item.name);
    if (!rel || rel->empty()) {
      why << "listed item outside the destination: " << item.name << "; ";
      continue;
    }
    addWithParents(allowed, *rel);
    auto it = tree.find(*rel);
    if (it == tree.end()) {
      why << "missing: " << *rel << "; ";
      continue;
    }
    const Node& n = it->second;
    if (item.isDir && *item.isDir != n.isDir) why << "wrong kind: " << *rel << "; ";
    if (item.isDir && !*item.isDir && !n.isRegular) why << "not a regular file: " << *rel << "; ";
    if (item.isDir && !*item.isDir && item.perm && *item.perm != n.perm)
      why << "mode of " << *rel << " is 0" << std::oct << n.perm << std::dec << "; ";
    if (item.size && *item.size != n.size) why << "size of " << *rel << " is " << n.size << "; ";
  }
  // The failing entry may leave its own file (and its parents) behind.
  if (want.entryName) {
    auto rel = relativeTarget(dest, *want.entryName);
    if (rel && !rel->empty()) addWithParents(allowed, *rel);
  }
  // The rows for a name with a NUL byte do not list what the entries before it wrote.
  if (want.nulNameOpen && reader) {
    for (size_t i = 0; i < *want.entryIndex; ++i) {
      auto rel = relativeTarget(dest, reader->entries()[i].name);
      if (rel && !rel->empty()) addWithParents(allowed, *rel);
    }
  }
  for (const auto& [rel, node] : tree)
    if (!allowed.count(rel)) why << "unexpected on disk: " << rel << "; ";
  return why.str();
}

// Rows whose expected error contradicts the order of an entry's steps: the output file is
// opened before the content, so a name that cannot be created (here one with NUL bytes) fails
// with the "open" error even when the entry's method is one no reader unpacks. Each row names
// the text the manifest gives and the one the extraction gives in its place; the rest of the
// row (the entry, what stays on disk) is compared as it stands.
struct Correction {
  const char* file;
  const char* manifestError;
  const char* error;
};
const Correction corrections[] = {
    {"ziprs/raw_deflate64_index_out_of_bounds.zip", ": zip: unsupported compression algorithm",
     ": open <DEST>/<name with its NUL byte>: invalid argument"},
};

TEST(UnzipCorpus, EveryManifestRowAgrees) {
  std::ifstream manifest(corpusDir + "/MANIFEST.tsv");
  MARIVOLTA_NEED(manifest, "no corpus at " << corpusDir);

  testzip::TempDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  const mode_t oldMask = ::umask(0);

  std::string line;
  size_t rows = 0, agreeing = 0;
  bool header = true;
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (header) {  // the column names
      header = false;
      continue;
    }
    std::vector<std::string> cols;
    std::stringstream ss(line);
    for (std::string c; std::getline(ss, c, '\t');) cols.push_back(c);
    ASSERT_EQ(cols.size(), 4u) << line;
    const std::string& file = cols[0];
    std::string expected = cols[3];
    for (const Correction& c : corrections) {
      if (file != c.file) continue;
      const std::string from = c.manifestError;
      ASSERT_TRUE(expected.size() > from.size() &&
                  expected.compare(expected.size() - from.size(), from.size(), from) == 0)
          << file << ": the manifest no longer ends in \"" << from << "\": " << expected;
      expected.replace(expected.size() - from.size(), from.size(), c.error);
    }

    std::vector<Outcome> readings;
    std::vector<std::string> texts;
    if (expected.rfind("EITHER: ", 0) == 0) {
      std::string rest = expected.substr(8);
      size_t bar = rest.find(" | ");
      ASSERT_NE(bar, std::string::npos) << line;
      texts = {rest.substr(0, bar), rest.substr(bar + 3)};
    } else {
      texts = {expected};
    }
    for (const std::string& t : texts) {
      Outcome o;
      std::string why;
      ASSERT_TRUE(parseOutcome(t, o, why)) << file << ": " << why;
      readings.push_back(o);
    }

    ++rows;
    const std::string rowDir = scratch.path() + "/" + std::to_string(rows);
    const std::string dest = rowDir + "/dest";
    stdfs::create_directories(dest);
    const std::string archive = corpusDir + "/" + file;
    base::Error got = unzipSource(archive, dest);

    std::string mismatch;
    for (const Outcome& o : readings) {
      std::string why = compare(o, archive, dest, got);
      if (why.empty()) {
        mismatch.clear();
        break;
      }
      mismatch += (mismatch.empty() ? "" : " | OR ") + why;
    }
    if (mismatch.empty())
      ++agreeing;
    else
      ADD_FAILURE() << file << ": " << mismatch << "\n  manifest: " << expected;
  }
  ::umask(oldMask);
  std::cout << agreeing << "/" << rows << " corpus rows agree\n";
  EXPECT_GT(rows, 0u);
  EXPECT_EQ(agreeing, rows);
}

}  // namespace
