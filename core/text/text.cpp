#include "core/text/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string.h>  // memmem

#include "core/text/keyword_limit.h"

namespace quillark {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool IsHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// Answers "does a character start at p?" for increasing p, counting
// characters from a position known to start one. A byte below 0x80 always
// ends a character, so only the run of high bytes just before p matters;
// and since the known start moves up to p after every answer, each byte is
// looked at a bounded number of times over the whole scan.
class CharStarts {
 public:
  CharStarts(std::string_view text, std::size_t origin) : text_(text), known_(origin) {}

  bool At(std::size_t p) {
    std::size_t run = 0;
    while (p - run > known_ && IsHigh(text_[p - run - 1])) ++run;
    const bool starts = run % 2 == 0;
    known_ = starts ? p : p - 1;
    return starts;
  }

  // Declares that a character starts at p (p not before the known start).
  void Restart(std::size_t p) { known_ = p; }

 private:
  std::string_view text_;
  std::size_t known_;
};

std::size_t RawFind(std::string_view text, std::string_view marker, std::size_t from) {
  if (from > text.size() || marker.size() > text.size() - from) return npos;
#if defined(__GLIBC__)
  // glibc's memmem is linear (two-way) and vectorised for short needles.
  const void* hit = memmem(text.data() + from, text.size() - from, marker.data(), marker.size());
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : npos;
#else
  return text.find(marker, from);
#endif
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Finds raw occurrences, optionally with A-Z and a-z folded byte by byte.
// Folded search looks for the needle's first byte in both cases with memchr
// (remembering the next hit of each) and compares the rest folded, so the
// text is never copied.
class Searcher {
 public:
  Searcher(std::string_view text, std::string_view needle, bool ignoreCase)
      : text_(text), needle_(needle), fold_(ignoreCase && std::any_of(needle.begin(), needle.end(), IsLetter)) {
    if (fold_) {
      lower_ = FoldAscii(needle.front());
      upper_ = IsLetter(lower_) ? static_cast<char>(lower_ - 'a' + 'A') : lower_;
    }
  }

  std::size_t Find(std::size_t from) {
    if (!fold_) return RawFind(text_, needle_, from);
    const std::size_t m = needle_.size();
    for (;;) {
      if (from > text_.size() || m > text_.size() - from) return npos;
      const std::size_t p = std::min(Next(lower_, lowerAt_, from), Next(upper_, upperAt_, from));
      if (p == npos || m > text_.size() - p) return npos;
      if (RestMatches(p)) return p;
      from = p + 1;
    }
  }

 private:
  // Next position of byte c at or after `from`, reusing the last answer.
  std::size_t Next(char c, std::size_t& at, std::size_t from) {
    if (at == kStale || (at != npos && at < from)) {
      const void* hit = std::memchr(text_.data() + from, c, text_.size() - from);
      at = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data()) : npos;
    }
    return at;
  }

  bool RestMatches(std::size_t p) const {
    for (std::size_t k = 1; k < needle_.size(); ++k) {
      if (FoldAscii(text_[p + k]) != FoldAscii(needle_[k])) return false;
    }
    return true;
  }

  static constexpr std::size_t kStale = npos - 1;
  std::string_view text_;
  std::string_view needle_;
  bool fold_;
  char lower_ = 0;
  char upper_ = 0;
  std::size_t lowerAt_ = kStale;
  std::size_t upperAt_ = kStale;
};

// First match at or after `from` that starts a character.
std::size_t FindStarting(Searcher& searcher, std::size_t from, CharStarts& starts) {
  for (;;) {
    const std::size_t p = searcher.Find(from);
    if (p == npos || starts.At(p)) return p;
    from = p + 1;
  }
}

std::size_t FindStarting(std::string_view text, std::string_view marker, std::size_t from,
                         CharStarts& starts) {
  Searcher searcher(text, marker, false);
  return FindStarting(searcher, from, starts);
}

// Replaces every occurrence of `search` into `out`, left to right, never
// overlapping; after a replacement the scan goes on behind the replaced
// bytes, which it then takes as the start of a character. False, with `out`
// untouched, when there is no occurrence.
bool ReplaceInto(std::string_view text, std::string_view search, std::string_view replacement,
                 bool ignoreCase, std::string& out) {
  if (search.empty() || search.size() > text.size()) return false;
  Searcher searcher(text, search, ignoreCase);
  CharStarts starts(text, 0);
  std::size_t p = FindStarting(searcher, 0, starts);
  if (p == npos) return false;
  out.clear();
  out.reserve(text.size());
  std::size_t copied = 0;
  while (p != npos) {
    out.append(text.substr(copied, p - copied));
    out.append(replacement);
    copied = p + search.size();
    starts.Restart(copied);
    p = FindStarting(searcher, copied, starts);
  }
  out.append(text.substr(copied));
  return true;
}

std::string ReplaceEvery(std::string_view text, std::string_view search,
                         std::string_view replacement, bool ignoreCase) {
  std::string out;
  if (!ReplaceInto(text, search, replacement, ignoreCase, out)) out.assign(text);
  return out;
}

const std::string& QuoteWord() {
  static const std::string word = "#" + G("引号");
  return word;
}

// Markers may carry "#引号" for a double quote; most do not, so avoid a copy.
std::string_view UnquoteMarker(std::string_view marker, std::string& storage) {
  const std::string& word = QuoteWord();
  if (RawFind(marker, word, 0) == npos) return marker;
  storage = ReplaceEvery(marker, word, "\"", false);
  return storage;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The ASCII byte a character reads as in a number: full-width forms (A3 A1
// to A3 FE) become their ASCII counterparts and the ideographic space (A1
// A1) a blank. `width` gets the character's byte count; 0 means "ends the
// number" for a double-byte character that maps to nothing.
char NumberByte(std::string_view text, std::size_t i, std::size_t& width) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    width = 1;
    return static_cast<char>(c);
  }
  width = i + 1 < text.size() ? 2 : 1;
  if (width == 2) {
    const unsigned char d = static_cast<unsigned char>(text[i + 1]);
    if (c == 0xA3 && d >= 0xA1 && d <= 0xFE) return static_cast<char>(d - 0x80);
    if (c == 0xA1 && d == 0xA1) return ' ';
  }
  return 0;
}

// Decimal exponent of the leading digit of a plain decimal text, used to
// tell overflow from underflow when the value is out of a double's range.
long long DecimalMagnitude(std::string_view digits, long long exponent) {
  long long intDigits = 0;
  bool seenPoint = false;
  bool seenNonZero = false;
  long long leadingFractionZeros = 0;
  for (char c : digits) {
    if (c == '.') {
      seenPoint = true;
    } else if (!seenPoint) {
      if (seenNonZero || c != '0') {
        seenNonZero = true;
        ++intDigits;
      }
    } else if (!seenNonZero) {
      if (c == '0') {
        ++leadingFractionZeros;
      } else {
        seenNonZero = true;
      }
    }
  }
  const long long lead = intDigits > 0 ? intDigits - 1 : -leadingFractionZeros - 1;
  return lead + exponent;
}

}  // namespace

