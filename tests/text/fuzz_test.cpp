// Random bytes through every text and encoding helper: no crash, results
// within bounds, and the fast searches agree with a plain character walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "core/text/charset.h"
#include "core/text/encoding.h"
#include "core/text/text.h"

namespace quillark {
namespace {

constexpr auto npos = std::string::npos;

// Bytes that steer the helpers into their interesting paths, mixed with high
// bytes (double-byte leads and trails) and anything at all.
std::string RandomText(std::mt19937& rng, std::size_t maxLen) {
  static const char kSteering[] = "%u\\'\"\r\n#xXaA09eE.-+ /:{$}";
  std::uniform_int_distribution<std::size_t> len(0, maxLen);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> byte(0, 255);
  // sizeof counts the closing zero, so the last index is the size minus 2 and the zero is never
  // picked as a steering byte.
  std::uniform_int_distribution<std::size_t> steering(0, sizeof kSteering - 2);
  std::string s(len(rng), '\0');
  for (char& c : s) {
    // Kinds 0-3 pick a steering byte, 4-6 a byte from 0x80 to 0xFF, and 7-9 any byte including
    // zero, which is 40, 30 and 30 percent.
    const int k = kind(rng);
    if (k < 4) {
      c = kSteering[steering(rng)];
    } else if (k < 7) {
      c = static_cast<char>(0x80 + byte(rng) % 0x80);
    } else {
      c = static_cast<char>(byte(rng));
    }
  }
  return s;
}

bool IsHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Callers keep i at most text.size(), so the subtraction cannot wrap, and a marker that would run
// past the end fails before any byte is read.
bool MatchesAt(const std::string& text, std::size_t i, const std::string& marker, bool fold) {
  if (marker.size() > text.size() - i) return false;
  for (std::size_t k = 0; k < marker.size(); ++k) {
    const char a = text[i + k];
    const char b = marker[k];
    if (fold ? Fold(a) != Fold(b) : a != b) return false;
  }
  return true;
}

// The plain definition: walk character by character from `from`.
std::size_t WalkFind(const std::string& text, const std::string& marker, std::size_t from) {
  if (from > text.size()) return npos;
  // A high byte is taken as a lead and its next byte is skipped, so matches are tried only at
  // character starts; from itself counts as a start even when it falls on a trailing byte. i may
  // equal text.size() so that an empty marker is found at the end, and the break stops there. A
  // lead byte in last place steps i past the end, which ends the loop.
  for (std::size_t i = from; i <= text.size(); i += IsHigh(text[i]) ? 2 : 1) {
    if (MatchesAt(text, i, marker, false)) return i;
    if (i == text.size()) break;
  }
  return npos;
}

std::string WalkAfterLast(const std::string& text, const std::string& marker) {
  if (text.empty() || marker.empty()) return {};
  // Dropping the last byte means an occurrence that ends at the text's end does not count. In
  // "a|b|" with "|" the last one counted is at 1, giving "b|", because the cut below is taken from
  // the full text.
  const std::string scope = text.substr(0, text.size() - 1);
  std::size_t last = npos;
  for (std::size_t i = 0; i < scope.size(); i += IsHigh(scope[i]) ? 2 : 1) {
    if (MatchesAt(scope, i, marker, false)) last = i;
  }
  return last == npos ? std::string() : text.substr(last + marker.size());
}

std::string WalkReplace(const std::string& text, const std::string& search,
                        const std::string& replacement) {
  if (search.empty()) return text;
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // Folding makes the match ASCII case-insensitive. A match advances past itself, so occurrences
    // never overlap and inserted text is not searched again.
    if (MatchesAt(text, i, search, true)) {
      out += replacement;
      i += search.size();
    } else {
      // A lead byte stays with its trailing byte, except when the lead is the last byte; then it
      // is copied alone.
      const std::size_t w = IsHigh(text[i]) && i + 1 < text.size() ? 2 : 1;
      out.append(text, i, w);
      i += w;
    }
  }
  return out;
}

// Well-formed UTF-8: shortest forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte sets the length: 110xxxxx gives two, 1110xxxx three and 11110xxx four. A stray
    // continuation byte or F8-FF gives 0 and fails.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    // The minimum for each length rejects overlong forms: C0 80 decodes to 0, below 0x80, the
    // two-byte minimum.
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Checks only the alphabet: '%', upper-case hex digits, 'u' right after '%', and the bytes in
// keep. A '%' need not be followed by a full escape. The zero test is needed because strchr also
// finds keep's terminator.
bool IsPercentEncoded(const std::string& s, const char* keep) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') continue;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (hex || (c == 'u' && i > 0 && s[i - 1] == '%')) continue;
    if (keep != nullptr && c != '\0' && std::strchr(keep, c) != nullptr) continue;
    return false;
  }
  return true;
}

