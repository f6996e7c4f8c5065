#include "core/text/regex_object.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/text/charset.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace quillark {
namespace {

// A pattern byte sequence that is not GBK; it stands for a literal "?" so it
// matches where the subject held the same bad bytes (decoded as "?").
constexpr char32_t kBadPatternChar = 0xFFFD;

// Line terminators and white space as ECMAScript defines them. PCRE2 has no
// option for either set, so ".", "^", "$", "\s" and "\S" are spelt out.
constexpr std::u32string_view kSpaceItems =
    U"\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
    U"\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";
constexpr std::u32string_view kNotLineTerminator = U"[^\\n\\r\\x{2028}\\x{2029}]";
constexpr std::u32string_view kLineStart = U"(?<![^\\n\\r\\x{2028}\\x{2029}])";
constexpr std::u32string_view kLineEnd = U"(?![^\\n\\r\\x{2028}\\x{2029}])";
// Compiled with DOTALL, so a bare "." in the output means any character;
// the pattern's own "." never reaches PCRE2 unchanged.
constexpr std::u32string_view kAnyChar = U".";
constexpr std::u32string_view kNothing = U"(?!)";

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(char32_t c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
int HexValue(char32_t c) {
  if (IsDigit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}
bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void AppendHex(std::u32string& out, char32_t c) {
  static const char* digits = "0123456789ABCDEF";
  out += U"\\x{";
  bool started = false;
  for (int shift = 20; shift >= 0; shift -= 4) {
    unsigned d = (c >> shift) & 0xF;
    if (d || started || shift == 0) {
      out += static_cast<char32_t>(digits[d]);
      started = true;
    }
  }
  out += U'}';
}

// Rewrites an ECMAScript (edition 3) pattern into PCRE2 syntax with the same
// meaning, compiled with UTF, CASELESS, DOTALL and MATCH_UNSET_BACKREF.
class Translator {
 public:
  explicit Translator(std::u32string_view src) : s_(src) {}

  bool Run(std::u32string& out) {
    CountGroups();
    out.clear();
    out.reserve(s_.size() * 2);
    std::size_t i = 0;
    while (i < s_.size()) {
      char32_t c = s_[i];
      switch (c) {
        case '\\':
          if (!Escape(i, out)) return false;
          break;
        case '.':
          out += kNotLineTerminator;
          ++i;
          break;
        case '^':
          out += kLineStart;
          ++i;
          break;
        case '$':
          out += kLineEnd;
          ++i;
          break;
        case '(':
          if (i + 1 < s_.size() && s_[i + 1] == '?') {
            // Only (?: (?= (?! exist; look-behind, names and inline options do not.
            if (i + 2 >= s_.size() || (s_[i + 2] != ':' && s_[i + 2] != '=' && s_[i + 2] != '!'))
              return false;
            out += U"(?";
            out += s_[i + 2];
            i += 3;
          } else {
            out += U'(';
            ++i;
          }
          break;
        case ')':
        case '|':
          out += c;
          ++i;
          break;
        case '*':
        case '+':
        case '?':
        case '{': {
          std::size_t len = QuantifierLength(i);
          if (len == 0) {  // a brace that is no quantifier is a literal
            out += U"\\{";
            ++i;
            break;
          }
          out.append(s_.substr(i, len));
          i += len;
          if (i < s_.size() && s_[i] == '?') {
            out += U'?';
            ++i;
          }
          // "a*+" or "a??*" is an error in ECMAScript (PCRE2 would read a
          // possessive quantifier).
          if (i < s_.size() && QuantifierLength(i) != 0) return false;
          break;
        }
        case '}':
          out += U"\\}";
          ++i;
          break;
        case '[':
          if (!Class(i, out)) return false;
          break;
        default:
          Literal(c, out);
          ++i;
      }
    }
    return true;
  }

 private:
  void CountGroups() {
    groups_ = 0;
    bool inClass = false;
    for (std::size_t i = 0; i < s_.size(); ++i) {
      char32_t c = s_[i];
      if (c == '\\') {
        ++i;
      } else if (inClass) {
        if (c == ']') inClass = false;
      } else if (c == '[') {
        inClass = true;
        if (i + 1 < s_.size() && s_[i + 1] == '^') ++i;
        if (i + 1 < s_.size() && s_[i + 1] == ']') ++i;  // "[]" and "[^]" end here
        if (s_[i] == ']') inClass = false;
      } else if (c == '(' && (i + 1 >= s_.size() || s_[i + 1] != '?')) {
        ++groups_;
      }
    }
  }

  // Length of the quantifier at i ("*", "+", "?", "{n}", "{n,}", "{n,m}"), 0 if none.
  std::size_t QuantifierLength(std::size_t i) const {
    char32_t c = s_[i];
    if (c == '*' || c == '+' || c == '?') return 1;
    if (c != '{') return 0;
    std::size_t j = i + 1;
    std::size_t digits = 0;
    while (j < s_.size() && IsDigit(s_[j])) ++j, ++digits;
    if (digits == 0) return 0;
    if (j < s_.size() && s_[j] == ',') {
      ++j;
      while (j < s_.size() && IsDigit(s_[j])) ++j;
    }
    if (j < s_.size() && s_[j] == '}') return j + 1 - i;
    return 0;
  }

  static void Literal(char32_t c, std::u32string& out) {
    if (c == kBadPatternChar) {
      out += U"\\?";
    } else if (c < 0x80 && !IsAsciiAlnum(c) && c > 0x20 && c != 0x7F) {
      out += U'\\';
      out += c;
    } else if (c < 0x20 || c == 0x7F) {
      AppendHex(out, c);
    } else {
      out += c;
    }
  }

  // Reads \xHH or \uHHHH after the letter at i; -1 when the digits are missing.
  long HexEscape(std::size_t i, std::size_t count) const {
    if (i + count > s_.size()) return -1;
    long v = 0;
    for (std::size_t k = 0; k < count; ++k) {
      int h = HexValue(s_[i + k]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  }

  // A single character from an escape that means one (shared by both contexts).
  // On success sets `c`, advances i past the escape and returns true.
  bool CharEscape(std::size_t& i, char32_t& c, bool inClass) const {
    char32_t d = s_[i + 1];
    switch (d) {
      case 'n': c = '\n'; i += 2; return true;
      case 'r': c = '\r'; i += 2; return true;
      case 't': c = '\t'; i += 2; return true;
      case 'f': c = '\f'; i += 2; return true;
      case 'v': c = 0x0B; i += 2; return true;
      case 'c':
        if (i + 2 < s_.size() && s_[i + 2] < 0x80 && IsAsciiAlnum(s_[i + 2]) && !IsDigit(s_[i + 2])) {
          c = s_[i + 2] % 32;
          i += 3;
        } else {
          c = '\\';  // a lone "\c" stands for itself; the "c" follows as a literal
          i += 1;
        }
        return true;
      case 'x': {
        long v = HexEscape(i + 2, 2);
        if (v < 0) {
          c = 'x';
          i += 2;
        } else {
          c = static_cast<char32_t>(v);
          i += 4;
        }
        return true;
      }
      case 'u': {
        long v = HexEscape(i + 2, 4);
        if (v < 0) {
          c = 'u';
          i += 2;
        } else {
          c = static_cast<char32_t>(v);
          i += 6;
        }
        return true;
      }
      default:
        break;
    }
    if (IsDigit(d)) {
      // Reached only when the digits are not a back-reference: octal, or a
      // literal 8 or 9.
      if (d >= '8') {
        c = d;
        i += 2;
        return true;
      }
      std::size_t j = i + 1;
      unsigned v = 0;
      while (j < s_.size() && j < i + 4 && s_[j] >= '0' && s_[j] <= '7' && v * 8 + (s_[j] - '0') <= 0377) {
        v = v * 8 + (s_[j] - '0');
        ++j;
      }
      c = v;
      i = j;
      return true;
    }
    if (inClass && d == 'b') {
      c = 0x08;
      i += 2;
      return true;
    }
    // Any other escaped character (including unknown letters) is itself.
    c = d;
    i += 2;
    return true;
  }

  bool Escape(std::size_t& i, std::u32string& out) {
    if (i + 1 >= s_.size()) return false;  // trailing backslash
    char32_t d = s_[i + 1];
    switch (d) {
      case 'd': case 'D': case 'w': case 'W': case 'b': case 'B':
        out += U'\\';
        out += d;
        i += 2;
        return true;
      case 's':
        out += U'[';
        out += kSpaceItems;
        out += U']';
        i += 2;
        return true;
      case 'S':
        out += U"[^";
        out += kSpaceItems;
        out += U']';
        i += 2;
        return true;
      default:
        break;
    }
    if (IsDigit(d) && d != '0') {
      std::size_t j = i + 1;
      long n = 0;
      while (j < s_.size() && IsDigit(s_[j]) && n < 100000) n = n * 10 + (s_[j++] - '0');
      if (n <= groups_) {
        out += U"\\g{";
        for (std::size_t k = i + 1; k < j; ++k) out += s_[k];
        out += U'}';
        i = j;
        return true;
      }
    }
    if (d == '0' && !(i + 2 < s_.size() && IsDigit(s_[i + 2]))) {
      AppendHex(out, 0);
      i += 2;
      return true;
    }
    char32_t c;
    CharEscape(i, c, false);
    if (IsSurrogate(c)) {
      out += kNothing;  // the subject never holds a lone surrogate
    } else if (c == '\\' || c == kBadPatternChar || !IsAsciiAlnum(c)) {
      if (c == kBadPatternChar) Literal(c, out); else AppendHex(out, c);
    } else {
      out += c;
    }
    return true;
  }

  // One class member at i: a character (returns true, sets c) or a class
  // escape \d \D \w \W \s \S (returns false, sets cls to its letter).
  bool ClassAtom(std::size_t& i, char32_t& c, char32_t& cls) const {
    if (s_[i] != '\\') {
      c = s_[i] == kBadPatternChar ? char32_t('?') : s_[i];
      ++i;
      return true;
    }
    char32_t d = s_[i + 1];
    if (d == 'd' || d == 'D' || d == 'w' || d == 'W' || d == 's' || d == 'S') {
      cls = d;
      i += 2;
      return false;
    }
    CharEscape(i, c, true);
    if (c == kBadPatternChar) c = '?';
    return true;
  }

  bool Class(std::size_t& i, std::u32string& out) {
    ++i;
    bool negate = false;
    if (i < s_.size() && s_[i] == '^') {
      negate = true;
      ++i;
    }
    std::u32string items;
    bool space = false, notSpace = false;
    auto addClass = [&](char32_t cls) {
      if (cls == 's') {
        space = true;
      } else if (cls == 'S') {
        notSpace = true;
      } else {
        items += U'\\';
        items += cls;
      }
    };
    auto addRange = [&](char32_t lo, char32_t hi) {
      if (IsSurrogate(lo)) lo = 0xE000;
      if (IsSurrogate(hi)) hi = 0xD7FF;
      if (lo > hi) return;
      AppendHex(items, lo);
      if (hi != lo) {
        items += U'-';
        AppendHex(items, hi);
      }
    };
    while (true) {
      if (i >= s_.size()) return false;  // unterminated class
      if (s_[i] == ']') {
        ++i;
        break;
      }
      if (s_[i] == '\\' && i + 1 >= s_.size()) return false;
      char32_t lo = 0, cls = 0;
      bool single = ClassAtom(i, lo, cls);
      if (i + 1 < s_.size() && s_[i] == '-' && s_[i + 1] != ']') {
        std::size_t j = i + 1;
        if (s_[j] == '\\' && j + 1 >= s_.size()) return false;
        char32_t hi = 0, cls2 = 0;
        bool single2 = ClassAtom(j, hi, cls2);
        if (single && single2) {
          if (lo > hi) return false;  // "[z-a]" is an error
          addRange(lo, hi);
        } else {
          // A range with a class at either end: both members and a "-".
          if (single) addRange(lo, lo); else addClass(cls);
          addRange('-', '-');
          if (single2) addRange(hi, hi); else addClass(cls2);
        }
        i = j;
        continue;
      }
      if (single) addRange(lo, lo); else addClass(cls);
    }
    if (notSpace && space) {
      out += negate ? kNothing : kAnyChar;
    } else if (notSpace) {
      // PCRE2 cannot put our \S inside a class; spell out the union.
      if (!negate) {
        if (items.empty()) {
          out += U"[^";
          out += kSpaceItems;
          out += U"]";
        } else {
          out += U"(?:[^";
          out += kSpaceItems;
          out += U"]|[";
          out += items;
          out += U"])";
        }
      } else if (items.empty()) {
        out += U'[';
        out += kSpaceItems;
        out += U']';
      } else {
        out += U"(?:(?![";
        out += items;
        out += U"])[";
        out += kSpaceItems;
        out += U"])";
      }
    } else {
      if (space) items += kSpaceItems;
      if (items.empty()) {
        out += negate ? kAnyChar : kNothing;  // "[]" never matches, "[^]" always
      } else {
        out += negate ? U"[^" : U"[";
        out += items;
        out += U']';
      }
    }
    return true;
  }

  std::u32string_view s_;
  long groups_ = 0;
};

// A pathological pattern gives up here: with JIT the default limit is met in
// tens of milliseconds, while a real page needs well under 100,000.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
constexpr std::size_t kJitStackMax = 32 * 1024 * 1024;  // reserved, touched only as used
// Offsets kept for all matches together; a pattern that matches empty at
// every position of a huge page with many groups stops collecting here.
constexpr std::size_t kMaxStoredOffsets = 64u * 1024 * 1024;
// The match limit bounds one match attempt; a pattern that succeeds only
// after near-limit work at every position is bounded by this instead. Real
// pages finish in milliseconds.
constexpr std::chrono::seconds kSearchBudget{5};

std::string ToUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Bytes of the UTF-8 character whose first byte is b.
std::size_t Utf8Length(unsigned char b) {
  return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

// The literal text every match must begin with, lower-cased ASCII; empty
// when there is none (or the pattern alternates at its top level). Used to
// skip ahead to candidate positions faster than PCRE2's own caseless start
// search, which is slow for letters with non-ASCII case partners (s, k).
// The skip agrees with PCRE2 on every text that came from GBK: GBK has none
// of those partners (U+017F, U+212A).
std::string LiteralPrefix(std::u32string_view s) {
  int depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      std::size_t j = i + 1;
      if (j < s.size() && s[j] == '^') ++j;
      if (j < s.size() && s[j] == ']') {  // "[]" or "[^]"
        i = j;
        continue;
      }
      for (; j < s.size() && s[j] != ']'; ++j)
        if (s[j] == '\\') ++j;
      i = j;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '|' && depth <= 0) {
      return {};
    }
  }
  std::string prefix;
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = s[i];
    std::size_t len = 1;
    if (c == '\\') {
      if (i + 1 >= s.size() || s[i + 1] >= 0x80 || s[i + 1] <= 0x20 || IsAsciiAlnum(s[i + 1])) break;
      c = s[i + 1];
      len = 2;
    } else if (c >= 0x80 || c <= 0x20 || c == 0x7F ||
               std::u32string_view(U"^$.*+?()[]{}|").find(c) != std::u32string_view::npos) {
      break;
    }
    std::size_t next = i + len;
    if (next < s.size() && (s[next] == '*' || s[next] == '+' || s[next] == '?' || s[next] == '{'))
      break;
    prefix += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    i = next;
  }
  return prefix;
}

inline bool EqualsCaseless(const char* d, const std::string& lower) {
  for (std::size_t t = 0; t < lower.size(); ++t) {
    char x = d[t];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (x != lower[t]) return false;
  }
  return true;
}

// First position at or after `from` where `lower` occurs, ASCII case
// ignored; npos when none.
std::size_t FindCaseless(std::string_view text, std::size_t from, const std::string& lower) {
  const std::size_t k = lower.size();
  const std::size_t n = text.size();
  const char* d = text.data();
  std::size_t i = from;
#if defined(__SSE2__) || defined(_M_X64)
  // Filter 16 positions at once on two of the prefix's bytes (a letter if it
  // has one, and its last byte), then compare the candidates in full.
  std::size_t a = 0;
  while (a < k && !(lower[a] >= 'a' && lower[a] <= 'z')) ++a;
  if (a == k) a = 0;
  const std::size_t b = k - 1;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  const __m128i aLo = _mm_set1_epi8(lower[a]), aUp = _mm_set1_epi8(upper(lower[a]));
  const __m128i bLo = _mm_set1_epi8(lower[b]), bUp = _mm_set1_epi8(upper(lower[b]));
  while (i + k + 15 <= n) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + a));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + b));
    __m128i ma = _mm_or_si128(_mm_cmpeq_epi8(va, aLo), _mm_cmpeq_epi8(va, aUp));
    __m128i mb = _mm_or_si128(_mm_cmpeq_epi8(vb, bLo), _mm_cmpeq_epi8(vb, bUp));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(ma, mb)));
    while (mask) {
      std::size_t j = static_cast<std::size_t>(std::countr_zero(mask));
      if (EqualsCaseless(d + i + j, lower)) return i + j;
      mask &= mask - 1;
    }
    i += 16;
  }