std::size_t GbkFind(std::string_view text, std::string_view marker, std::size_t from) {
  if (from > text.size()) return npos;
  CharStarts starts(text, from);
  return FindStarting(text, marker, from, starts);
}

std::string TextBetween(std::string_view text, std::string_view left, std::string_view right) {
  std::string leftStorage;
  std::string rightStorage;
  left = UnquoteMarker(left, leftStorage);
  right = UnquoteMarker(right, rightStorage);
  const std::size_t l = GbkFind(text, left, 0);
  if (l == npos) return {};
  const std::size_t begin = l + left.size();
  const std::size_t r = GbkFind(text, right, begin);
  if (r == npos) return {};
  return std::string(text.substr(begin, r - begin));
}

std::string TextBeforeMarker(std::string_view text, std::string_view marker) {
  const std::size_t p = GbkFind(text, marker, 0);
  if (p == npos) return {};
  return std::string(text.substr(0, p));
}

std::string TextAfterLastMarker(std::string_view text, std::string_view marker) {
  if (marker.empty() || text.empty()) return {};
  // An occurrence must fit in the text without its final byte.
  const std::string_view scope = text.substr(0, text.size() - 1);
  CharStarts starts(scope, 0);
  std::size_t last = npos;
  for (std::size_t p = FindStarting(scope, marker, 0, starts); p != npos;
       p = FindStarting(scope, marker, p + 1, starts)) {
    last = p;
  }
  if (last == npos) return {};
  return std::string(text.substr(last + marker.size()));
}

