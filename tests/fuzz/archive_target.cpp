// Fuzz target: an arbitrary file unpacked the way the installer does it, with the working
// directory as the destination. After each input:
//   - nothing exists outside the scratch directory: it sits two levels deep inside a sentinel
//     directory, which holds nothing else, and the work folder holds only the input and the
//     sentinel;
//   - below the scratch directory there are only regular files and directories, each one an
//     entry's target or a directory on the way to one;
//   - no descriptor is left open;
//   - when the extraction succeeds, every entry's target holds what the archive recorded:
//     a directory, or a file of the recorded size and CRC-32.

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "fetch/entry_target.h"
#include "fetch/unzip.h"
#include "fetch/zip/reader.h"

namespace fuzz {
namespace {

namespace stdfs = std::filesystem;

// work/input.zip, work/sentinel/outer/scratch; the scratch directory is the destination.
struct WorkDir {
  std::string root, input, sentinel, outer, scratch;

  WorkDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/mv-fuzz-archive-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    // The extraction sees the working directory as the system reports it, links resolved.
    char* real = ::realpath(tmpl.c_str(), nullptr);
    root = real;
    std::free(real);
    input = root + "/input.zip";
    sentinel = root + "/sentinel";
    outer = sentinel + "/outer";
    scratch = outer + "/scratch";
    stdfs::create_directories(scratch);
  }
  ~WorkDir() {
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
};

WorkDir& workDir() {
  static WorkDir w;
  return w;
}

// The descriptors open in this process, except the one that lists them.
std::set<int> openDescriptors() {
  std::set<int> fds;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return fds;
  const int own = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd != own) fds.insert(fd);
  }
  ::closedir(d);
  return fds;
}

std::string describeDescriptor(int fd) {
  char target[4096];
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  return std::to_string(fd) + " -> " + (n > 0 ? std::string(target, static_cast<size_t>(n)) : "?");
}

std::set<std::string> childNames(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

std::string joinNames(const std::set<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ", ") + shown(n);
  return "{" + s + "}";
}

uint32_t crcOfFile(const std::string& path) {
  ::chmod(path.c_str(), 0600);  // the entry may have asked for no permissions at all
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buf(64 * 1024);
  uLong crc = crc32(0, nullptr, 0);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<size_t>(in.gcount()));
  }
  return static_cast<uint32_t>(crc);
}

void checkOutside(const WorkDir& w) {
  const std::set<std::string> rootNames = childNames(w.root);
  FUZZ_CHECK((rootNames == std::set<std::string>{"input.zip", "sentinel"}),
             "the work folder holds " + joinNames(rootNames));
  const std::set<std::string> sentinelNames = childNames(w.sentinel);
  FUZZ_CHECK(sentinelNames == std::set<std::string>{"outer"}, "the sentinel holds " + joinNames(sentinelNames));
  const std::set<std::string> outerNames = childNames(w.outer);
  FUZZ_CHECK(outerNames == std::set<std::string>{"scratch"},
             "the scratch directory's parent holds " + joinNames(outerNames));
  struct stat st;
  FUZZ_CHECK(::lstat(w.scratch.c_str(), &st) == 0 && S_ISDIR(st.st_mode),
             "the scratch directory is no longer a directory");
}

// Where the archive's entries may land: their contained targets and the directories above
// them, up to the scratch directory.
std::set<std::string> allowedPaths(const std::vector<fetch::zip::Entry>& entries, const std::string& scratch) {
  std::set<std::string> allowed;
  for (const fetch::zip::Entry& e : entries) {
    fetch::EntryTarget t = fetch::entryTarget(scratch, e.name, base::path::Rules::posix);
    if (!t.contained) continue;
    for (std::string p = t.filePath; p.size() > scratch.size(); p.resize(p.rfind('/'))) allowed.insert(p);
  }
  return allowed;
}

void checkInside(const WorkDir& w, const std::set<std::string>& allowed) {
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(w.scratch, ec);
       !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string p = it->path().string();
    const auto status = it->symlink_status();
    FUZZ_CHECK(stdfs::is_regular_file(status) || stdfs::is_directory(status),
               "neither a file nor a directory: " + shown(p));
    FUZZ_CHECK(allowed.count(p), "no entry leads to " + shown(p));
  }
  FUZZ_CHECK(!ec, "cannot list the scratch directory: " + ec.message());
}

// After a successful extraction: the last entry for each target decides what is there.
void checkContent(const WorkDir& w, const std::vector<fetch::zip::Entry>& entries) {
  std::map<std::string, const fetch::zip::Entry*> last;
  for (const fetch::zip::Entry& e : entries) {
    fetch::EntryTarget t = fetch::entryTarget(w.scratch, e.name, base::path::Rules::posix);
    FUZZ_CHECK(t.contained, "extraction succeeded with an entry outside: " + shown(e.name));
    last[t.filePath] = &e;
  }
  for (const auto& [p, e] : last) {
    struct stat st;
    FUZZ_CHECK(::lstat(p.c_str(), &st) == 0, "missing after success: " + shown(p));
    if (e->isDirectory()) {
      FUZZ_CHECK(S_ISDIR(st.st_mode), "not a directory: " + shown(p));
      continue;
    }
    FUZZ_CHECK(S_ISREG(st.st_mode), "not a file: " + shown(p));
    FUZZ_CHECK(static_cast<uint64_t>(st.st_size) == e->uncompressedSize,
               shown(p) + " holds " + std::to_string(st.st_size) + " bytes, recorded " +
                   std::to_string(e->uncompressedSize));
    // A recorded CRC-32 of 0 without a data descriptor is never checked by the reader.
    if (e->crc32 != 0 || (e->flags & 0x8)) {
      FUZZ_CHECK(crcOfFile(p) == e->crc32, "the content of " + shown(p) + " differs from its CRC-32");
    }
  }
}

void clearScratch(const WorkDir& w) {
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(w.scratch, ec)) stdfs::remove_all(e.path(), ec);
}

}  // namespace

int archiveOne(const uint8_t* data, size_t size) {
  WorkDir& w = workDir();
  {
    std::ofstream out(w.input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::vector<fetch::zip::Entry> entries;
  if (auto reader = fetch::zip::Reader::open(w.input)) entries = reader->entries();

  char* cwd = ::getcwd(nullptr, 0);
  FUZZ_CHECK(::chdir(w.scratch.c_str()) == 0, "cannot enter the scratch directory");
  const std::set<int> before = openDescriptors();
  const base::Error err = unzipSource(w.input, "");
  const std::set<int> after = openDescriptors();
  FUZZ_CHECK(::chdir(cwd) == 0, "cannot return to the working directory");
  std::free(cwd);

  for (int fd : after) FUZZ_CHECK(before.count(fd), "descriptor left open: " + describeDescriptor(fd));
  checkOutside(w);
  checkInside(w, allowedPaths(entries, w.scratch));
  if (!err) checkContent(w, entries);
  if (err) FUZZ_CHECK(!err.text().empty(), "an error without a text");
  // Whatever the names hold, the text reaches the console without a control byte of theirs.
  if (err)
    for (char c : err.text())
      FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "a control byte in the error's text");
  clearScratch(w);
  return 0;
}

}  // namespace fuzz

#ifndef MARIVOLTA_FUZZ_REPLAY
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A tiny archive may declare an entry that inflates a thousandfold; a cap on file size makes
  // such writes fail with an error instead of filling the disk, which is all the cap is for.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{64u << 20, 64u << 20};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::archiveOne(data, size); }
#endif
