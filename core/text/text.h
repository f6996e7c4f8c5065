// Text helpers over GBK byte strings (code page 936).
// Positions and lengths count bytes; every search steps over double-byte
// characters so an ASCII marker never matches the trailing byte of one.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "core/text/charset.h"

namespace quillark {

// Byte offset of the first occurrence of `marker` at or after `from`, or npos.
// Double-byte aware; an empty marker matches at `from` when from <= size.
std::size_t GbkFind(std::string_view text, std::string_view marker, std::size_t from = 0);

// Text strictly between the first `left` and the first `right` after it.
// "#引号" (in GBK) inside either marker stands for a double quote.
std::string TextBetween(std::string_view text, std::string_view left, std::string_view right);
std::string TextBeforeMarker(std::string_view text, std::string_view marker);
std::string TextAfterLastMarker(std::string_view text, std::string_view marker);

// Applies each (search, replacement) pair in order, ASCII case ignored,
// non-overlapping, never re-scanning inserted text. Up to five pairs are used.
using ReplacePair = std::pair<std::string_view, std::string_view>;
std::string MultiReplace(std::string_view text, std::initializer_list<ReplacePair> pairs);

std::string NormalizeUrl(std::string_view address);

double LeadingNumber(std::string_view text);
long long LeadingInteger(std::string_view text);

// The one writer of numbers into cells: at most 13 significant digits, no
// trailing decimal zeros, exponent form at 1e13 and above or below 1e-4.
std::string FormatNumber(double value);

}  // namespace quillark