#endif
  for (; i + k <= n; ++i)
    if (EqualsCaseless(d + i, lower)) return i;
  return std::string_view::npos;
}

// A compiled pattern, shared by every object that searches with the same
// pattern text: compiling and JIT-compiling cost far more than matching a
// small answer, and the scrapers run the same few patterns over and over.
// PCRE2 code is read-only once compiled, so threads may match with it at once.
struct Compiled {
  pcre2_code* code = nullptr;
  int groups = 0;
  std::string prefix;
  ~Compiled() {
    if (code) pcre2_code_free(code);
  }
};

// Null when the pattern is invalid.
std::shared_ptr<const Compiled> Compile(std::string_view pattern) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<const Compiled>> cache;
  constexpr std::size_t kCacheSize = 64;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(std::string(pattern));
    if (it != cache.end()) return it->second;
  }
  std::shared_ptr<const Compiled> result;
  const std::u32string source = GbkToUtf32(pattern, kBadPatternChar);
  std::u32string translated;
  if (Translator(source).Run(translated)) {
    const std::string utf8 = ToUtf8(translated);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.data()), utf8.size(),
                                     PCRE2_UTF | PCRE2_CASELESS | PCRE2_MULTILINE | PCRE2_DOTALL |
                                         PCRE2_MATCH_UNSET_BACKREF,
                                     &error, &errorOffset, nullptr);
    if (code) {
      // Without JIT (unsupported platform) the interpreter runs under the same limits.
      pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
      auto c = std::make_shared<Compiled>();
      c->code = code;
      std::uint32_t captures = 0;
      pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
      c->groups = static_cast<int>(captures);
      c->prefix = LiteralPrefix(source);
      result = std::move(c);
    }
  }
  std::lock_guard<std::mutex> lock(mutex);
  if (cache.size() >= kCacheSize) cache.clear();
  cache.emplace(std::string(pattern), result);
  return result;
}

