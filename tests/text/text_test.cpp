// Text helpers over GBK byte strings. Chinese test texts go through G(); the
// few raw bytes below build markers that straddle character boundaries.
#include "core/text/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quillark {
namespace {

// 乤 is 81 61 and 丄 is 81 41: their trailing bytes read as "a" and "A".
// 昞 is 95 5C: its trailing byte reads as a backslash.
const std::string& Zha() { return G("乤"); }
const std::string& Shang() { return G("丄"); }
const std::string& Bing() { return G("昞"); }

constexpr auto npos = std::string::npos;

// A match counts only at a character start; the scan steps two bytes over each high byte.
// Zha()+"a" is 81 61 61: the 'a' at 1 trails 0x81, so the answer is 2. In "ab"+zz from 3, the D0
// at 3 is taken as a lead paired with D6, so no match begins at 3 or 5. From 1 in zz, D0 D6
// matches because from counts as a start. The 4000 B0 bytes pair evenly, so the 'a' at 4000 starts
// a character.
TEST(GbkFind, StepsOverDoubleByteCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::string marker;
    std::size_t from;
    std::size_t want;
  };
  const std::string zz = G("中中");  // D6 D0 D6 D0
  const Case cases[] = {
      {"plain", "abcabc", "bc", 0, 1},
      {"from skips earlier", "abcabc", "bc", 2, 4},
      {"missing", "abc", "x", 0, npos},
      {"marker longer than text", "ab", "abc", 0, npos},
      {"trailing byte a is not a", Zha(), "a", 0, npos},
      {"trailing byte skipped, later a found", Zha() + "a", "a", 0, 2},
      {"trailing backslash is not a backslash", Bing() + "x\\", "\\", 0, 3},
      {"marker across two characters", zz, "\xD0\xD6", 0, npos},
      {"double-byte marker on boundary", "x" + zz, G("中"), 0, 1},
      {"from inside a run counts from there", "ab" + zz, G("中"), 3, npos},
      {"from counts as a character start", zz, "\xD0\xD6", 1, 1},
      {"long run of high bytes", std::string(4000, '\xB0') + "a" + Zha() + "a", "a", 0, 4000},
      {"a after a lead byte is its trailing byte", "x\xB0" + std::string("aa"), "a", 0, 3},
      {"empty marker matches at from", "abc", "", 2, 2},
      {"empty marker at end", "abc", "", 3, 3},
      {"from past end", "abc", "", 4, npos},
      {"empty text", "", "a", 0, npos},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GbkFind(c.text, c.marker, c.from), c.want) << c.name;
  }
}

// The 20000 D6 D0 pairs hold D0 D6 at each odd offset from 1 to 39997, each one a trailing byte
// plus the next lead. All 19999 candidates must be rejected before the real pair after "x" is
// found.
TEST(GbkFind, ManyRejectedCandidatesInOneRun) {
  // Every candidate of "\xD0\xD6" lies on a trailing byte; the scan must
  // still find the real one at the end.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += G("中");
  text += "x";
  text += "\xD0\xD6";
  EXPECT_EQ(GbkFind(text, "\xD0\xD6"), text.size() - 2);
}

