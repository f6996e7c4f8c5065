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

}  // namespace quillark
