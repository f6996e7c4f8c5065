#include "core/text/encoding.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <type_traits>

#include "core/text/charset.h"
#include "core/text/text.h"

namespace quillark {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendPercent(std::string& out, unsigned char byte) {
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

int HexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Value of `count` hexadecimal digits starting at s[i], or -1 when any of
// them is missing or not a hexadecimal digit.
template <typename Text>
long HexAt(const Text& s, std::size_t i, std::size_t count) {
  if (i > s.size() || s.size() - i < count) return -1;
  long value = 0;
  for (std::size_t k = 0; k < count; ++k) {
    using Unit = std::make_unsigned_t<typename Text::value_type>;
    const int d = HexValue(static_cast<char32_t>(static_cast<Unit>(s[i + k])));
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

bool IsSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

void PushUtf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

// Code units back to GBK. Surrogate pairs join; a lone surrogate is "?".
// The text ends at a zero character, as every text does.
std::string Utf16ToGbk(const std::u16string& units) {
  std::u32string points;
  points.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      points.push_back(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      points.push_back(IsSurrogate(u) ? U'?' : u);
    }
  }
  return Utf32ToGbk(points);
}

bool IsOctal(char32_t c) { return c >= '0' && c <= '7'; }

// The body of a script string literal decoded by the edition-3 escape
// rules (with the octal escapes of its annex B). False when the body is not
// a valid literal: a line break in it, or a final unpaired backslash.
bool DecodeLiteralBody(const std::u32string& body, std::u16string& out) {
  const std::size_t n = body.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = body[i];
    if (c == '\r' || c == '\n') return false;
    if (c != '\\') {
      PushUtf16(out, c);
      continue;
    }
    if (i + 1 == n) return false;
    const char32_t e = body[++i];
    switch (e) {
      case 'b': out.push_back(0x08); continue;
      case 'f': out.push_back(0x0C); continue;
      case 'n': out.push_back(0x0A); continue;
      case 'r': out.push_back(0x0D); continue;
      case 't': out.push_back(0x09); continue;
      case 'v': out.push_back(0x0B); continue;
      case '\r':
      case '\n': return false;
      default: break;
    }
    if (e == 'x') {
      const long v = HexAt(body, i + 1, 2);
      if (v >= 0) {
        out.push_back(static_cast<char16_t>(v));
        i += 2;
        continue;
      }
    } else if (e == 'u') {
      const long v = HexAt(body, i + 1, 4);
      if (v >= 0) {
        out.push_back(static_cast<char16_t>(v));
        i += 4;
        continue;
      }
    } else if (IsOctal(e)) {
      // \0 to \377: three digits only when the first is 0 to 3.
      unsigned value = e - '0';
      const std::size_t maxDigits = e <= '3' ? 3 : 2;
      std::size_t digits = 1;
      while (digits < maxDigits && i + 1 < n && IsOctal(body[i + 1])) {
        value = value * 8 + (body[++i] - '0');
        ++digits;
      }
      out.push_back(static_cast<char16_t>(value));
      continue;
    }
    // Any other escaped character, and x or u without their digits, stand
    // for themselves.
    PushUtf16(out, e);
  }
  return true;
}

// The script function unescape(): %uXXXX and %XX, anything else unchanged.
std::u16string Unescape(const std::u16string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'%') {
      if (i + 1 < s.size() && s[i + 1] == u'u') {
        const long v = HexAt(s, i + 2, 4);
        if (v >= 0) {
          out.push_back(static_cast<char16_t>(v));
          i += 5;
          continue;
        }
      }
      const long v = HexAt(s, i + 1, 2);
      if (v >= 0) {
        out.push_back(static_cast<char16_t>(v));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Byte-wise decoding for texts that are no valid literal body. A "%" that
// does not begin a complete escape of hexadecimal digits is kept.
std::string FallbackUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::u32string pending;  // decoded characters waiting to become GBK
  const auto flush = [&]() {
    if (!pending.empty()) {
      AppendUtf32AsGbk(pending, out);
      pending.clear();
    }
  };
  const auto decoded = [&](long code) {
    // A zero character would end the text; it adds nothing.
    if (code == 0) return;
    const auto c = static_cast<char32_t>(code);
    pending.push_back(IsSurrogate(c) ? U'?' : c);
  };
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] == '%') {
      if (i + 1 < n && s[i + 1] == 'u' && n - i >= 6) {
        // Only an escape whose digits begin with a non-zero decimal number
        // is decoded here; %u00e9 and %uabcd stay as they are.
        const long v = HexAt(s, i + 2, 4);
        if (v >= 0 && LeadingInteger(s.substr(i + 2, 4)) != 0) {
          decoded(v);
          i += 5;
          continue;
        }
      } else if (n - i >= 3) {
        const long v = HexAt(s, i + 1, 2);
        if (v >= 0) {
          decoded(v);
          i += 2;
          continue;
        }
      }
    }
    flush();
    out.push_back(s[i]);
  }
  flush();
  return out;
}

