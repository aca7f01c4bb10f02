// The 8-bit text rule and its UTF-8 bridge: one answer for what is text.
#include <gtest/gtest.h>

#include "platform/TextCodec.h"

TEST(TextCodec, Utf8CheckAgreesWithTheLocaleRuleAndConvertsBothWays) {
  struct Case {
    std::string Bytes;
    bool Utf8;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9 \xE2\x80\x93 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true},  // 2, 3, 4 bytes, the last code point
      {"\xE9", false},                                                    // Latin-1
      {"\xC0\x80", false},                                                // overlong NUL
      {"\xE0\x80\xAF", false},                                            // overlong '/'
      {"\xF0\x80\x80\xAF", false},
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},
      {"\xC3", false},  // cut short
      {"\xE2\x80", false},
      {"\x80", false},  // a lone continuation byte
      {"a\xC3(", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Bytes));
    EXPECT_EQ(plat::IsUtf8(c.Bytes), c.Utf8);
    // The locale of the tests is UTF-8: the two rules are one.
    EXPECT_EQ(plat::IsLocaleText(c.Bytes), c.Utf8);
    std::string out = "stale";
    EXPECT_EQ(plat::AnsiToUtf8(c.Bytes, out), c.Utf8);
    EXPECT_EQ(out, c.Utf8 ? c.Bytes : "");
    EXPECT_EQ(plat::Utf8ToAnsi(c.Bytes, out), c.Utf8);
    EXPECT_EQ(out, c.Utf8 ? c.Bytes : "");
  }
}
