#include "core/text/charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quillark {
namespace {

// Conversions run on every fetched page (megabytes), so code page 936 is read
// once from ICU's "windows-936" converter into two flat tables and every
// conversion after that is a table walk with our own error handling.
struct GbkTables {
  // Single bytes 0x80..0xFF (0x80 is the euro sign); 0 = not a character.
  std::array<char32_t, 128> high{};
  // Double bytes: lead 0x81..0xFE, trail 0x40..0xFE; 0 = unassigned.
  std::vector<char32_t> pairs = std::vector<char32_t>(126 * 191, 0);
  // BMP code point -> GBK: < 0x100 one byte, else lead << 8 | trail; 0 = none.
  std::vector<std::uint16_t> encode = std::vector<std::uint16_t>(0x10000, 0);

  GbkTables() {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(ucnv_open("windows-936", &err),
                                                           ucnv_close);
    if (U_FAILURE(err) || !cnv) {
      // Without ICU data only ASCII survives; everything else turns into "?".
      for (char32_t c = 1; c < 0x80; ++c) encode[c] = static_cast<std::uint16_t>(c);
      return;
    }
    BuildDecode(cnv.get());
    BuildEncode(cnv.get());
  }

  static char32_t DecodeOne(UConverter* cnv, const char* src, int len) {
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(cnv);
    UChar buf[4];
    int n = ucnv_toUChars(cnv, buf, 4, src, len, &err);
    if (U_FAILURE(err)) return 0;
    if (n == 1 && (buf[0] < 0xD800 || buf[0] > 0xDFFF)) return buf[0];
    if (n == 2 && buf[0] >= 0xD800 && buf[0] <= 0xDBFF && buf[1] >= 0xDC00 && buf[1] <= 0xDFFF)
      return 0x10000 + ((char32_t(buf[0]) - 0xD800) << 10) + (char32_t(buf[1]) - 0xDC00);
    return 0;
  }

  void BuildDecode(UConverter* cnv) {
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    for (int b = 0x80; b <= 0xFF; ++b) {
      char s[1] = {static_cast<char>(b)};
      high[b - 0x80] = DecodeOne(cnv, s, 1);
    }
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        char s[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        pairs[(lead - 0x81) * 191 + (trail - 0x40)] = DecodeOne(cnv, s, 2);
      }
    }
  }

  void BuildEncode(UConverter* cnv) {
    // One bulk conversion of the whole BMP, each code point followed by
    // U+0000; a code point GBK lacks is skipped (empty between two zeros).
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &err);
    std::vector<UChar> src;
    std::vector<char32_t> order;
    for (char32_t c = 1; c < 0x10000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      src.push_back(static_cast<UChar>(c));
      src.push_back(0);
      order.push_back(c);
    }
    std::vector<char> out(src.size() * 3);
    ucnv_reset(cnv);
    err = U_ZERO_ERROR;
    int n = ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()), src.data(),
                            static_cast<int32_t>(src.size()), &err);
    if (U_FAILURE(err)) return;
    std::size_t pos = 0, k = 0;
    auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(out[i]); };
    while (pos < static_cast<std::size_t>(n) && k < order.size()) {
      std::size_t end = pos;
      while (end < static_cast<std::size_t>(n) && out[end] != 0) ++end;
      std::size_t len = end - pos;
      if (len == 1) {
        encode[order[k]] = u8(pos);
      } else if (len == 2 && u8(pos) >= 0x81) {
        encode[order[k]] = static_cast<std::uint16_t>(u8(pos) << 8 | u8(pos + 1));
      }
      pos = end + 1;
      ++k;
    }
  }
};

const GbkTables& Tables() {
  static const GbkTables tables;
  return tables;
}

std::string_view UpToZero(std::string_view s) {
  std::size_t z = s.find('\0');
  return z == std::string_view::npos ? s : s.substr(0, z);
}