// Left is found first, and right is searched from where left ends, so "aXXb" with "XX" and "X"
// gives empty. A missing marker or an empty right gives empty; an empty left starts at the
// beginning. In a marker, "#" followed by 引号 stands for a double quote, while 引 alone stays
// literal. Both searches skip trailing bytes: in "[" + 81 61 + "a]" the right marker "a" is found
// after Zha, not inside it.
TEST(TextBetween, Cases) {
  struct Case {
    const char* name;
    std::string text;
    std::string left;
    std::string right;
    std::string want;
  };
  const std::string q = "#" + G("引号");
  const Case cases[] = {
      {"simple", "a[x]b", "[", "]", "x"},
      {"first left only", "[a][b]", "[", "]", "a"},
      {"right only before left", "]a[b", "[", "]", ""},
      {"right both sides of left", "]a[b]", "[", "]", "b"},
      {"empty between", "a[]b", "[", "]", ""},
      {"left missing", "abc", "[", "c", ""},
      {"right missing", "a[bc", "[", "]", ""},
      {"empty left means from start", "abc]d]", "", "]", "abc"},
      {"empty right gives empty", "a[bc", "[", "", ""},
      {"empty text", "", "[", "]", ""},
      {"both quote words", "x=\"one\" y=\"two\"", q, q, "one"},
      {"quote word inside marker", "<td class=\"n\">v</td>", "class=" + q + "n" + q + ">", "</td>",
       "v"},
      {"quote word next to a hash", "a#\"b\"", "#" + q, q, "b"},
      {"partial quote word stays literal", "x#" + G("引") + "y\"", "#" + G("引"), "\"", "y"},
      {"right starts after left ends", "aXXb", "XX", "X", ""},
      {"trailing byte never a right marker", "[" + Zha() + "a]", "[", "a", Zha()},
      {"trailing byte never a left marker", Shang() + "Ax]", "A", "]", "x"},
      {"chinese markers", G("价格：12元"), G("价格："), G("元"), "12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextBetween(c.text, c.left, c.right), c.want) << c.name;
  }
}

// Each pass cuts one field and then drops everything through the first "</t>". Every item is
// non-empty, so the first empty field comes only once no "<t>" is left.
TEST(TextBetween, WorksOverLargePageInALoop) {
  // The scrapers cut hundreds of fields out of multi-megabyte pages.
  std::string page;
  for (int i = 0; i < 2000; ++i) page += G("标题") + "<t>item" + std::to_string(i) + "</t>";
  std::string rest = page;
  int found = 0;
  for (;;) {
    std::string field = TextBetween(rest, "<t>", "</t>");
    if (field.empty()) break;
    EXPECT_EQ(field, "item" + std::to_string(found));
    ++found;
    // 4 is the length of "</t>".
    rest = rest.substr(GbkFind(rest, "</t>") + 4);
  }
  EXPECT_EQ(found, 2000);
}

// Before is the text ahead of the first occurrence. After-last is the text after the last
// occurrence that ends before the final byte, so "a|b|" gives "b|" and "abc|" gives empty.
// Occurrences may overlap: "aa" in "aaaab" is last counted at 2, leaving "b". A missing or empty
// marker gives empty for both.
TEST(TextBeforeAndAfter, Cases) {
  struct Case {
    const char* name;
    std::string text;
    std::string marker;
    std::string before;
    std::string afterLast;
  };
  const Case cases[] = {
      {"once in the middle", "ab|cd", "|", "ab", "cd"},
      {"twice", "a|b|c", "|", "a", "c"},
      {"missing gives empty, not the text", "abc", "|", "", ""},
      {"at the start", "|abc", "|", "", "abc"},
      {"only at the very end", "abc|", "|", "abc", ""},
      {"end and once before", "a|b|", "|", "a", "b|"},
      {"multi-byte marker ending at end", "x<>y<>", "<>", "x", "y<>"},
      {"multi-byte marker only at end", "xy<>", "<>", "xy", ""},
      {"overlapping occurrences", "aaaab", "aa", "", "b"},
      {"trailing byte ignored", Zha() + "b", "a", "", ""},
      {"trailing byte ignored, real one kept", "1a2" + Zha(), "a", "1", "2" + Zha()},
      {"empty text", "", "|", "", ""},
      {"one-byte text equal to marker", "|", "|", "", ""},
      {"empty marker", "abc", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextBeforeMarker(c.text, c.marker), c.before) << c.name;
    EXPECT_EQ(TextAfterLastMarker(c.text, c.marker), c.afterLast) << c.name;
  }
}

// Only A-Z and a-z fold, and matching runs left to right without overlap. "<b>" also takes "<B>",
// so "a<b>b</b><B>c" gives "ab</b>c", and "aaa" with "aa" gives "ba".
TEST(MultiReplace, Cases) {
  EXPECT_EQ(MultiReplace("a<b>b</b><B>c", {{"<b>", ""}}), "ab</b>c");
  EXPECT_EQ(MultiReplace("HTTPS://x/hTtPs", {{"https", "http"}}), "http://x/http");
  // Inserted text is not searched again; occurrences do not overlap.
  EXPECT_EQ(MultiReplace("aaa", {{"a", "aa"}}), "aaaaaa");
  EXPECT_EQ(MultiReplace("aaaa", {{"aa", "b"}}), "bb");
  EXPECT_EQ(MultiReplace("aaa", {{"aa", "b"}}), "ba");
  // Pairs apply in order, each on the previous result.
  EXPECT_EQ(MultiReplace("abc", {{"a", "b"}, {"b", "c"}}), "ccc");
  EXPECT_EQ(MultiReplace("abc", {{"", "x"}}), "abc");
  EXPECT_EQ(MultiReplace("abc", {{"b", ""}}), "ac");
  EXPECT_EQ(MultiReplace("", {{"a", "b"}}), "");
  // Only A-Z and a-z fold; high bytes must match exactly.
  EXPECT_EQ(MultiReplace("\xC0x\xE0x", {{"\xC0x", "!"}}), "!\xE0x");
  // A trailing byte never starts a match, in either case.
  EXPECT_EQ(MultiReplace(Zha() + "A" + Shang() + "a", {{"a", "-"}}), Zha() + "-" + Shang() + "-");
  EXPECT_EQ(MultiReplace(Bing() + "\\", {{"\\", ""}}), Bing());
  // Up to five pairs take part.
  EXPECT_EQ(MultiReplace("abcdef", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}}),
            "12345f");
}

