// The shared text rules, from tables.
#include "base/text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

TEST(Text, CaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ(base::text::toLower("HTTPS://Host.EXAMPLE/Path"), "https://host.example/path");
  // "@" and "[" sit just before "A" and just after "Z"; bytes above 0x7f are not letters.
  EXPECT_EQ(base::text::toLower("@AZ[`az{"), "@az[`az{");
  EXPECT_EQ(base::text::toLower("\xc3\x89\xc3\xa9"), "\xc3\x89\xc3\xa9");
  EXPECT_EQ(base::text::toLower(""), "");

  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Content-Encoding", "content-encoding", true},
      {"LOCATION", "location", true},
      {"", "", true},
      {"location", "locations", false},
      {"locatioN ", "location", false},
      {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are not letters
      {"[", "{", false},
      {"\xc3\x89", "\xc3\xa9", false},  // É and é: ASCII case only
  };
  for (const Case& c : cases) EXPECT_EQ(base::text::equalsIgnoreCase(c.a, c.b), c.equal) << c.a << " | " << c.b;
}

TEST(Text, TrimRemovesBlanksAtBothEnds) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"  gzip\t", "gzip"},
      {"\r\n a b \r\n", "a b"},
      {"a \t b", "a \t b"},
      {" \t\r\n", ""},
      {"", ""},
      {"\va\f", "\va\f"},  // only space, tab, CR and LF are blanks
      {std::string("\0x\0", 3), std::string("\0x\0", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(base::text::trim(c.in), c.out) << c.in;
}

TEST(Text, HexDigitsBothWays) {
  const std::string digits = "0123456789abcdefABCDEF";
  const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(base::text::hexValue(digits[i]), values[i]) << digits[i];
  for (char c : std::string("/:@G`gx \xff", 9)) EXPECT_EQ(base::text::hexValue(c), -1) << c;

  const std::array<unsigned char, 6> bytes = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xff};
  EXPECT_EQ(base::text::toHex(bytes), "00017f80abff");
  EXPECT_EQ(base::text::toHex({}), "");
}

TEST(Text, QuotedEscapesBackslashesQuotesAndControls) {
  struct Case {
    std::string in;
    std::string quoted;
  } cases[] = {
      {"C:\\Tools\\arduino-cli", "\"C:\\\\Tools\\\\arduino-cli\""},
      {"https://host/x", "\"https://host/x\""},
      {"", "\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"C:\\Users\\J\xc3\xbcrgen\\\xe6\x97\xa5", "\"C:\\\\Users\\\\J\xc3\xbcrgen\\\\\xe6\x97\xa5\""},
      {"dir with blank", "\"dir with blank\""},
      {std::string("\a\b\f\n\r\t\v\x1b\x7f", 9), "\"\\a\\b\\f\\n\\r\\t\\v\\x1b\\x7f\""},
      {std::string("\0", 1), "\"\\x00\""},
      // U+0080 to U+009F are controls too; U+00A0 and a lone 0xc2 are not.
      {"x\xc2\x85y", "\"x\\u0085y\""},
      {"\xc2\x80\xc2\x9f", "\"\\u0080\\u009f\""},
      {"\xc2\xa0", "\"\xc2\xa0\""},
      {"a\xc2", "\"a\xc2\""},
      {"\xc2"
       "A",
       "\"\xc2"
       "A\""},
      {"a\x9b"
       "2J",
       "\"a\\x9b"
       "2J\""},
  };
  for (const Case& c : cases) EXPECT_EQ(base::text::quoted(c.in), c.quoted) << c.in;
}

// A name from outside, as a console text shows it: controls escaped as in the quoted form,
// everything else (backslashes and quotes included) byte for byte.
TEST(Text, EscapeControlsLeavesOrdinaryNamesAlone) {
  struct Case {
    std::string in;
    std::string shown;
  } cases[] = {
      {"", ""},
      {"C:\\work\\Sketch\\a b.ino", "C:\\work\\Sketch\\a b.ino"},
      {"/home/j/\"x\"\\y", "/home/j/\"x\"\\y"},
      {"J\xc3\xbcrgen/\xe6\x97\xa5\xf0\x9f\x98\x80", "J\xc3\xbcrgen/\xe6\x97\xa5\xf0\x9f\x98\x80"},
      // U+201B and U+00A0: continuation bytes 9B and A0 inside well-formed sequences.
      {"\xe2\x80\x9b\xc2\xa0", "\xe2\x80\x9b\xc2\xa0"},
      // Bytes that are not UTF-8 but no control in any character set stay.
      {"caf\xe9\xff", "caf\xe9\xff"},
      {"a\\x1b", "a\\x1b"},
      // The hostile ones: a screen clear and a forged green line, a NUL, a line break.
      {"x\x1b[2J\x1b[32mdone\x1b[0m", "x\\x1b[2J\\x1b[32mdone\\x1b[0m"},
      {std::string("a\0b", 3), "a\\x00b"},
      {std::string("\a\b\f\n\r\t\v\x01\x1f\x7f", 10), "\\a\\b\\f\\n\\r\\t\\v\\x01\\x1f\\x7f"},
      // C1 in UTF-8 (CSI is U+009B), and as a lone byte, which an 8-bit terminal obeys.
      {"\xc2\x9b"
       "2J\xc2\x80\xc2\x9f",
       "\\u009b"
       "2J\\u0080\\u009f"},
      {"a\x9b"
       "2J\x80",
       "a\\x9b"
       "2J\\x80"},
      {"\xe2\x82"
       "b",
       "\xe2\\x82"
       "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(base::text::escapeControls(c.in), c.shown) << c.in;
}

}  // namespace
