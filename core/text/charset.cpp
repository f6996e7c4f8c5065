#include "core/text/charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace quillark {
namespace {

// Conversions run on every fetched page (megabytes), so code page 936 is read
// once from ICU's "windows-936" converter into flat tables and every
// conversion after that is a table walk with our own error handling.
struct GbkTables {
  // Single bytes 0x80..0xFF (0x80 is the euro sign); 0 = not a character.
  std::array<char32_t, 128> high{};
  // Double bytes: lead 0x81..0xFE, trail 0x40..0xFE; 0 = unassigned.
  std::vector<char32_t> pairs = std::vector<char32_t>(126 * 191, 0);
  // The same characters as UTF-8, packed: bytes 0..2 and the length in the
  // top byte ("?" for an ill-formed or unassigned sequence).
  std::array<std::uint32_t, 128> highUtf8{};
  std::vector<std::uint32_t> pairsUtf8 = std::vector<std::uint32_t>(126 * 191, 0);
  // BMP code point -> GBK: < 0x100 one byte, else lead << 8 | trail; 0 = none.
  std::vector<std::uint16_t> encode = std::vector<std::uint16_t>(0x10000, 0);

  GbkTables() {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(ucnv_open("windows-936", &err),
                                                           ucnv_close);
    if (U_FAILURE(err) || !cnv) {
      // Without ICU data only ASCII survives; everything else turns into "?".
      for (char32_t c = 1; c < 0x80; ++c) encode[c] = static_cast<std::uint16_t>(c);
      for (auto& u : highUtf8) u = Packed(0);
      for (auto& u : pairsUtf8) u = Packed(0);
      return;
    }
    BuildDecode(cnv.get());
    BuildEncode(cnv.get());
  }

  static std::uint32_t Packed(char32_t c) {
    if (c == 0) c = '?';
    if (c < 0x80) return c | 1u << 24;
    if (c < 0x800) return (0xC0 | (c >> 6)) | (0x80 | (c & 0x3F)) << 8 | 2u << 24;
    // GBK holds only BMP characters.
    return (0xE0 | (c >> 12)) | (0x80 | ((c >> 6) & 0x3F)) << 8 | (0x80 | (c & 0x3F)) << 16 |
           3u << 24;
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
      highUtf8[b - 0x80] = Packed(high[b - 0x80]);
    }
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        pairsUtf8[(lead - 0x81) * 191 + (trail - 0x40)] = Packed(0);
        if (trail == 0x7F) continue;
        char s[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char32_t c = DecodeOne(cnv, s, 2);
        if (c > 0xFFFF) c = 0;  // never in code page 936; keeps the packing at three bytes
        pairs[(lead - 0x81) * 191 + (trail - 0x40)] = c;
        pairsUtf8[(lead - 0x81) * 191 + (trail - 0x40)] = Packed(c);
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

// Length of the run of bytes below 0x80 at p, eight bytes at a time.
inline std::size_t AsciiRun(const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = p;
  while (end - q >= 8) {
    std::uint64_t w;
    std::memcpy(&w, q, 8);
    if (w & 0x8080808080808080ull) break;
    q += 8;
  }
  while (q < end && *q < 0x80) ++q;
  return static_cast<std::size_t>(q - p);
}

// Copies the run of bytes below 0x80 at p to o and returns its length. May
// store up to 16 bytes past the run's end, so o needs that much room beyond
// the bytes that are left at p when at least 16 are left.
inline std::size_t CopyAscii(const unsigned char* p, const unsigned char* end, char* o) {
  const unsigned char* q = p;
#if defined(__SSE2__) || defined(_M_X64)
  while (end - q >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (mask) {
      std::size_t k = static_cast<std::size_t>(std::countr_zero(mask));
      return static_cast<std::size_t>(q - p) + k;
    }
    q += 16;
    o += 16;
  }
#endif
  while (q < end && *q < 0x80) *o++ = static_cast<char>(*q++);
  return static_cast<std::size_t>(q - p);
}

// The code point of the GBK character at p (p < end, *p >= 0x80), or 0 when
// it is ill-formed or unassigned; `len` gets the bytes it takes. A lead byte
// followed by a byte that cannot trail is one bad byte.
inline char32_t GbkChar(const GbkTables& t, const unsigned char* p, const unsigned char* end,
                        int& len) {
  unsigned b = *p;
  if (b >= 0x81 && b <= 0xFE && p + 1 < end) {
    unsigned trail = p[1];
    if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) {
      len = 2;
      return t.pairs[(b - 0x81) * 191 + (trail - 0x40)];
    }
  }
  len = 1;
  return t.high[b - 0x80];
}

// Decodes a GBK text into `out` (room for gbk.size() code points); returns
// the count. Ill-formed parts give `bad`.
std::size_t DecodeGbk(std::string_view gbk, char32_t* out, char32_t bad) {
  gbk = UpToZero(gbk);
  const GbkTables& t = Tables();
  const auto* p = reinterpret_cast<const unsigned char*>(gbk.data());
  const auto* end = p + gbk.size();
  char32_t* o = out;
  while (p < end) {
    std::size_t run = AsciiRun(p, end);
    for (std::size_t i = 0; i < run; ++i) o[i] = p[i];
    o += run;
    p += run;
    if (p == end) break;
    int len;
    char32_t c = GbkChar(t, p, end, len);
    *o++ = c ? c : bad;
    p += len;
  }
  return static_cast<std::size_t>(o - out);
}

// Writes a packed UTF-8 character (bytes 0..2, length in the top byte) and
// advances o past it. Four bytes are stored; the caller has that room.
inline void StorePacked(char*& o, std::uint32_t u) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(o, &u, 4);
  } else {
    o[0] = static_cast<char>(u);
    o[1] = static_cast<char>(u >> 8);
    o[2] = static_cast<char>(u >> 16);
  }
  o += u >> 24;
}

