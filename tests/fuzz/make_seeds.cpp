// Writes the seed inputs of the fuzz targets below OUTDIR: archive/, path/, status_line/ and
// proxy/, one file per seed. The archives come from the tests' builder, one per structure the
// reader knows (so that mutations start from every branch); the other seeds are short texts.
// With the shared corpus folder as CORPUSDIR, its status-line and proxy vectors become seeds
// too (they are read in place).
//   make_seeds OUTDIR [CORPUSDIR]

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fetch/zip/zip_builder.h"

namespace {

using testzip::ArchiveSpec;
using testzip::buildZip;
using testzip::EntrySpec;

void writeSeed(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
}

EntrySpec file(std::string name, std::string content = "data", uint16_t method = 0) {
  EntrySpec e;
  e.name = std::move(name);
  e.content = std::move(content);
  e.method = method;
  return e;
}

EntrySpec dir(std::string name) {
  EntrySpec e;
  e.name = std::move(name);
  e.externalAttrs = 040755u << 16;
  return e;
}

void archiveSeeds(const std::string& out) {
  const std::string text = "The quick brown fox jumps over the lazy dog. The quick brown fox.\n";
  std::vector<std::pair<std::string, std::string>> seeds;
  seeds.emplace_back("empty", buildZip({}));
  seeds.emplace_back("stored", buildZip({file("a.txt", text)}));
  seeds.emplace_back("deflate", buildZip({file("a.txt", text, 8)}));
  seeds.emplace_back("tree", buildZip({dir("d/"), file("d/x", "x"), dir("d/e/"), file("d/e/y", text, 8)}));
  seeds.emplace_back("implicit-dirs", buildZip({file("p/q/r/s.txt", text, 8), file("p/t", "")}));
  {
    EntrySpec e = file("dd", text, 8);
    e.dataDescriptor = true;
    EntrySpec f = file("dd-nosig", text);
    f.dataDescriptor = true;
    f.descriptorSignature = false;
    seeds.emplace_back("descriptor", buildZip({e, f}));
  }
  {
    EntrySpec e = file("big", text, 8);
    e.zip64 = true;
    ArchiveSpec a;
    a.zip64End = true;
    seeds.emplace_back("zip64", buildZip({e, file("small")}, a));
  }
  {
    ArchiveSpec a;
    a.prefix = "#!/bin/sh\nexit 0\n";
    a.comment = "an archive comment";
    seeds.emplace_back("prefix-comment", buildZip({file("a", text)}, a));
  }
  {
    ArchiveSpec a;
    a.entriesAfterEnd = true;
    seeds.emplace_back("entries-after-end", buildZip({file("a", text)}, a));
  }
  {
    EntrySpec d = file("dos", text);
    d.host = testzip::hostDos;
    d.externalAttrs = 0x21;
    EntrySpec dd = file("dosdir");
    dd.host = testzip::hostDos;
    dd.externalAttrs = 0x10;
    dd.content = "";
    EntrySpec ro = file("u000", "zero");
    ro.externalAttrs = 0100000u << 16;
    EntrySpec link = file("link", "target");
    link.externalAttrs = 0120777u << 16;
    seeds.emplace_back("modes", buildZip({d, dd, ro, link}));
  }
  seeds.emplace_back("hostile-names",
                     buildZip({file("../x"), file("a/../../x"), file("/abs"), file("C:/x"), file("..\\x"),
                               file("a/./b/../c"), file(""), file("./"), file("//")}));
  seeds.emplace_back("same-name-twice", buildZip({file("same", "first"), file("same", "second")}));
  seeds.emplace_back("file-then-dir", buildZip({file("a", "in the way"), file("a/b", "x")}));
  {
    EntrySpec bad = file("c", text);
    bad.crc = 1;
    seeds.emplace_back("bad-crc", buildZip({bad}));
    EntrySpec shorter = file("s", text);
    shorter.uncompressedSize = text.size() + 10;
    seeds.emplace_back("shorter", buildZip({shorter}));
    EntrySpec longer = file("l", text, 8);
    longer.uncompressedSize = 7;
    seeds.emplace_back("longer", buildZip({longer}));
    EntrySpec method = file("m", text);
    method.method = 12;
    seeds.emplace_back("method", buildZip({method}));
    EntrySpec raw = file("f", text, 8);
    raw.rawData = std::string("\xff\xff\xff\xff", 4);
    seeds.emplace_back("corrupt-deflate", buildZip({raw}));
    EntrySpec sig = file("h", text);
    sig.badLocalSignature = true;
    seeds.emplace_back("local-signature", buildZip({sig}));
  }
  {
    ArchiveSpec a;
    a.truncateDirectoryBy = 10;
    seeds.emplace_back("cut-directory", buildZip({file("a"), file("b")}, a));
    ArchiveSpec c;
    c.commentLength = 500;
    seeds.emplace_back("comment-length", buildZip({file("a")}, c));
    ArchiveSpec n;
    n.recordCount = 5;
    seeds.emplace_back("record-count", buildZip({file("a")}, n));
  }
  {
    // Long runs of zeros compress a thousandfold: a small input with a large output.
    seeds.emplace_back("zeros", buildZip({file("zeros", std::string(1 << 20, '\0'), 8)}));
  }
  for (const auto& [name, bytes] : seeds) writeSeed(out + "/archive", name + ".zip", bytes);
}

void textSeeds(const std::string& out, const std::string& target, const std::vector<std::string>& texts) {
  int i = 0;
  for (const std::string& t : texts) writeSeed(out + "/" + target, std::to_string(i++), t);
}

// The tab-separated rows of a vector file, comment lines and the heading left out.
std::vector<std::vector<std::string>> rows(const std::string& file) {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(file);
  std::string line;
  bool heading = true;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (heading) {
      heading = false;
      continue;
    }
    std::vector<std::string> fields;
    std::istringstream fs(line);
    for (std::string f; std::getline(fs, f, '\t');) fields.push_back(f);
    out.push_back(fields);
  }
  return out;
}

