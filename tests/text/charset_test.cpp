/*
 * Tests the conversions between UTF-8, GBK and UTF-32, and the G cache. The table tests pin down
 * single cases: a character GBK cannot hold, or an ill-formed byte, comes out as "?", and a zero
 * byte ends the text. The random test checks that long mixed texts convert exactly as their pieces
 * do, one after another. A full sweep of the double-byte range checks that every assigned
 * character survives a round trip. The last two tests check that G returns one stored string per
 * content, including when many threads call it at once.
 */
#include "core/text/charset.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace quillark {
namespace {

// Writes each byte as two upper-case hex digits with single spaces between them, so a failure
// shows which byte differs; "ab" gives "61 62" and an empty string gives "".
std::string Hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// One named conversion; `expected` is written the way Hex renders bytes.
struct Case {
  const char* name;
  std::string input;
  std::string expected;  // hex
};

TEST(Utf8ToGbk, ConvertsAndReplacesWhatGbkCannotHold) {
  const Case cases[] = {
      {"empty", "", ""},
      {"ascii", "abc 123", "61 62 63 20 31 32 33"},
      {"zhong", "\xE4\xB8\xAD", "D6 D0"},
      {"euro is the single byte 0x80", "\xE2\x82\xAC", "80"},
      {"emoji outside the BMP is one ?", "\xF0\x9F\x98\x80", "3F"},
      {"no-break space is not in GBK", "\xC2\xA0", "3F"},
      {"ideographic space", "\xE3\x80\x80", "A1 A1"},
      {"check mark is not in GBK", "\xE2\x9C\x93", "3F"},
      {"soft hyphen, zero-width space, zero-width joiner and BOM are not dropped",
       "\xC2\xAD\xE2\x80\x8B\xE2\x80\x8D\xEF\xBB\xBF", "3F 3F 3F 3F"},
      {"full-width letter", "\xEF\xBC\xA1", "A3 C1"},
      {"lone invalid byte", "\xFF", "3F"},
      {"overlong encoding: each byte", "\xC0\xAF", "3F 3F"},
      {"encoded surrogate: each byte", "\xED\xA0\x80", "3F 3F 3F"},
      {"truncated sequence before ASCII", "\xE4\xB8" "C", "3F 43"},
      {"truncated sequence at the end", "B\xE4\xB8", "42 3F"},
      {"lone continuation bytes", "\x80\xBF", "3F 3F"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "3F 3F 3F 3F"},
      {"GBK bytes are not UTF-8", "\xD6\xD0\xCE\xC4", "3F 3F 3F 3F"},
      {"zero byte ends the text", std::string("ab\0cd", 5), "61 62"},
      {"leading zero byte gives nothing", std::string("\0ab", 3), ""},
      {"check vector",
       "A\xE4\xB8\xAD\xE2\x82\xAC\xF0\x9F\x98\x80\xC2\xA0\xFF\xC0\xAF\xED\xA0\x80"
       "B\xE4\xB8"
       "C\xE2\x9C\x93\xE4\xB8",
       "41 D6 D0 80 3F 3F 3F 3F 3F 3F 3F 3F 42 3F 43 3F 3F"},
  };
  // EXPECT_EQ does not stop the loop, so every failing case is reported under its own name.
  for (const Case& c : cases) EXPECT_EQ(Hex(Utf8ToGbk(c.input)), c.expected) << c.name;
}

TEST(GbkToUtf8, ConvertsAndReplacesIllFormedInput) {
  const Case cases[] = {
      {"empty", "", ""},
      {"zhong", "\xD6\xD0", "E4 B8 AD"},
      {"euro", "\x80", "E2 82 AC"},
      {"ideographic space", "\xA1\xA1", "E3 80 80"},
      {"full-width digit", "\xA3\xB1", "EF BC 91"},
      {"truncated double-byte at the end", "a\xD6", "61 3F"},
      {"lead byte before a byte that cannot trail", "\xD6" "0", "3F 30"},
      {"lead byte before DEL", "\xD6\x7F", "3F 7F"},
      {"zero byte ends the text", std::string("\xD6\xD0\0\xD6\xD0", 5), "E4 B8 AD"},
      {"zero byte after a lead byte", std::string("\xD6\0a", 3), "3F"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(GbkToUtf8(c.input)), c.expected) << c.name;
}

TEST(Charset, LongMixedTextsConvertAsTheirPieces) {
  // Long texts go through the block-at-a-time paths; each piece is complete
  // on its own, so the whole must convert to the pieces' conversions joined.
  const std::vector<std::string> gbkPieces = {
      Utf8ToGbk("中"), Utf8ToGbk("连衣裙"), "\x80", "\xFF", "\x81" "0", "\xD6\x7F", Utf8ToGbk("￥")};
  const std::vector<std::string> utf8Pieces = {
      "中", "连衣裙", "€", "\xFF", "\xE4\xB8" "0", "\xC0\xAF", "\xF0\x9F\x98\x80", "\xC2\xA0"};
  // A fixed seed makes every run build the same texts, so a failing round can be repeated.
  std::mt19937 rng(936);
  for (int round = 0; round < 200; ++round) {
    std::string gbk, gbkExpected, utf8, utf8Expected;
    int pieces = static_cast<int>(rng() % 40);
    for (int i = 0; i < pieces; ++i) {
      // A run of 0 to 39 copies of one lower-case letter goes before each piece, so pieces land at
      // varied offsets within the long text.
      std::string ascii(rng() % 40, 'a' + static_cast<char>(rng() % 26));
      const std::string& g = gbkPieces[rng() % gbkPieces.size()];
      gbk += ascii + g;
      gbkExpected += ascii + GbkToUtf8(g);
      const std::string& u = utf8Pieces[rng() % utf8Pieces.size()];
      utf8 += ascii + u;
      utf8Expected += ascii + Utf8ToGbk(u);
    }
    // ASSERT stops at the first failing round and prints its number.
    ASSERT_EQ(Hex(GbkToUtf8(gbk)), Hex(gbkExpected)) << round;
    ASSERT_EQ(Hex(Utf8ToGbk(utf8)), Hex(utf8Expected)) << round;
    std::u32string points = GbkToUtf32(gbk);
    // Encoding the UTF-32 decode back to GBK must give the same bytes as going through UTF-8.
    ASSERT_EQ(Hex(Utf8ToGbk(GbkToUtf8(gbk))), Hex(Utf32ToGbk(points))) << round;
  }
}

TEST(Charset, EveryGbkCharacterRoundTrips) {
  // Every assigned double-byte character must come back as the same bytes,
  // or pages would change under a decode-then-encode (the regex path).
  int assigned = 0;
  // Lead bytes 0x81 to 0xFE with trail bytes 0x40 to 0xFE, except 0x7F, which the table above
  // shows is refused as a trail byte. A pair that decodes to "?" counts as unassigned and is
  // skipped.
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      std::string g{static_cast<char>(lead), static_cast<char>(trail)};
      std::string u = GbkToUtf8(g);
      if (u == "?") continue;
      ++assigned;
      ASSERT_EQ(Hex(Utf8ToGbk(u)), Hex(g));
      ASSERT_EQ(Hex(Utf32ToGbk(GbkToUtf32(g))), Hex(g));
    }
  }
  EXPECT_GT(assigned, 21000);  // GBK assigns 21,886 double-byte characters
}

