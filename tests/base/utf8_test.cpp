// The UTF-8 <-> UTF-16 rules of the Windows build, on every platform.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using base::utf8::decodeOne;
using base::utf8::fromUtf16;
using base::utf8::toUtf16;

TEST(Utf8, ToUtf16Table) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  const Case cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"na\xC3\xAFve \xC3\xBC", u"na\u00efve \u00fc"},
      {"\xE2\x82\xAC", u"\u20ac"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},                   // outside the BMP: a surrogate pair
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // kept; callers refuse it
      {"a\xFF"
       "b",
       u"a\ufffdb"},                                      // never valid
      {"\x80", u"\ufffd"},                                // stray continuation byte
      {"\xC3", u"\ufffd"},                                // truncated at the end
      {"\xC3(", u"\ufffd("},                              // truncated before ASCII
      {"\xE2\x82", u"\ufffd\ufffd"},                      // each byte of a broken sequence
      {"\xC0\xAF", u"\ufffd\ufffd"},                      // overlong "/"
      {"\xE0\x80\xAF", u"\ufffd\ufffd\ufffd"},            // overlong "/" in three bytes
      {"\xE0\xA0\x80", u"\u0800"},                        // the smallest three-byte value
      {"\xF0\x8F\xBF\xBF", u"\ufffd\ufffd\ufffd\ufffd"},  // overlong in four bytes
      {"\xED\x9F\xBF", u"\ud7ff"},                        // just below the surrogates
      {"\xED\xA0\x80", u"\ufffd\ufffd\ufffd"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // above U+10FFFF
      {"\xF5\x80\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // a lead byte that never starts one
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"\xE2\x82\xAC\xE2\x82", u"\u20ac\ufffd\ufffd"},  // a good sequence, then a cut one
  };
  for (const Case& c : cases) EXPECT_EQ(toUtf16(c.in), c.out) << "in: " << testing::PrintToString(c.in);
}

TEST(Utf8, FromUtf16Table) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  const Case cases[] = {
      {u"", ""},
      {u"na\u00efve", "na\xC3\xAFve"},
      {u"\u20ac", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},                             // lone high surrogate
      {std::u16string(1, char16_t(0xDC00)) + u"x", "\xEF\xBF\xBDx"},                     // lone low surrogate
      {std::u16string{char16_t(0xD800), u'x'}, "\xEF\xBF\xBDx"},                         // high, then no low
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // swapped
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(fromUtf16(c.in), c.out) << "in: " << testing::PrintToString(c.out);
}

TEST(Utf8, DecodeOneTakesOnlyTheFirstSequence) {
  struct Case {
    std::string in;
    size_t length;
    char32_t cp;  // when length > 0
  };
  const Case cases[] = {
      {"", 0, 0},
      {"A\xC3\xA9", 1, U'A'},
      {"\xC3\xA9z", 2, U'\u00e9'},
      {"\xE2\x82\xAC\xE2", 3, U'\u20ac'},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"\xC1\xBF", 0, 0},      // overlong two-byte
      {"\xBF", 0, 0},          // continuation first
      {"\xE2\x28\xA1", 0, 0},  // second byte not a continuation
  };
  for (const Case& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(decodeOne(c.in, cp), c.length) << testing::PrintToString(c.in);
    if (c.length > 0) {
      EXPECT_EQ(cp, c.cp) << testing::PrintToString(c.in);
    }
  }
}

TEST(Utf8, EveryWellFormedCodePointRoundTrips) {
  for (char32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x3000 ? 1 : 97)) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::u16string one;
    if (cp >= 0x10000) {
      one = {char16_t(0xD800 + ((cp - 0x10000) >> 10)), char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF))};
    } else {
      one = std::u16string(1, char16_t(cp));
    }
    const std::string utf8 = fromUtf16(one);
    ASSERT_EQ(toUtf16(utf8), one) << "U+" << std::hex << static_cast<uint32_t>(cp);
  }
}

}  // namespace