bool IsScriptSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A string read as a number the way a script engine does, for time stamps.
// Only finite values come back; anything else is false.
bool ScriptStringToNumber(std::string_view s, double& value) {
  const std::string& ideographicSpace = G("　");
  for (;;) {
    if (!s.empty() && IsScriptSpace(s.front())) {
      s.remove_prefix(1);
    } else if (s.starts_with(ideographicSpace)) {
      s.remove_prefix(ideographicSpace.size());
    } else {
      break;
    }
  }
  for (;;) {
    if (!s.empty() && IsScriptSpace(s.back())) {
      s.remove_suffix(1);
    } else if (s.ends_with(ideographicSpace)) {
      s.remove_suffix(ideographicSpace.size());
    } else {
      break;
    }
  }
  if (s.empty()) {
    value = 0;
    return true;
  }
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    double v = 0;
    for (char c : s.substr(2)) {
      const int d = HexValue(static_cast<unsigned char>(c));
      if (d < 0) return false;
      v = v * 16 + d;
    }
    value = v;
    return std::isfinite(v);
  }
  // Decimal: sign, digits with at most one point (a digit on either side),
  // optional exponent; nothing may follow.
  std::string_view body = s;
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != body.size()) return false;
  double v = 0;
  const auto res = std::from_chars(body.data(), body.data() + body.size(), v,
                                   std::chars_format::general);
  if (res.ec != std::errc() || !std::isfinite(v)) return false;
  value = negative ? -v : v;
  return true;
}

}  // namespace

std::string UrlEncodeUtf8(std::string_view gbk, bool keepPlain) {
  const std::string utf8 = GbkToUtf8(gbk);
  std::string out;
  out.reserve(utf8.size() * 3);
  for (char ch : utf8) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (keepPlain && plain) {
      out.push_back(ch);
    } else {
      AppendPercent(out, c);
    }
  }
  return out;
}

std::string UrlEncodeGbk(std::string_view gbk, bool asUtf8) {
  if (gbk.empty()) return {};
  std::string converted;
  if (asUtf8) {
    converted = GbkToUtf8(gbk);
    gbk = converted;
  }
  std::string out;
  out.reserve(gbk.size() * 3);
  for (char ch : gbk) AppendPercent(out, static_cast<unsigned char>(ch));
  return out;
}

std::string JsUnescape(std::string_view text) {
  // A zero byte ends a text.
  text = text.substr(0, text.find('\0'));
  std::string s = ReplaceExact(text, "\r\n", "{$}");
  if (!s.empty() && s.front() == '\r') s.erase(0, 1);
  s = ReplaceExact(s, "\\u", "%u");
  const std::string& rightQuote = G("’");
  s = ReplaceExact(s, "'", rightQuote);

  std::string result;
  std::u16string literal;
  if (DecodeLiteralBody(GbkToUtf32(s), literal)) result = Utf16ToGbk(Unescape(literal));
  if (result.empty()) result = FallbackUnescape(s);

  result = ReplaceExact(result, rightQuote, "'");
  return ReplaceExact(result, "{$}", "\r\n");
}

std::string JsEscape(std::string_view gbk) {
  // The apostrophe is swapped for the right single quotation mark first, so
  // it comes out as %u2019. Backslashes and line breaks are escaped like any
  // other character (%5C, %0A).
  const std::u32string points = GbkToUtf32(ReplaceExact(gbk, "'", G("’")));
  std::string out;
  out.reserve(points.size() * 6);
  std::u16string units;
  units.reserve(2);
  for (char32_t c : points) {
    units.clear();
    PushUtf16(units, c);
    for (char16_t u : units) {
      const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                         (u >= '0' && u <= '9') || u == '@' || u == '*' || u == '_' ||
                         u == '+' || u == '-' || u == '.' || u == '/';
      if (plain) {
        out.push_back(static_cast<char>(u));
      } else if (u < 0x100) {
        AppendPercent(out, static_cast<unsigned char>(u));
      } else {
        out.append("%u");
        out.push_back(kHex[(u >> 12) & 0xF]);
        out.push_back(kHex[(u >> 8) & 0xF]);
        out.push_back(kHex[(u >> 4) & 0xF]);
        out.push_back(kHex[u & 0xF]);
      }
    }
  }
  return out;
}

std::string MillisToLocalTime(std::string_view millisText) {
  // Not a number, or outside the script engine's date range (1e8 days
  // either side of the epoch): an invalid date, which gives an empty text.
  double millis = 0;
  if (!ScriptStringToNumber(millisText, millis)) return {};
  millis = std::trunc(millis);
  if (std::fabs(millis) > 8.64e15) return {};
  const auto ms = static_cast<long long>(millis);
  long long seconds = ms / 1000;
  if (ms % 1000 < 0) --seconds;  // floor: -1 ms is the second before the epoch
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
#if defined(_WIN32)
  if (localtime_s(&local, &t) != 0) return {};
#else
  if (localtime_r(&t, &local) == nullptr) return {};
#endif
  char buf[64];
  const int len = std::snprintf(buf, sizeof buf, "%lld-%d-%d %02d:%02d:%02d",
                                static_cast<long long>(local.tm_year) + 1900, local.tm_mon + 1,
                                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (len <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(len));
}

}  // namespace quillark