TEST(Charset, Utf32RoundTripAndReplacement) {
  EXPECT_EQ(GbkToUtf32("a\xD6\xD0"), U"a\u4E2D");
  // A zero byte ends the text in the UTF-32 decode too.
  EXPECT_EQ(GbkToUtf32(std::string("a\0b", 3)), U"a");
  EXPECT_EQ(Hex(Utf32ToGbk(U"\u4E2D\u00A0\U0001F600x")), "D6 D0 3F 3F 78");
  // Surrogates and values beyond Unicode are not characters.
  std::u32string odd{char32_t(0xD800), char32_t(0x110000)};
  EXPECT_EQ(Utf32ToGbk(odd), "??");
}

TEST(G, ConvertsOnceAndKeepsTheSameText) {
  const std::string& a = G("数据采集完毕!");
  EXPECT_EQ(GbkToUtf8(a), "数据采集完毕!");
  // Getting the same address on the second call shows that the text is converted once and the
  // reference stays valid.
  EXPECT_EQ(&a, &G("数据采集完毕!"));
  std::string copy = "数据采集完毕!";
  EXPECT_EQ(&a, &G(copy));  // keyed by contents, not by the pointer
}

TEST(G, IsSafeFromManyThreads) {
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, and the slots are read only after every join, so the
  // vector needs no lock.
  std::vector<const std::string*> seen(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i, &seen] {
      // Two hundred new keys per thread make the cache grow while other threads look up "宝贝",
      // which must still resolve to one stored string.
      for (int k = 0; k < 200; ++k) G(std::to_string(k) + "条");
      seen[i] = &G("宝贝");
    });
  }
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(Hex(*seen[0]), "B1 A6 B1 B4");
  EXPECT_EQ(GbkToUtf8(G("199条")), "199条");
}

}  // namespace
}  // namespace quillark
