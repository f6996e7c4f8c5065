// Server text on its way to a terminal. A shop, a category service or a
// suggestion endpoint can answer with control characters; printed raw, ESC
// and OSC sequences would move the cursor, retitle or recolour the terminal,
// and a line break inside one value would forge output lines. Every control
// character becomes "?": the C0 controls (TAB, CR and LF among them; the
// program adds its own line ends after the value), DEL, and in UTF-8 text
// the C1 controls U+0080 to U+009F.
//
// "?" rather than U+FFFD: suggest writes GBK, which has no U+FFFD, and "?" is
// what the charset conversion already writes for a character it cannot
// carry, so both outputs follow one rule and keep one byte per replacement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillark::cli {

// One value of UTF-8 text with every control character replaced.
std::string SafeUtf8(std::string_view utf8);

// One value of GBK text with every control character replaced. GBK has no
// C1 controls: its bytes 0x80 to 0x9F are parts of characters and stay.
std::string SafeGbk(std::string_view gbk);

// GBK server text as one value of UTF-8 terminal text.
std::string TerminalValue(std::string_view gbk);

// One column of a TAB-separated line (UTF-8): TAB, CR and LF are written as
// \t, \r and \n, so the text shows what it holds without breaking the line
// or adding a column; the other control characters are replaced as above.
std::string SafeColumn(std::string_view utf8);

// Seconds since the epoch as local "YYYY-MM-DD HH:MM:SS", the time column of
// the TAB-separated lines.
std::string LocalTimeText(std::int64_t seconds);

}  // namespace quillark::cli
