/*
 * Makes server text safe to print on a terminal. One byte loop, Replaced, swaps each control byte
 * for "?", or for a backslash escape when TAB, CR and LF must stay visible in a column. The public
 * helpers only choose its two switches; TerminalValue converts GBK to UTF-8 first. LocalTimeText
 * formats epoch seconds with localtime_r and strftime.
 */
#include "cli/terminal_text.h"

#include <ctime>

#include "core/text/charset.h"

namespace quillark::cli {

namespace {

// `utf8` says whether C1 controls (C2 80 to C2 9F) are looked for;
// `escapeBreaks` writes TAB, CR and LF as backslash escapes instead of "?".
std::string Replaced(std::string_view text, bool utf8, bool escapeBreaks) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (escapeBreaks && (b == '\t' || b == '\r' || b == '\n')) {
      out += b == '\t' ? "\\t" : b == '\r' ? "\\r" : "\\n";
    } else if (b < 0x20 || b == 0x7F) {
      out += '?';
    } else if (utf8 && b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // A C1 control is two bytes in UTF-8, C2 followed by 80 to 9F. Both bytes become one "?",
      // and ++i skips the second byte, so C2 85 turns into a single "?".
      out += '?';
      ++i;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

}  // namespace

std::string SafeUtf8(std::string_view utf8) { return Replaced(utf8, true, false); }

std::string SafeGbk(std::string_view gbk) { return Replaced(gbk, false, false); }

std::string TerminalValue(std::string_view gbk) { return SafeUtf8(GbkToUtf8(gbk)); }

std::string SafeColumn(std::string_view utf8) { return Replaced(utf8, true, true); }

std::string LocalTimeText(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

}  // namespace quillark::cli