// Unlike MultiReplace, the match is exact, so "\U" stays.
TEST(ReplaceExact, CaseMatters) {
  EXPECT_EQ(ReplaceExact("\\u4e2d\\U4e2d", "\\u", "%u"), "%u4e2d\\U4e2d");
  EXPECT_EQ(ReplaceExact("abab", "ab", ""), "");
}

TEST(NormalizeUrl, EveryBranch) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"http kept, backslashes removed", "http:\\/\\/a.com/x\\y?z=http://", "http://a.com/xy?z=http://"},
      {"plain http unchanged", "http://item.taobao.com/item.htm?id=1", "http://item.taobao.com/item.htm?id=1"},
      {"https becomes http", "https://a.com/p", "http://a.com/p"},
      {"every https replaced", "https://a.com/https/x?u=HTTPS", "http://a.com/http/x?u=http"},
      {"https with backslash", "https://a.com\\/b", "http://a.com/b"},
      {"scheme-relative", "//item.taobao.com/item.htm?id=2", "http://item.taobao.com/item.htm?id=2"},
      {"upper-case scheme falls to //", "HTTP://a.com/b", "HTTP:http://a.com/b"},
      {"every // replaced", "//a.com//b", "http://a.comhttp://b"},
      {"json escaped", "http:\\/\\/a.com\\/b", "http://a.com/b"},
      {"bare host", "a.com/b", "http://a.com/b"},
      {"bare host keeps backslash", "a.com\\b", "http://a.com\\b"},
      {"empty", "", "http://"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeUrl(c.in), c.want) << c.name;
  }
}

// Leading whitespace, including the GBK full-width space, is skipped, and full-width digits, sign
// and point read like ASCII ones. Reading stops where the number cannot go on: "12e+" gives 12,
// "1.2.3" gives 1.2, and a lone lead byte at the end is ignored. A second sign or a text with no
// digit gives 0. Overflow gives ±infinity and underflow gives 0.
TEST(LeadingNumber, Cases) {
  struct Case {
    std::string text;
    double want;
  };
  const Case cases[] = {
      {"  -2.5e3x", -2500},
      {"12e", 12},
      {"12e+", 12},
      {"12E-1", 1.2},
      {"1e3", 1000},
      {"e3", 0},
      {".5", 0.5},
      {"5.", 5},
      {".", 0},
      {"-.", 0},
      {"+7", 7},
      {"--7", 0},
      {"", 0},
      {"abc", 0},
      {"3.95abc", 3.95},
      {"1.2.3", 1.2},
      {"\t\r\n\v\f 42", 42},
      {"00012", 12},
      {"1.2" + G("万"), 1.2},
      {G("万"), 0},
      {G("１２．５"), 12.5},
      {G("　") + G("－３"), -3},
      {G("１２") + "3", 123},
      {"1e400", std::numeric_limits<double>::infinity()},
      {"-1e400", -std::numeric_limits<double>::infinity()},
      {"1e-400", 0},
      {"0.0000001e-400", 0},
      {"1" + std::string(500, '0'), std::numeric_limits<double>::infinity()},
      {"1e99999999999999999999", std::numeric_limits<double>::infinity()},
      {"12\xA3", 12},  // lone lead byte at the end
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.want) << c.text;
  }
}

// Only ASCII decimal digits are read, so "4e2d" stops at 4 and full-width digits give 0, unlike
// LeadingNumber. Values past the range saturate at the long long limits.
TEST(LeadingInteger, Cases) {
  struct Case {
    std::string text;
    long long want;
  };
  const Case cases[] = {
      {"42abc", 42},
      {"  -17", -17},
      {"+5", 5},
      {"4e2d", 4},
      {"00e9", 0},
      {"abcd", 0},
      {"3.9", 3},
      {"", 0},
      {"-", 0},
      {"99999999999999999999", std::numeric_limits<long long>::max()},
      {"-9223372036854775808", std::numeric_limits<long long>::min()},
      {"-99999999999999999999", std::numeric_limits<long long>::min()},
      {G("１２"), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LeadingInteger(c.text), c.want) << c.text;
  }
}