// Match settings and the JIT stack, one per thread: creating a stack maps
// memory, which costs more than a small search.
struct ThreadMatchContext {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jitStack = nullptr;
  ThreadMatchContext() {
    context = pcre2_match_context_create(nullptr);
    if (!context) return;
    pcre2_set_match_limit(context, kMatchLimit);
    pcre2_set_depth_limit(context, kDepthLimit);
    pcre2_set_heap_limit(context, kHeapLimitKiB);
    jitStack = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
    if (jitStack) pcre2_jit_stack_assign(context, nullptr, jitStack);
  }
  ~ThreadMatchContext() {
    if (context) pcre2_match_context_free(context);
    if (jitStack) pcre2_jit_stack_free(jitStack);
  }
};

}  // namespace

struct RegexObject::State {
  std::shared_ptr<const Compiled> compiled;
  // The subject as UTF-8: a quarter of the memory of UTF-32 and, on pages
  // that are mostly ASCII, nearly a plain copy to make.
  std::string subject;
  int groups = 0;
  // Per match: (groups + 1) pairs of start and end; kUnset for unset groups.
  std::vector<std::uint32_t> offsets;
  int matchCount = 0;

  static constexpr std::uint32_t kUnset = 0xFFFFFFFFu;

  void Reset() {
    compiled.reset();
    groups = 0;
    matchCount = 0;
    offsets.clear();
    subject.clear();
  }

