// Fuzz target: the status of an answer, from the bytes of an HTTP/1.x head, its first line,
// or an HTTP/2 ":status" value.
//   - a parsed status has a three-digit code that its text begins with, and the text is the
//     end of the line as sent, without the blanks in front of it;
//   - a status line made of "HTTP/1.1 " and a parsed text parses to the same status;
//   - a head parses to its first line's status, or fails as that line does, or with
//     "unexpected EOF" when the empty line never comes;
//   - an HTTP/2 status is its code, a blank and the standard reason phrase.

#include <string>
#include <string_view>

#include "check.h"
#include "fetch/http/status_text.h"

namespace fuzz {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void checkStatus(const fetch::http::Status& s, std::string_view line, const std::string& what) {
  FUZZ_CHECK(s.code >= 0 && s.code <= 999, what);
  FUZZ_CHECK(s.text.size() >= 3 && isDigit(s.text[0]) && isDigit(s.text[1]) && isDigit(s.text[2]), what);
  FUZZ_CHECK(std::stoi(s.text.substr(0, 3)) == s.code, what);
  FUZZ_CHECK(s.text.size() == 3 || s.text[3] == ' ', what);
  FUZZ_CHECK(line.size() >= s.text.size() && line.substr(line.size() - s.text.size()) == s.text,
             what + ": the text is not the end of the line");
}

std::string describe(const base::Expected<fetch::http::Status>& s) {
  if (!s) return "error " + shown(s.error().text());
  return std::to_string(s->code) + " " + shown(s->text);
}

void checkLine(std::string_view line) {
  const auto s = fetch::http::parseStatusLine(line);
  const std::string what = "parseStatusLine(" + shown(line) + ") = " + describe(s);
  if (!s) {
    const std::string& e = s.error().text();
    FUZZ_CHECK(
        e == "malformed HTTP response" || e == "malformed HTTP status code" || e == "malformed HTTP version",
        what);
    return;
  }
  checkStatus(*s, line, what);
  const auto again = fetch::http::parseStatusLine("HTTP/1.1 " + s->text);
  FUZZ_CHECK(again && again->code == s->code && again->text == s->text,
             what + ", but its text reads back as " + describe(again));
}

void checkHead(std::string_view bytes) {
  const auto s = fetch::http::parseResponseHead(bytes);
  const std::string what = "parseResponseHead(" + shown(bytes) + ") = " + describe(s);
  if (bytes.empty()) {
    FUZZ_CHECK(!s && s.error().text() == "unexpected EOF", what);
    return;
  }
  std::string_view first = bytes.substr(0, bytes.find('\n'));
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  const auto line = fetch::http::parseStatusLine(first);
  if (!line) {
    FUZZ_CHECK(!s && s.error().text() == line.error().text(), what + ", its first line: " + describe(line));
    return;
  }
  if (s) {
    FUZZ_CHECK(s->code == line->code && s->text == line->text, what + ", its first line: " + describe(line));
  } else {
    FUZZ_CHECK(s.error().text() == "unexpected EOF", what);
  }
}

void checkHttp2(std::string_view value) {
  const auto s = fetch::http::http2Status(value);
  const std::string what = "http2Status(" + shown(value) + ") = " + describe(s);
  if (!s) {
    FUZZ_CHECK(s.error().text() == "malformed response from server: malformed non-numeric status pseudo header",
               what);
    return;
  }
  FUZZ_CHECK(s->code >= 0 && s->code <= 999, what);
  FUZZ_CHECK(s->text == std::to_string(s->code) + " " + std::string(fetch::http::reasonPhrase(s->code)), what);
}

}  // namespace

int statusLineOne(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkHead(input);
  checkLine(input.substr(0, input.find('\n')));
  checkLine(input);
  checkHttp2(input);
  return 0;
}

}  // namespace fuzz

#ifndef MARIVOLTA_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::statusLineOne(data, size); }
#endif
