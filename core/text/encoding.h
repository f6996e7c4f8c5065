// Percent-encoders, script-style escapes and time-stamp text.
#pragma once

#include <string>
#include <string_view>

namespace quillark {

std::string UrlEncodeUtf8(std::string_view gbk, bool keepPlain = false);
std::string UrlEncodeGbk(std::string_view gbk, bool asUtf8 = false);
std::string JsUnescape(std::string_view text);
// ECMAScript escape() of the text's characters, result ASCII.
std::string JsEscape(std::string_view gbk);
// "Y-M-D hh:mm:ss" of a millisecond time stamp in the machine's local zone.
std::string MillisToLocalTime(std::string_view millisText);

}  // namespace quillark
