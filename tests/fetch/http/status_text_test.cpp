#include "fetch/http/status_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "support/require.h"
#include "support/tsv.h"

namespace {

using tsv::splitTabs;

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t i = 0; (i = s.find(from, i)) != std::string::npos; i += to.size()) s.replace(i, from.size(), to);
  return s;
}

TEST(StatusText, OurOwnCases) {
  struct Case {
    const char* line;
    int code;
    const char* text;
  } cases[] = {
      {"HTTP/1.1 404 Not Found", 404, "404 Not Found"},
      {"HTTP/1.1 503", 503, "503"},
      {"HTTP/1.0 200  Two  blanks kept ", 200, "200  Two  blanks kept "},
      {"HTTP/1.1   302 Found", 302, "302 Found"},  // blanks after the version are skipped
  };
  for (const Case& c : cases) {
    auto s = fetch::http::parseStatusLine(c.line);
    ASSERT_TRUE(s.ok()) << c.line << ": " << s.error().text();
    EXPECT_EQ(s->code, c.code) << c.line;
    EXPECT_EQ(s->text, c.text) << c.line;
  }
  EXPECT_EQ(fetch::http::http2Status(std::string_view("404"))->text, "404 Not Found");
  EXPECT_EQ(fetch::http::http2Status(std::string_view("599"))->text, "599 ");
  EXPECT_EQ(fetch::http::http2Status(std::string_view("418"))->text, "418 I'm a teapot");
}

// Outside vectors: HTTP/1.x heads and HTTP/2 ":status" values, and the status text or error
// they give.
TEST(StatusText, CorpusVectors) {
  const auto lines = tsv::dataLines(std::string(MARIVOLTA_CORPUS_DIR) + "/http_status_line_vectors.tsv");
  MARIVOLTA_NEED(lines, "corpus not present");
  int checked = 0;
  for (const std::string& line : *lines) {
    auto cols = splitTabs(line);
    ASSERT_GE(cols.size(), 5u) << line;
    const std::string &source = cols[0], &input = cols[1], &status = cols[2], &code = cols[3], &error = cols[4];
    // Rows about what a server writes say nothing about reading a response.
    if (source.find("server side") != std::string::npos) continue;
    SCOPED_TRACE(line);
    base::Expected<fetch::http::Status> got = base::Error::failure("not parsed");
    if (input.rfind(":status ", 0) == 0) {
      std::string value = input.substr(8, input.find(' ', 8) - 8);
      got = fetch::http::http2Status(std::string_view(value));
    } else if (input.rfind("(no :status", 0) == 0) {
      got = fetch::http::http2Status(std::nullopt);
    } else if (status.rfind("reason=", 0) == 0) {
      // A status-line reader's behaviour: the input is the status line alone.
      got = fetch::http::parseStatusLine(replaceAll(input, "\\r\\n", ""));
    } else {
      std::string head = input == "(empty input)" ? "" : replaceAll(input, "\\r\\n", "\r\n");
      // "..." stands for the rest of a complete head.
      if (head.size() >= 3 && head.compare(head.size() - 3, 3, "...") == 0)
        head.replace(head.size() - 3, 3, "\r\n");
      got = fetch::http::parseResponseHead(head);
    }
    if (!error.empty()) {
      ASSERT_FALSE(got.ok()) << got->text;
      EXPECT_EQ(got.error().text(), error);
    } else {
      ASSERT_TRUE(got.ok()) << got.error().text();
      EXPECT_EQ(got->code, std::stoi(code));
      std::string expected = status;
      if (status.rfind("reason=\"", 0) == 0) {  // a reason field: the code, then the reason if any
        std::string reason = status.substr(8, status.size() - 9);
        expected = code + (reason.empty() ? "" : " " + reason);
      }
      EXPECT_EQ(got->text, expected);
    }
    ++checked;
  }
  EXPECT_GT(checked, 30);
}

}  // namespace