std::string MultiReplace(std::string_view text, std::initializer_list<ReplacePair> pairs) {
  std::string current(text);
  std::string next;  // reused between pairs
  int used = 0;
  for (const ReplacePair& pair : pairs) {
    if (++used > 5) break;
    if (ReplaceInto(current, pair.first, pair.second, true, next)) current.swap(next);
  }
  return current;
}

std::string ReplaceExact(std::string_view text, std::string_view search,
                         std::string_view replacement) {
  return ReplaceEvery(text, search, replacement, false);
}

std::string NormalizeUrl(std::string_view address) {
  const auto contains = [&](std::string_view what) { return GbkFind(address, what) != npos; };
  if (contains("http://")) return MultiReplace(address, {{"\\", ""}});
  if (contains("https://")) return MultiReplace(address, {{"\\", ""}, {"https", "http"}});
  if (contains("//")) return MultiReplace(address, {{"\\", ""}, {"//", "http://"}});
  if (contains("http:\\/\\/")) return MultiReplace(address, {{"\\", ""}});
  std::string url = "http://";
  url.append(address);
  return url;
}

double LeadingNumber(std::string_view text) {
  // Gather the number's bytes as plain ASCII, then convert them in one go.
  std::string number;
  std::size_t i = 0;
  std::size_t width = 0;
  char c = 0;
  const auto peek = [&]() {
    c = i < text.size() ? NumberByte(text, i, width) : 0;
    return c;
  };
  while (peek() != 0 && IsBlank(c)) i += width;
  bool negative = false;
  if (peek() == '+' || c == '-') {
    negative = c == '-';
    i += width;
  }
  bool point = false;
  bool digit = false;
  for (; peek() != 0; i += width) {
    if (IsDigit(c)) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    number.push_back(c);
  }
  if (!digit) return 0.0;
  const std::size_t mantissaSize = number.size();
  long long exponent = 0;
  if (peek() == 'e' || c == 'E') {
    const std::size_t save = i;
    i += width;
    bool expNegative = false;
    if (peek() == '+' || c == '-') {
      expNegative = c == '-';
      i += width;
    }
    bool expDigit = false;
    std::string expText = "e";
    if (expNegative) expText.push_back('-');
    for (; peek() != 0 && IsDigit(c); i += width) {
      expDigit = true;
      // Clamp silly exponents: beyond this the value is 0 or infinite anyway.
      if (exponent < 1000000000000000LL) exponent = exponent * 10 + (c - '0');
    }
    if (expDigit) {
      expText.append(std::to_string(exponent));
      number.append(expText);
      if (expNegative) exponent = -exponent;
    } else {
      i = save;
    }
  }
  double value = 0.0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                         std::chars_format::general);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    value = DecimalMagnitude(std::string_view(number).substr(0, mantissaSize), exponent) > 0
                ? std::numeric_limits<double>::infinity()
                : 0.0;
  } else if (ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

long long LeadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate as a negative number so that the most negative value fits;
  // saturate rather than overflow.
  constexpr long long kMin = std::numeric_limits<long long>::min();
  long long value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const int d = text[i] - '0';
    if (value < (kMin + d) / 10) {
      value = kMin;
    } else {
      value = value * 10 - d;
    }
  }
  if (negative) return value;
  return value == kMin ? std::numeric_limits<long long>::max() : -value;
}

