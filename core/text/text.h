// Text helpers over GBK byte strings (code page 936).
// Positions and lengths count bytes; every search steps over double-byte
// characters so an ASCII marker never matches the trailing byte of one.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/charset.h"

namespace quillark {

// Byte offset of the first occurrence of `marker` at or after `from`, or npos.
// Double-byte aware, counting characters from `from`; an empty marker matches
// at `from` when from <= size. Linear in the text's length.
std::size_t GbkFind(std::string_view text, std::string_view marker, std::size_t from = 0);

// Text strictly between the first `left` and the first `right` after it.
// "#引号" (in GBK) inside either marker stands for a double quote.
std::string TextBetween(std::string_view text, std::string_view left, std::string_view right);
// Empty when the marker is missing (never the whole text).
std::string TextBeforeMarker(std::string_view text, std::string_view marker);
// After the last occurrence that does not touch the text's final byte; empty
// when there is none, or when the marker is empty.
std::string TextAfterLastMarker(std::string_view text, std::string_view marker);

// Applies each (search, replacement) pair in order, ASCII case ignored,
// non-overlapping, never re-scanning inserted text. Up to five pairs are used.
using ReplacePair = std::pair<std::string_view, std::string_view>;
std::string MultiReplace(std::string_view text, std::initializer_list<ReplacePair> pairs);

// One case-sensitive replacement of every occurrence, with the same scanning
// rules as MultiReplace.
std::string ReplaceExact(std::string_view text, std::string_view search,
                         std::string_view replacement);

std::string NormalizeUrl(std::string_view address);

// The decimal number the text begins with (full-width digits, point, signs
// and the ideographic space read as ASCII); 0 when there is none. Out of a
// double's range gives an infinity or 0.
double LeadingNumber(std::string_view text);
// Optional white space and sign, then decimal digits; 0 when there are none.
// Saturates at the limits of long long.
long long LeadingInteger(std::string_view text);
// The one reader of price and sales texts (comparisons, alerts, trends,
// market figures): the first number in the text, a comma between digits
// being a thousands separator, times 10,000 when 万 follows it ("1.2万+人付款"
// is 12000, "月销 300+" is 300, "1,234" is 1234, "128.00" is 128). None when
// the text holds no digit.
std::optional<double> AmountInText(std::string_view text);

// The one writer of numbers into cells: at most 13 significant digits, no
// trailing decimal zeros, exponent form at 1e13 and above or below 1e-4
// (magnitude after rounding), written as a script engine does: "1e+13",
// "-1.5e-7". NaN and infinities give "NaN", "Infinity", "-Infinity".
std::string FormatNumber(double value);


// Small helpers for header and cookie texts.

// ASCII letters lowered byte by byte; every other byte kept.
std::string AsciiLowered(std::string_view text);
// Byte offset of `marker` at or after `from` with ASCII letters compared
// case-free, byte by byte (for ASCII markers such as header names); npos when
// absent. An empty marker matches at `from` when from <= size.
std::size_t FindIgnoringAsciiCase(std::string_view text, std::string_view marker, std::size_t from = 0);
// ASCII spaces and GBK full-width spaces removed at both ends; the trail byte
// of a double-byte character is never taken for half a space.
std::string TrimSpaces(std::string_view text);
// Every ASCII and GBK full-width space removed, inside the text too.
std::string RemoveSpaces(std::string_view text);
// The pieces between separators: n separators give n + 1 pieces (an empty
// text gives one empty piece). The pieces point into `text`.
std::vector<std::string_view> SplitText(std::string_view text, std::string_view separator);

}  // namespace quillark
