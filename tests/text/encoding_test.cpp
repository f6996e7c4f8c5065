// Percent-encoders, script-style escapes and time-stamp text.
#include "core/text/encoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/text/charset.h"

namespace quillark {
namespace {

// Each row gives all four encoder results for one GBK input. Only the plain UTF-8 mode leaves
// letters, digits, '-' and '.' alone, and even there '_' becomes %5F and " ~" becomes %20%7E. The
// lone lead byte 0x81 is where the modes split: the GBK encoder copies it as %81, while each mode
// that goes through UTF-8 sees "?" and emits %3F.
TEST(UrlEncode, Cases) {
  struct Case {
    const char* name;
    std::string text;
    std::string utf8Plain;  // UrlEncodeUtf8(text, true)
    std::string utf8All;    // UrlEncodeUtf8(text, false)
    std::string gbk;        // UrlEncodeGbk(text, false)
    std::string gbkAsUtf8;  // UrlEncodeGbk(text, true)
  };
  const Case cases[] = {
      {"chinese", G("中"), "%E4%B8%AD", "%E4%B8%AD", "%D6%D0", "%E4%B8%AD"},
      {"plain set", "a-b.c_d", "a-b.c%5Fd", "%61%2D%62%2E%63%5F%64", "%61%2D%62%2E%63%5F%64",
       "%61%2D%62%2E%63%5F%64"},
      {"space and tilde", "Z9 ~", "Z9%20%7E", "%5A%39%20%7E", "%5A%39%20%7E", "%5A%39%20%7E"},
      {"empty", "", "", "", "", ""},
      {"invalid GBK becomes ?", "\x81", "%3F", "%3F", "%81", "%3F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UrlEncodeUtf8(c.text, true), c.utf8Plain) << c.name;
    EXPECT_EQ(UrlEncodeUtf8(c.text), c.utf8All) << c.name;
    EXPECT_EQ(UrlEncodeGbk(c.text), c.gbk) << c.name;
    EXPECT_EQ(UrlEncodeGbk(c.text, true), c.gbkAsUtf8) << c.name;
  }
}

TEST(JsUnescape, ValidLiteral) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  // 昞 is 95 5C: its trailing byte must not start an escape.
  const std::string bing = G("昞");
  // Worked octal rows: "\101" reads three digits, 65, which is "A", so "\1012" leaves a plain "2".
  // After a leading 4 at most two octal digits are read, so "\477" gives 39, the apostrophe, then
  // "7". Results are GBK, so a surrogate pair, a lone surrogate and U+00A0 come back as "?". A
  // decoded or raw zero cuts the result short.
  const Case cases[] = {
      {"unicode escapes", "\\u4e2d\\u6587", G("中文")},
      {"upper-case hex", "\\u4E2D", G("中")},
      {"escaped slash", "http:\\/\\/a.com\\/b", "http://a.com/b"},
      {"apostrophe round trip", "it's", "it's"},
      {"escaped apostrophe", "\\'x", "'x"},
      {"escaped double quote", "say \\\"hi\\\"", "say \"hi\""},
      {"right quote comes back as apostrophe", G("’"), "'"},
      {"control escapes", "a\\tb\\\\c", "a\tb\\c"},
      {"hex and octal", "\\x41\\101\\60", "AA0"},
      {"octal stops at three digits", "\\1012", "A2"},
      {"octal from 4 takes two digits", "\\477", "'7"},
      {"other escaped letter", "\\q\\x4", "qx4"},
      {"percent escapes", "%41%u4E2D%e9", "A" + G("中") + G("é")},
      {"percent not an escape", "100% %u12 %zz", "100% %u12 %zz"},
      {"CR LF kept", "x\r\ny\\u4e2d", "x\r\ny" + G("中")},
      {"leading CR dropped", "\ra", "a"},
      {"leading CR before CR LF dropped", "\r\r\na", "\r\na"},
      {"trailing byte 5C is no backslash", bing + "u4e2d", bing + "u4e2d"},
      {"surrogate pair GBK lacks", "\\ud83d\\ude00!", "?!"},
      {"lone surrogate", "%uD800x", "?x"},
      {"NBSP has no GBK form", "%A0", "?"},
      {"decoded zero ends the text", "ab\\x00cd", "ab"},
      {"zero byte ends the input", std::string("a\0\\u4e2d", 8), "a"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsUnescape(c.in), c.want) << c.name;
  }
}

// Each input here holds a lone LF, a lone CR or a final unpaired backslash, and then backslash
// escapes stay as written while only percent escapes decode. %XX decodes when both digits are hex.
// %u decodes only when its four digits are hex and the first is 1 to 9, so "%u4e2d" becomes 中
// while "%u00e9" and "%uabcd" stay.
TEST(JsUnescape, FallbackWhenNoValidLiteral) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"lone LF, plain and %u", "a\nb%u4e2dc", "a\nb" + G("中") + "c"},
      {"%u digits starting with 0 stay", "\n%u00e9", "\n%u00e9"},
      {"%u digits without a decimal lead stay", "\n%uabcd", "\n%uabcd"},
      {"%u with non-hex digits stays", "\n%u12zz", "\n%u12zz"},
      {"%XX", "\n%41%e9", "\nA" + G("é")},
      {"%XX with non-hex stays", "\n%zz1", "\n%zz1"},
      {"% near the end copied", "\n%4", "\n%4"},
      {"%u near the end", "\n%u4e2", "\n%u4e2"},
      {"%00 adds nothing", "\n%00x", "\nx"},
      {"backslash escapes stay", "\n\\x41\\n", "\n\\x41\\n"},
      {"final unpaired backslash", "a%41\\", "aA\\"},
      {"CR LF pairs kept beside a lone CR", "a\r\nb\rc", "a\r\nb\rc"},
      {"apostrophe kept", "\n'%u4e2d'", "\n'" + G("中") + "'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsUnescape(c.in), c.want) << c.name;
  }
}

