// The one charset module: GBK is code page 936.
#pragma once

#include <string>
#include <string_view>

namespace quillark {

// Both stop at the first zero byte. Anything GBK cannot hold, and every
// ill-formed input sequence, becomes "?".
std::string Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);

// GBK text of a UTF-8 source literal, converted once per distinct literal.
// Use for every Chinese literal in core code: G("数据采集完毕!").
const std::string& G(std::string_view utf8Literal);

// Code points of a GBK text, for matching on characters rather than bytes.
// Stops at the first zero byte; an ill-formed or unassigned sequence becomes
// one `replacement`. The result is always valid UTF-32 (no surrogates).
std::u32string GbkToUtf32(std::string_view gbk, char32_t replacement = U'?');
// The same into a caller's buffer of at least gbk.size() elements; returns
// the number of code points written.
std::size_t GbkToUtf32(std::string_view gbk, char32_t* out, char32_t replacement = U'?');

// GBK bytes of code points; a character GBK lacks becomes "?". A zero code
// point is written as a zero byte (the caller decides where a text ends).
void AppendUtf32AsGbk(std::u32string_view text, std::string& out);
std::string Utf32ToGbk(std::u32string_view text);


// Bytes in the named charset (a name as pages declare it: "utf-8", "gbk",
// "iso-8859-1", ASCII case ignored) as GBK; GBK names give the bytes as they
// are, and a name the converter does not know leaves them as they are too.
std::string CharsetToGbk(std::string_view bytes, std::string_view charset);

}  // namespace quillark