// Results keep thirteen significant digits with trailing zeros dropped, so 0.1+0.2 prints 0.3 and
// -0 prints 0. Fixed notation covers 0.0001 up to below 1e13. 9999999999999.9 rounds to 1e13 and
// so takes the exponent form, and 0.00009 gives 9e-5. The exponent has no leading zeros and
// carries '+' when positive.
TEST(FormatNumber, Cases) {
  struct Case {
    double value;
    const char* want;
  };
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1, "-1"},
      {12.5, "12.5"},
      {1.10, "1.1"},
      {100, "100"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.3333333333333"},
      {2.0 / 3, "0.6666666666667"},
      {123456789.123456789, "123456789.1235"},
      {1234567890123.4, "1234567890123"},
      {9999999999999, "9999999999999"},
      {9999999999999.9, "1e+13"},
      {1e13, "1e+13"},
      {1.5e13, "1.5e+13"},
      {-2.25e20, "-2.25e+20"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00009, "9e-5"},
      {-1.5e-7, "-1.5e-7"},
      {5e-324, "4.940656458412e-324"},
      {1.7976931348623157e308, "1.797693134862e+308"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::nan(""), "NaN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatNumber(c.value), c.want) << c.value;
  }
}

// These values fit in 13 significant digits, so the text reads back exactly.
TEST(FormatNumber, ReadsBackThroughLeadingNumber) {
  for (double v : {0.5, 3.95, 1234.5678, 1e15, 2.5e-6, -42.0}) {
    EXPECT_DOUBLE_EQ(LeadingNumber(FormatNumber(v)), v) << v;
  }
}


// Trimming and removal take the ASCII space, and the two-byte full-width space A1 A1 only where it
// starts a character; a tab is left alone.
TEST(HeaderTextHelpers, SpacesAreFoundOnCharacterBoundariesOnly) {
  // 0xA1 0xA1 is the full-width space; "\xB0\xA1" + "\xA1\xB0" holds the same
  // two bytes across a character boundary, which is not a space.
  const std::string notSpace = "\xB0\xA1\xA1\xB0";
  struct Case {
    std::string text, trimmed, removed;
  };
  const Case cases[] = {
      {"  a b  ", "a b", "ab"},
      {G("　a　b　"), G("a　b"), "ab"},
      {notSpace, notSpace, notSpace},
      {" " + notSpace + " ", notSpace, notSpace},
      {"   ", "", ""},
      {"", "", ""},
      {"a\t", "a\t", "a\t"},  // only spaces count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimSpaces(c.text), c.trimmed) << c.text;
    EXPECT_EQ(RemoveSpaces(c.text), c.removed) << c.text;
  }
}

TEST(HeaderTextHelpers, CaseFreeFindAndSplit) {
  // "x: 1\r\n" is six bytes, so the case-free match starts at 6. A start past the only match gives
  // npos, and an empty needle matches at the start offset, even at the end.
  EXPECT_EQ(FindIgnoringAsciiCase("x: 1\r\nset-COOKIE: a", "Set-Cookie"), 6u);
  EXPECT_EQ(FindIgnoringAsciiCase("Set-Cookie", "Set-Cookie", 1), std::string_view::npos);
  EXPECT_EQ(FindIgnoringAsciiCase("abc", "", 3), 3u);
  EXPECT_EQ(AsciiLowered("HTTP://A.B/\xC4\xE3"), "http://a.b/\xC4\xE3");
  using Pieces = std::vector<std::string_view>;
  // The separator is matched whole and empty pieces are kept. ";;" holds only one "; ", which
  // leaves "b;". Two trailing CR LF give two empty pieces, and an empty text gives one empty
  // piece.
  EXPECT_EQ(SplitText("a; b;; c", "; "), (Pieces{"a", "b;", "c"}));
  EXPECT_EQ(SplitText("a\r\n\r\n", "\r\n"), (Pieces{"a", "", ""}));
  EXPECT_EQ(SplitText("", ";"), (Pieces{""}));
}

// Each UTF-8 text goes through G as GBK. The first number is read with commas dropped, and a
// following 万, even after a space, multiplies it by 10000. Later text, such as the upper end of a
// range, is ignored. A text with no digit gives nullopt.
TEST(AmountInText, ReadsPricesAndSalesTextsAsTheListsWriteThem) {
  const struct {
    const char* text;  // UTF-8
    std::optional<double> value;
  } cases[] = {
      {"128.00", 128},          {"1.2万+人付款", 12000}, {"1.2万", 12000},   {"月销 300+", 300},
      {"300+人收货", 300},      {"235", 235},           {"1,299.00", 1299}, {"¥ 59.90", 59.9},
      {"2.5 万", 25000},        {".5万", 5000},         {"99.50-120.00", 99.5},
      {"3万笔", 30000},         {"100+人付款", 100},    {"1,234", 1234},    {"月销 1,234笔", 1234},
      {"", std::nullopt},       {"暂无", std::nullopt}, {"万", std::nullopt}, {"-", std::nullopt},
      {"人付款", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AmountInText(G(c.text)), c.value);
  }
}

}  // namespace
}  // namespace quillark