// Code points below 256 become %XX and higher ones %uXXXX, both in upper-case hex; a-z, A-Z and
// @*_+-./ pass through. The apostrophe is written as %u2019, like the right quote, and JsUnescape
// turns that quote back into an apostrophe. GBK byte 0x80 reads as the euro sign, U+20AC.
TEST(JsEscape, Cases) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"chinese", G("连衣裙"), "%u8FDE%u8863%u88D9"},
      {"space", "a b", "a%20b"},
      {"kept set", "a+b/c@d*e_f-g.h", "a+b/c@d*e_f-g.h"},
      {"apostrophe", "'", "%u2019"},
      {"right quote", G("’"), "%u2019"},
      {"below 256", "~%\"" + G("é"), "%7E%25%22%E9"},
      {"backslash and line break", "\\\r\n", "%5C%0D%0A"},
      {"euro sign in GBK", "\x80", "%u20AC"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsEscape(c.in), c.want) << c.name;
  }
}

// Pins TZ for each test so that MillisToLocalTime's local-time text is fixed. TearDown then puts
// the old value back, or unsets TZ, so later tests see the zone they started with.
class MillisToLocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    hadTz_ = old != nullptr;
    // The value is copied because the setenv below may overwrite or free the buffer that getenv
    // returned.
    if (hadTz_) oldTz_ = old;
    // UTC+8 spelt as a POSIX rule, so no zone database is needed.
    setenv("TZ", "CST-8", 1);
    // Without tzset the C library may keep the zone it read earlier.
    tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

// Month and day are unpadded; the time fields have two digits. "-1" is one millisecond before the
// epoch, 23:59:59 UTC, so 07:59:59 here. Blank input counts as 0, and hex and a leading '+' are
// read. 8.64e15 is the largest value accepted: one millisecond more, trailing junk, infinity or
// overflow each give an empty string.
TEST_F(MillisToLocalTimeTest, AtUtcPlus8) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", "1970-1-1 08:00:00"},
      {"0", "1970-1-1 08:00:00"},
      {" \t ", "1970-1-1 08:00:00"},
      {"1000", "1970-1-1 08:00:01"},
      {"999.9", "1970-1-1 08:00:00"},
      {"-1", "1970-1-1 07:59:59"},
      {"1700000000000", "2023-11-15 06:13:20"},
      {" 1609459200999 ", "2021-1-1 08:00:00"},
      {"1.6094592e12", "2021-1-1 08:00:00"},
      {"0x3E8", "1970-1-1 08:00:01"},
      {"+1000", "1970-1-1 08:00:01"},
      {"8.64e15", "275760-9-13 08:00:00"},
      {"8.64e15.", ""},
      {"8640000000000001", ""},
      {"abc", ""},
      {"12abc", ""},
      {"Infinity", ""},
      {"1e999", ""},
      {"0x", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MillisToLocalTime(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace quillark