std::string FormatNumber(double value) {
  // Written the way a script engine writes numbers where the rule needs
  // exponent form: "1e+13", "1.5e-7", "-2.25e+20".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return "0";
  char buf[64];
  // 13 significant digits: one before the point, twelve after.
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                 std::chars_format::scientific, 12);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exp10 = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);

  std::string out;
  if (value < 0) out.push_back('-');
  if (exp10 >= 13 || exp10 < -4) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exp10 < 0 ? '-' : '+');
    out.append(std::to_string(exp10 < 0 ? -exp10 : exp10));
  } else if (exp10 < 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-exp10 - 1), '0');
    out.append(digits);
  } else {
    const std::size_t intDigits = static_cast<std::size_t>(exp10) + 1;
    if (digits.size() <= intDigits) {
      out.append(digits);
      out.append(intDigits - digits.size(), '0');
    } else {
      out.append(digits, 0, intDigits);
      out.push_back('.');
      out.append(digits, intDigits);
    }
  }
  return out;
}


// ------------------------------------------------ header and cookie texts

namespace {
constexpr std::string_view kFullWidthSpace = "\xA1\xA1";  // GBK U+3000
bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
}  // namespace

std::string AsciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldAscii(c);
  return out;
}

std::size_t FindIgnoringAsciiCase(std::string_view text, std::string_view marker, std::size_t from) {
  if (marker.empty()) return from <= text.size() ? from : npos;
  for (std::size_t i = from; i + marker.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < marker.size() && FoldAscii(text[i + k]) == FoldAscii(marker[k])) ++k;
    if (k == marker.size()) return i;
  }
  return npos;
}

std::string TrimSpaces(std::string_view text) {
  std::size_t begin = 0, end = 0;
  bool leading = true;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t len = (IsLead(c) && i + 1 < text.size()) ? 2 : 1;
    const bool space = (len == 1 && c == ' ') || (len == 2 && text.substr(i, 2) == kFullWidthSpace);
    if (!space) {
      if (leading) begin = i;
      leading = false;
      end = i + len;
    }
    i += len;
  }
  if (leading) return {};
  return std::string(text.substr(begin, end - begin));
}

std::size_t GbkCharCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count)
    i += (IsLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
  return count;
}

std::string RemoveSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (IsLead(c) && i + 1 < text.size()) {
      if (text.substr(i, 2) != kFullWidthSpace) out.append(text.substr(i, 2));
      i += 2;
    } else {
      if (c != ' ') out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

std::vector<std::string_view> SplitText(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> out;
  if (separator.empty()) {
    out.push_back(text);
    return out;
  }
  std::size_t pos = 0;
  for (;;) {
    const auto at = text.find(separator, pos);
    if (at == npos) {
      out.push_back(text.substr(pos));
      return out;
    }
    out.push_back(text.substr(pos, at - pos));
    pos = at + separator.size();
  }
}

std::optional<double> AmountInText(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && !IsDigit(text[at])) ++at;
  if (at == text.size()) return std::nullopt;
  std::string number;
  if (at > 0 && text[at - 1] == '.') number = "0.";  // ".5万"
  bool point = !number.empty();
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (IsDigit(c)) {
      number += c;
    } else if (c == ',' && at + 1 < text.size() && IsDigit(text[at + 1]) && !point) {
      continue;  // thousands
    } else if (c == '.' && !point && at + 1 < text.size() && IsDigit(text[at + 1])) {
      number += c;
      point = true;
    } else {
      break;
    }
  }
  while (at < text.size() && text[at] == ' ') ++at;
  const std::string& wan = G("万");
  // Scaled in the decimal text, so 1.2万 is exactly 12000.
  if (text.substr(at, wan.size()) == wan) number += "e4";
  const double value = std::strtod(number.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace quillark
