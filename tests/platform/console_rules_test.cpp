// What the Windows console back end decides, from tables (src/platform/console_rules.h), on every
// platform.
#include "platform/console_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace platform::console::windows;

// A run as the table writes it: 'u' for UTF-8, 'c' for the code page, then its bytes.
using Piece = std::pair<char, std::string>;

std::vector<Piece> runsOf(std::string_view text) {
  std::vector<Piece> out;
  for (const TextRun& r : textRuns(text)) out.emplace_back(r.utf8 ? 'u' : 'c', std::string(r.bytes));
  return out;
}

TEST(TextRuns, BytesThatAreNotUtf8GoByTheCodePageAndUtf8StaysAsItIs) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Piece> runs;
  } cases[] = {
      {"empty", "", {}},
      {"ASCII", "board list\n", {{'u', "board list\n"}}},
      {"UTF-8 letters",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n",
       {{'u', "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n"}}},
      {"a zero byte is UTF-8", std::string("a\0b", 3), {{'u', std::string("a\0b", 3)}}},
      // "café" in code page 1252 and in 437.
      {"E9 alone", "caf\xE9\n", {{'u', "caf"}, {'c', "\xE9"}, {'u', "\n"}}},
      {"82 alone", "caf\x82", {{'u', "caf"}, {'c', "\x82"}}},
      {"at the start", "\xE9t\xE9", {{'c', "\xE9"}, {'u', "t"}, {'c', "\xE9"}}},
      {"a stretch of them", "\xC4\xE9\xFF\xFE!", {{'c', "\xC4\xE9\xFF\xFE"}, {'u', "!"}}},
      // "ÄÖ" in 1252 is C4 D6: a lead byte and no continuation.
      {"lead bytes without continuation", "\xC4\xD6", {{'c', "\xC4\xD6"}}},
      {"UTF-8 beside code-page bytes",
       "\xC3\xA9\xE9\xC3\xA9",
       {{'u', "\xC3\xA9"}, {'c', "\xE9"}, {'u', "\xC3\xA9"}}},
      {"a cut sequence", "x\xE2\x82", {{'u', "x"}, {'c', "\xE2\x82"}}},
      {"overlong", "\xC0\xAF/", {{'c', "\xC0\xAF"}, {'u', "/"}}},
      {"an encoded surrogate", "\xED\xA0\x80", {{'c', "\xED\xA0\x80"}}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {{'c', "\xF4\x90\x80\x80"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(runsOf(c.text), c.runs) << c.what;
}

TEST(ControlReaction, CtrlCAndCtrlBreakInterruptEveryEventErasesTheStatusLine) {
  struct Case {
    const char* event;
    uint32_t number;
    bool interrupt;
  } cases[] = {
      {"CTRL_C_EVENT", 0, true},       {"CTRL_BREAK_EVENT", 1, true},     {"CTRL_CLOSE_EVENT", 2, false},
      {"CTRL_LOGOFF_EVENT", 5, false}, {"CTRL_SHUTDOWN_EVENT", 6, false}, {"an unknown number", 3, false},
  };
  for (const Case& c : cases) {
    const ControlReaction r = controlReaction(c.number);
    EXPECT_EQ(r.interrupt, c.interrupt) << c.event;
    EXPECT_TRUE(r.eraseStatus) << c.event;
  }
}

}  // namespace
