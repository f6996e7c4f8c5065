// Internal to core/text: the ECMAScript (edition 3) pattern dialect, rewritten
// into PCRE2 syntax. No option set of PCRE2 gives ECMAScript's ".", "^", "$"
// and "\s", so the pattern is translated before compiling.
#pragma once

#include <string>
#include <string_view>

namespace quillark::regex_detail {

// A pattern byte sequence that is not GBK decodes to this; it stands for a
// literal "?" so it matches where the subject held the same bad bytes.
constexpr char32_t kBadPatternChar = 0xFFFD;

constexpr bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiAlnum(char32_t c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Writes into `out` a PCRE2 pattern with the meaning of `source`, for
// compiling with UTF, CASELESS, MULTILINE, DOTALL and MATCH_UNSET_BACKREF.
// False when `source` is not a valid pattern.
bool TranslateEcmaPattern(std::u32string_view source, std::u32string& out);

}  // namespace quillark::regex_detail