  std::string Slice(std::uint32_t start, std::uint32_t end) const {
    if (start == kUnset || end == kUnset || end < start || end > subject.size()) return {};
    return Utf8ToGbk(std::string_view(subject).substr(start, end - start));
  }
};

RegexObject::RegexObject() : state_(std::make_unique<State>()) {}
RegexObject::~RegexObject() = default;

bool RegexObject::Search(std::string_view pattern, std::string_view subject) {
  State& st = *state_;
  st.Reset();

  st.compiled = Compile(pattern);
  if (!st.compiled) return false;
  thread_local ThreadMatchContext threadContext;
  std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> matchData(
      pcre2_match_data_create_from_pattern(st.compiled->code, nullptr), pcre2_match_data_free);
  if (!threadContext.context || !matchData) return false;  // out of memory
  st.groups = st.compiled->groups;
  const std::string& prefix = st.compiled->prefix;

  // The converted subject is valid UTF-8 by construction, so PCRE2 is told
  // not to re-validate it on every call (that alone costs more than matching).
  if (subject.size() >= State::kUnset / 3) subject = subject.substr(0, State::kUnset / 3 - 1);
  st.subject = GbkToUtf8(subject);

  const auto* text = reinterpret_cast<PCRE2_SPTR>(st.subject.data());
  const std::size_t length = st.subject.size();
  const std::size_t pairs = static_cast<std::size_t>(st.groups) + 1;
  PCRE2_SIZE start = 0;
  const auto deadline = std::chrono::steady_clock::now() + kSearchBudget;
  while (start <= length) {
    if (st.matchCount > 0 && std::chrono::steady_clock::now() > deadline) break;
    if (!prefix.empty()) {
      // Every match begins with the prefix: none left when it is missing.
      std::size_t at = FindCaseless(st.subject, start, prefix);
      if (at == std::string_view::npos) break;
      start = at;
    }
    int rc = pcre2_match(st.compiled->code, text, length, start, PCRE2_NO_UTF_CHECK,
                         matchData.get(), threadContext.context);
    // No match, or a limit reached: keep what was found and stop there.
    if (rc < 0) break;
    if (st.offsets.size() + pairs * 2 > kMaxStoredOffsets) break;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(matchData.get());
    for (std::size_t k = 0; k < pairs * 2; ++k)
      st.offsets.push_back(ov[k] == PCRE2_UNSET ? State::kUnset : static_cast<std::uint32_t>(ov[k]));
    ++st.matchCount;
    // A match of length zero moves the scan on by one character.
    if (ov[1] > ov[0]) start = ov[1];
    else start = ov[1] < length ? ov[1] + Utf8Length(text[ov[1]]) : length + 1;
  }
  return true;
}

int RegexObject::MatchCount() const { return state_->matchCount; }

std::string RegexObject::MatchText(int n) const {
  const State& st = *state_;
  if (n < 1 || n > st.matchCount) return {};
  std::size_t base = static_cast<std::size_t>(n - 1) * (st.groups + 1) * 2;
  return st.Slice(st.offsets[base], st.offsets[base + 1]);
}

std::string RegexObject::SubMatchText(int n, int k) const {
  const State& st = *state_;
  if (n < 1 || n > st.matchCount || k < 1 || k > st.groups) return {};
  std::size_t base = (static_cast<std::size_t>(n - 1) * (st.groups + 1) + k) * 2;
  return st.Slice(st.offsets[base], st.offsets[base + 1]);
}

}  // namespace quillark