// Decodes a GBK text into `out` (room for gbk.size() code points); returns
// the count. Ill-formed parts give `bad`. A lead byte followed by a byte that
// cannot trail is one bad character and the following byte is read afresh.
std::size_t DecodeGbk(std::string_view gbk, char32_t* out, char32_t bad) {
  const GbkTables& t = Tables();
  const auto* p = reinterpret_cast<const unsigned char*>(gbk.data());
  const auto* end = p + gbk.size();
  char32_t* o = out;
  while (p < end) {
    // ASCII runs are most of every page; keep this loop simple.
    while (p < end && *p < 0x80 && *p != 0) *o++ = *p++;
    if (p == end || *p == 0) break;
    unsigned b = *p;
    if (b >= 0x81 && b <= 0xFE && p + 1 < end) {
      unsigned trail = p[1];
      if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) {
        char32_t c = t.pairs[(b - 0x81) * 191 + (trail - 0x40)];
        *o++ = c ? c : bad;
        p += 2;
        continue;
      }
    }
    char32_t c = t.high[b - 0x80];
    *o++ = c ? c : bad;
    ++p;
  }
  return static_cast<std::size_t>(o - out);
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

inline void PutGbk(const GbkTables& t, char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  std::uint16_t g = c < 0x10000 ? t.encode[c] : 0;
  if (g == 0) {
    out.push_back('?');
  } else if (g < 0x100) {
    out.push_back(static_cast<char>(g));
  } else {
    out.push_back(static_cast<char>(g >> 8));
    out.push_back(static_cast<char>(g & 0xFF));
  }
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
  utf8 = UpToZero(utf8);
  const GbkTables& t = Tables();
  std::string out;
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    unsigned b = *p;
    if (b < 0x80) {
      // ASCII runs are most of every page.
      const auto* q = p + 1;
      while (q < end && *q < 0x80) ++q;
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
      p = q;
      continue;
    }
    // Well-formed sequences per the Unicode table of valid UTF-8; a broken
    // one yields a single "?" for its longest valid prefix (or lone byte).
    int need;
    unsigned lo = 0x80, hi = 0xBF;
    char32_t c;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      c = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      c = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out.push_back('?');
      ++p;
      continue;
    }
    ++p;
    bool ok = true;
    for (int i = 0; i < need; ++i) {
      if (p >= end || *p < lo || *p > hi) {
        ok = false;
        break;
      }
      c = (c << 6) | (*p & 0x3F);
      ++p;
      lo = 0x80;
      hi = 0xBF;
    }
    if (!ok) {
      out.push_back('?');
      continue;
    }
    PutGbk(t, c, out);
  }
  return out;
}

std::string GbkToUtf8(std::string_view gbk) {
  gbk = UpToZero(gbk);
  const GbkTables& t = Tables();
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(gbk.data());
  const auto* end = p + gbk.size();
  while (p < end) {
    if (*p < 0x80) {
      const auto* q = p + 1;
      while (q < end && *q < 0x80) ++q;
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
      p = q;
      continue;
    }
    unsigned b = *p;
    char32_t c = 0;
    if (b >= 0x81 && b <= 0xFE && p + 1 < end) {
      unsigned trail = p[1];
      if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) {
        c = t.pairs[(b - 0x81) * 191 + (trail - 0x40)];
        ++p;
      }
    } else {
      c = t.high[b - 0x80];
    }
    ++p;
    AppendUtf8(c ? c : char32_t('?'), out);
  }
  return out;
}

std::size_t GbkToUtf32(std::string_view gbk, char32_t* out, char32_t replacement) {
  return DecodeGbk(gbk, out, replacement);
}

std::u32string GbkToUtf32(std::string_view gbk, char32_t replacement) {
  std::u32string out(gbk.size(), U'\0');
  out.resize(DecodeGbk(gbk, out.data(), replacement));
  return out;
}

void AppendUtf32AsGbk(std::u32string_view text, std::string& out) {
  const GbkTables& t = Tables();
  for (char32_t c : text) PutGbk(t, c, out);
}

std::string Utf32ToGbk(std::u32string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  AppendUtf32AsGbk(text, out);
  return out;
}

const std::string& G(std::string_view utf8Literal) {
  // Node-based map: references to stored values stay valid as it grows.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  static std::mutex mutex;
  static std::unordered_map<std::string, std::string, Hash, std::equal_to<>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(utf8Literal);
  if (it == cache.end())
    it = cache.emplace(std::string(utf8Literal), Utf8ToGbk(utf8Literal)).first;
  return it->second;
}

}  // namespace quillark