TEST(TextFuzz, RandomBytesThroughEveryHelper) {
  // The seed is fixed and the assertions print iter, so a failure replays exactly. Every 50th
  // iteration allows texts of up to 600 bytes.
  std::mt19937 rng(20261213);
  std::uniform_int_distribution<int> coin(0, 3);
  for (int iter = 0; iter < 4000; ++iter) {
    const std::string text = RandomText(rng, iter % 50 == 0 ? 600 : 48);
    const std::size_t n = text.size();
    // Markers: often cut out of the text itself so that searches do hit.
    std::string marker;
    // Three times in four, a non-empty text yields a marker of 1 to 4 bytes cut from it. substr
    // clamps at the end, so a marker cut near the end is shorter.
    if (n > 0 && coin(rng) != 0) {
      const std::size_t at = rng() % n;
      marker = text.substr(at, 1 + rng() % 4);
    } else {
      marker = RandomText(rng, 3);
    }
    const std::string other = RandomText(rng, 3);
    // from goes up to n+1, one past the end, where GbkFind and WalkFind must both give npos.
    const std::size_t from = n == 0 ? 0 : rng() % (n + 2);

    ASSERT_EQ(GbkFind(text, marker, from), WalkFind(text, marker, from)) << iter;
    ASSERT_EQ(TextAfterLastMarker(text, marker), WalkAfterLast(text, marker)) << iter;

    const std::string before = TextBeforeMarker(text, marker);
    // The text before the marker must be a prefix of the text, so it is never longer than the
    // text.
    ASSERT_EQ(text.compare(0, before.size(), before), 0);
    ASSERT_LT(before.size(), n + 1);

    const std::string between = TextBetween(text, marker, other);
    ASSERT_LE(between.size(), n);
    if (!between.empty()) {
      ASSERT_NE(text.find(between), npos);
    }

    ASSERT_EQ(MultiReplace(text, {{marker, other}}), WalkReplace(text, marker, other)) << iter;
    ASSERT_EQ(MultiReplace(text, {{marker, other}, {other, marker}}),
              WalkReplace(WalkReplace(text, marker, other), other, marker))
        << iter;

    ASSERT_LE(NormalizeUrl(text).size(), 7 + n * 7);

    const double number = LeadingNumber(text);
    // Overflow may give infinity, but the result must never be NaN.
    ASSERT_FALSE(std::isnan(number));
    (void)LeadingInteger(text);
    ASSERT_LE(FormatNumber(number).size(), 25u);

    const std::string u8plain = UrlEncodeUtf8(text, true);
    ASSERT_TRUE(IsPercentEncoded(u8plain, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-."));
    ASSERT_LE(u8plain.size(), 9 * n);
    ASSERT_TRUE(IsPercentEncoded(UrlEncodeUtf8(text), nullptr));
    // The GBK mode escapes each byte, so the result has exactly three characters per input byte.
    ASSERT_EQ(UrlEncodeGbk(text).size(), 3 * n);
    ASSERT_TRUE(IsPercentEncoded(UrlEncodeGbk(text, true), nullptr));

    const std::string unescaped = JsUnescape(text);
    ASSERT_LE(unescaped.size(), 2 * n) << iter;
    // A zero byte ends both the input and the decoding, so none can appear in the result.
    ASSERT_EQ(unescaped.find('\0'), npos);

    const std::string escaped = JsEscape(text);
    ASSERT_TRUE(IsPercentEncoded(
        escaped, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ@*_+-./"));
    // %uXXXX, the longest escape, is six characters, so six per input byte bounds the result.
    ASSERT_LE(escaped.size(), 6 * n);

    const std::string when = MillisToLocalTime(text);
    ASSERT_LE(when.size(), 40u);

    // Charsets: well-formed output, no zero byte, and a round trip through
    // the other charset changes nothing more once bad input became "?".
    const std::string asUtf8 = GbkToUtf8(text);
    ASSERT_TRUE(IsUtf8(asUtf8)) << iter;
    ASSERT_EQ(asUtf8.find('\0'), npos);
    // Once GbkToUtf8 has turned bad input into "?", a trip through the other charset and back must
    // change nothing.
    ASSERT_EQ(GbkToUtf8(Utf8ToGbk(asUtf8)), asUtf8) << iter;
    const std::string asGbk = Utf8ToGbk(text);
    ASSERT_LE(asGbk.size(), n);
    ASSERT_EQ(asGbk.find('\0'), npos);
    ASSERT_EQ(Utf8ToGbk(GbkToUtf8(asGbk)), asGbk) << iter;
  }
}

// Random 64-bit patterns reinterpreted as doubles cover NaN, infinities, subnormals and extreme
// exponents. The error is checked relative to the value: half a unit of the 13th digit is 5e-13 of
// a value whose leading digit is 1. The 5.1e-13 leaves a margin for rounding while the text is
// read back.
TEST(TextFuzz, NumbersRoundTripThroughFormatNumber) {
  std::mt19937_64 rng(7);
  for (int iter = 0; iter < 20000; ++iter) {
    const std::uint64_t bits = rng();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    const std::string text = FormatNumber(value);
    ASSERT_LE(text.size(), 25u) << text;
    // Non-finite values are checked for length only.
    if (!std::isfinite(value)) continue;
    // 13 significant digits: within half a unit of the 13th digit.
    const double back = LeadingNumber(text);
    if (std::fabs(value) < 1e-300) continue;  // subnormals lose digits of their own
    ASSERT_LE(std::fabs(back - value), std::fabs(value) * 5.1e-13) << text;
  }
}

TEST(TextFuzz, TimeStampsAreWellFormed) {
  std::mt19937_64 rng(11);
  // The range is the ±8.64e15 that MillisToLocalTime accepts, so each draw must give a non-empty
  // result.
  std::uniform_int_distribution<long long> millis(-8640000000000000LL, 8640000000000000LL);
  for (int iter = 0; iter < 2000; ++iter) {
    const std::string when = MillisToLocalTime(std::to_string(millis(rng)));
    ASSERT_FALSE(when.empty());
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    ASSERT_EQ(std::sscanf(when.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6) << when;
    // Seconds up to 60 allow for a leap second.
    ASSERT_TRUE(mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h < 24 && mi < 60 && s < 61) << when;
  }
}

}  // namespace
}  // namespace quillark
