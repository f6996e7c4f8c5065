#include "core/text/regex_translate.h"

namespace quillark::regex_detail {
namespace {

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

}  // namespace

bool TranslateEcmaPattern(std::u32string_view source, std::u32string& out) { return Translator(source).Run(out); }

}  // namespace quillark::regex_detail