inline char* PutGbk(const GbkTables& t, char32_t c, char* o) {
  if (c < 0x80) {
    *o++ = static_cast<char>(c);
    return o;
  }
  std::uint16_t g = c < 0x10000 ? t.encode[c] : 0;
  if (g == 0) {
    *o++ = '?';
  } else if (g < 0x100) {
    *o++ = static_cast<char>(g);
  } else {
    *o++ = static_cast<char>(g >> 8);
    *o++ = static_cast<char>(g & 0xFF);
  }
  return o;
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
  utf8 = UpToZero(utf8);
  const GbkTables& t = Tables();
  // Every sequence becomes at most as many GBK bytes as it had UTF-8 bytes.
  std::string out(utf8.size(), '\0');
  char* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    // The output never runs ahead of the input, so the copy's overshoot fits.
    std::size_t run = CopyAscii(p, end, o);
    o += run;
    p += run;
    if (p == end) break;
    // Chinese text: three-byte sequences whose lead byte puts no extra bound
    // on the second byte.
    while (end - p >= 3 && *p >= 0xE1 && *p <= 0xEF && *p != 0xED && (p[1] & 0xC0) == 0x80 &&
           (p[2] & 0xC0) == 0x80) {
      o = PutGbk(t, char32_t(*p & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F), o);
      p += 3;
    }
    if (p == end || *p < 0x80) continue;
    // Well-formed sequences per the Unicode table of valid UTF-8; a broken
    // one yields a single "?" for its longest valid prefix (or lone byte).
    unsigned b = *p;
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
      *o++ = '?';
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
    o = ok ? PutGbk(t, c, o) : (*o++ = '?', o);
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::string GbkToUtf8(std::string_view gbk) {
  gbk = UpToZero(gbk);
  const GbkTables& t = Tables();
  const auto* p = reinterpret_cast<const unsigned char*>(gbk.data());
  const auto* end = p + gbk.size();
  // Room is kept at 1.5 times the input left plus 16: ASCII stays one byte,
  // a double-byte character becomes at most three. Only a single high byte
  // (the euro sign) grows faster, and that branch re-checks the room.
  std::string out;
  out.resize(gbk.size() + gbk.size() / 2 + 16);
  char* o = out.data();
  while (p < end) {
    std::size_t run = CopyAscii(p, end, o);
    p += run;
    o += run;
    while (p < end && *p >= 0x80) {
      unsigned b = *p;
      if (b >= 0x81 && b <= 0xFE && end - p >= 2 && p[1] >= 0x40 && p[1] <= 0xFE && p[1] != 0x7F) {
        // At most three bytes for two: the room rule holds without a check.
        StorePacked(o, t.pairsUtf8[(b - 0x81) * 191 + (p[1] - 0x40)]);
        p += 2;
        continue;
      }
      StorePacked(o, t.highUtf8[b - 0x80]);
      p += 1;
      std::size_t used = static_cast<std::size_t>(o - out.data());
      std::size_t need = static_cast<std::size_t>(end - p) * 3 / 2 + 16;
      if (out.size() - used < need) {
        out.resize(used + need + 256);
        o = out.data() + used;
      }
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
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
  std::size_t at = out.size();
  out.resize(at + text.size() * 2);
  char* o = out.data() + at;
  for (char32_t c : text) o = PutGbk(t, c, o);
  out.resize(static_cast<std::size_t>(o - out.data()));
}

std::string Utf32ToGbk(std::u32string_view text) {
  std::string out;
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


std::string CharsetToGbk(std::string_view bytes, std::string_view charset) {
  std::string lowered(charset);
  for (char& c : lowered) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (lowered == "gbk" || lowered == "gb2312" || lowered == "cp936" || lowered == "windows-936" ||
      lowered == "x-gbk")
    return std::string(bytes);
  if (lowered == "utf-8" || lowered == "utf8") return Utf8ToGbk(bytes);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(lowered.c_str(), &status);
  if (U_FAILURE(status) || conv == nullptr) return std::string(bytes);
  std::u16string utf16(bytes.size() * 2 + 2, u'\0');
  status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(conv, utf16.data(), static_cast<int32_t>(utf16.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  ucnv_close(conv);
  if (U_FAILURE(status) || n < 0) return std::string(bytes);
  utf16.resize(static_cast<std::size_t>(n));
  std::u32string utf32(utf16.size() + 1, U'\0');
  int32_t m = 0;
  status = U_ZERO_ERROR;
  u_strToUTF32WithSub(reinterpret_cast<UChar32*>(utf32.data()), static_cast<int32_t>(utf32.size()), &m,
                      reinterpret_cast<const UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()),
                      U'?', nullptr, &status);
  if (U_FAILURE(status) || m < 0) return std::string(bytes);
  utf32.resize(static_cast<std::size_t>(m));
  return Utf32ToGbk(utf32);
}

}  // namespace quillark
