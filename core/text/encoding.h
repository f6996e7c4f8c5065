// Percent-encoders, script-style escapes and time-stamp text.
#pragma once

#include <string>
#include <string_view>

namespace quillark {

// Percent-encodes the UTF-8 bytes of the text, upper-case hex. keepPlain
// leaves ASCII letters, digits, "-" and "." as they are.
std::string UrlEncodeUtf8(std::string_view gbk, bool keepPlain = false);
// Percent-encodes every byte of the text (or of its UTF-8 form).
std::string UrlEncodeGbk(std::string_view gbk, bool asUtf8 = false);

// Decodes script-style escapes (\uXXXX, \n, \x41, octal, %uXXXX, %XX) of a
// JSON or script text into GBK. A text that is no valid string-literal body
// (a lone line break, a final backslash) takes a byte-wise fallback that
// decodes %uXXXX (digits beginning with a non-zero decimal number) and %XX,
// keeping a "%" that begins no complete escape. CR LF pairs and apostrophes
// come back as they were; a decoded zero character ends the text.
std::string JsUnescape(std::string_view text);

// ECMAScript escape() of the text's characters, result ASCII: letters,
// digits and @*_+-./ kept, other characters below 256 %XX, the rest %uXXXX.
// An apostrophe gives %u2019.
std::string JsEscape(std::string_view gbk);

// "Y-M-D hh:mm:ss" of a millisecond time stamp in the machine's local zone,
// year, month and day without leading zeros. The text is read as a script
// engine reads a number (empty is 0, white space around ignored, fraction
// cut off); a text that is no number, or a time beyond 1e8 days from the
// epoch, gives an empty text.
std::string MillisToLocalTime(std::string_view millisText);

}  // namespace quillark