std::string unescapeLineEnds(std::string s) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"\\r", "\r"}, {"\\n", "\n"}}) {
    for (size_t i = 0; (i = s.find(from, i)) != std::string::npos; i += to.size()) s.replace(i, from.size(), to);
  }
  return s;
}

void corpusSeeds(const std::string& out, const std::string& corpus) {
  std::vector<std::string> status;
  for (const auto& r : rows(corpus + "/http_status_line_vectors.tsv"))
    if (r.size() > 1) status.push_back(unescapeLineEnds(r[1]));
  std::vector<std::string> proxies;
  for (const auto& r : rows(corpus + "/noproxy_vectors.tsv")) {
    if (r.size() < 7) continue;
    const bool cgi = r[4].find("REQUEST_METHOD=") != std::string::npos;
    proxies.push_back(r[1] + "\n" + r[2] + "\n" + r[3] + "\n" + (cgi ? "GET" : "") + "\n" + r[5] + "\n" + r[6]);
  }
  int i = 0;
  for (const std::string& t : status) writeSeed(out + "/status_line", "corpus-" + std::to_string(i++), t);
  i = 0;
  for (const std::string& t : proxies) writeSeed(out + "/proxy", "corpus-" + std::to_string(i++), t);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: make_seeds OUTDIR [CORPUSDIR]\n";
    return 2;
  }
  const std::string out = argv[1];
  archiveSeeds(out);
  // Path target: the destination, a zero byte, then the name.
  using namespace std::string_literals;
  textSeeds(out, "path",
            {"work\0../x"s, "work\0a/../../work2/x"s, "C:\\work\0..\\..\\x"s, "\\\\host\\share\\d\0..\\..\\..\\x"s,
             "a/./b/../c"s, "..\\a\\.\\..\\..\\b"s, "//srv/share/x/../.."s, "C:"s, "C:.."s, "/\0//"s, "d\0./c:x"s,
             "\\\\?\\C:\\x\0y"s});
  textSeeds(out, "status_line",
            {"HTTP/1.1 200 OK\r\n\r\n", "HTTP/1.0 303 \r\n\r\n", "HTTP/1.1 404 Not Found\r\nA: b\r\n\r\n",
             "HTTP/1.1  503\n\n", "HTTP/12.3 999 x", "HTTP/1.1 20 OK", "200", "HTTP/1.1 200 OK\r\nx"});
  // Proxy target: HTTP_PROXY, HTTPS_PROXY, NO_PROXY, REQUEST_METHOD, the request address and
  // a text for the name and address helpers, one per line.
  textSeeds(out, "proxy",
            {"127.0.0.1:8080\n\n\n\nhttp://example.com\nexample.com",
             "http://user:p%40ss@proxy:3128\nhttps://[::1]:443/x\n.example.com, "
             "10.0.0.0/8\n\nhttps://a.example.com/\n10.1.2.3",
             "socks5://h:1080\nsocks5://h:1080\n*\nGET\nhttp://x:80/\n::ffff:1.2.3.4",
             "cache.corp:1234\n\nexample.com:80,[::1]:8443\n\nhttp://EXAMPLE.com:80\nb\xc3\xbc\x63her.example",
             "http://[fe80::1%25eth0]:3128\n\nlocalhost\n\nhttp://[fe80::1%eth0]/\n1::2:3:4:5:6:7"});
  if (argc == 3) corpusSeeds(out, argv[2]);
  return 0;
}
