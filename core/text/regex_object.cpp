#include "core/text/regex_object.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/text/charset.h"
#include "core/text/regex_translate.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace quillark {
namespace {

// The translator (regex_translate.cpp) is the dialect; what follows runs it.

// A pathological pattern gives up here: with JIT the default limit is met in
// tens of milliseconds, while a real page needs well under 100,000.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
constexpr std::size_t kJitStackMax = 32 * 1024 * 1024;  // reserved, touched only as used
// Offsets kept for all matches together; a pattern that matches empty at
// every position of a huge page with many groups stops collecting here.
constexpr std::size_t kMaxStoredOffsets = 64u * 1024 * 1024;
// The match limit bounds one match attempt; a pattern that succeeds only
// after near-limit work at every position is bounded by this instead. Real
// pages finish in milliseconds.
constexpr std::chrono::seconds kSearchBudget{5};

std::string ToUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Bytes of the UTF-8 character whose first byte is b.
std::size_t Utf8Length(unsigned char b) {
  return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

// The literal text every match must begin with, lower-cased ASCII; empty
// when there is none (or the pattern alternates at its top level). Used to
// skip ahead to candidate positions faster than PCRE2's own caseless start
// search, which is slow for letters with non-ASCII case partners (s, k).
// The skip agrees with PCRE2 on every text that came from GBK: GBK has none
// of those partners (U+017F, U+212A).
std::string LiteralPrefix(std::u32string_view s) {
  int depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      std::size_t j = i + 1;
      if (j < s.size() && s[j] == '^') ++j;
      if (j < s.size() && s[j] == ']') {  // "[]" or "[^]"
        i = j;
        continue;
      }
      for (; j < s.size() && s[j] != ']'; ++j)
        if (s[j] == '\\') ++j;
      i = j;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '|' && depth <= 0) {
      return {};
    }
  }
  std::string prefix;
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = s[i];
    std::size_t len = 1;
    if (c == '\\') {
      if (i + 1 >= s.size() || s[i + 1] >= 0x80 || s[i + 1] <= 0x20 || regex_detail::IsAsciiAlnum(s[i + 1])) break;
      c = s[i + 1];
      len = 2;
    } else if (c >= 0x80 || c <= 0x20 || c == 0x7F ||
               std::u32string_view(U"^$.*+?()[]{}|").find(c) != std::u32string_view::npos) {
      break;
    }
    std::size_t next = i + len;
    if (next < s.size() && (s[next] == '*' || s[next] == '+' || s[next] == '?' || s[next] == '{'))
      break;
    prefix += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    i = next;
  }
  return prefix;
}

inline bool EqualsCaseless(const char* d, const std::string& lower) {
  for (std::size_t t = 0; t < lower.size(); ++t) {
    char x = d[t];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (x != lower[t]) return false;
  }
  return true;
}

// First position at or after `from` where `lower` occurs, ASCII case
// ignored; npos when none.
std::size_t FindCaseless(std::string_view text, std::size_t from, const std::string& lower) {
  const std::size_t k = lower.size();
  const std::size_t n = text.size();
  const char* d = text.data();
  std::size_t i = from;
#if defined(__SSE2__) || defined(_M_X64)
  // Filter 16 positions at once on two of the prefix's bytes (a letter if it
  // has one, and its last byte), then compare the candidates in full.
  std::size_t a = 0;
  while (a < k && !(lower[a] >= 'a' && lower[a] <= 'z')) ++a;
  if (a == k) a = 0;
  const std::size_t b = k - 1;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  const __m128i aLo = _mm_set1_epi8(lower[a]), aUp = _mm_set1_epi8(upper(lower[a]));
  const __m128i bLo = _mm_set1_epi8(lower[b]), bUp = _mm_set1_epi8(upper(lower[b]));
  while (i + k + 15 <= n) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + a));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + b));
    __m128i ma = _mm_or_si128(_mm_cmpeq_epi8(va, aLo), _mm_cmpeq_epi8(va, aUp));
    __m128i mb = _mm_or_si128(_mm_cmpeq_epi8(vb, bLo), _mm_cmpeq_epi8(vb, bUp));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(ma, mb)));
    while (mask) {
      std::size_t j = static_cast<std::size_t>(std::countr_zero(mask));
      if (EqualsCaseless(d + i + j, lower)) return i + j;
      mask &= mask - 1;
    }
    i += 16;
  }
#endif
  for (; i + k <= n; ++i)
    if (EqualsCaseless(d + i, lower)) return i;
  return std::string_view::npos;
}

// A compiled pattern, shared by every object that searches with the same
// pattern text: compiling and JIT-compiling cost far more than matching a
// small answer, and the scrapers run the same few patterns over and over.
// PCRE2 code is read-only once compiled, so threads may match with it at once.
struct Compiled {
  pcre2_code* code = nullptr;
  int groups = 0;
  std::string prefix;
  ~Compiled() {
    if (code) pcre2_code_free(code);
  }
};

// Null when the pattern is invalid.
std::shared_ptr<const Compiled> Compile(std::string_view pattern) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<const Compiled>> cache;
  constexpr std::size_t kCacheSize = 64;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(std::string(pattern));
    if (it != cache.end()) return it->second;
  }
  std::shared_ptr<const Compiled> result;
  const std::u32string source = GbkToUtf32(pattern, regex_detail::kBadPatternChar);
  std::u32string translated;
  if (regex_detail::TranslateEcmaPattern(source, translated)) {
    const std::string utf8 = ToUtf8(translated);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.data()), utf8.size(),
                                     PCRE2_UTF | PCRE2_CASELESS | PCRE2_MULTILINE | PCRE2_DOTALL |
                                         PCRE2_MATCH_UNSET_BACKREF,
                                     &error, &errorOffset, nullptr);
    if (code) {
      // Without JIT (unsupported platform) the interpreter runs under the same limits.
      pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
      auto c = std::make_shared<Compiled>();
      c->code = code;
      std::uint32_t captures = 0;
      pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
      c->groups = static_cast<int>(captures);
      c->prefix = LiteralPrefix(source);
      result = std::move(c);
    }
  }
  std::lock_guard<std::mutex> lock(mutex);
  if (cache.size() >= kCacheSize) cache.clear();
  cache.emplace(std::string(pattern), result);
  return result;
}

// Match settings and the JIT stack, one per thread: creating a stack maps
// memory, which costs more than a small search.
struct ThreadMatchContext {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jitStack = nullptr;
  ThreadMatchContext() {
    context = pcre2_match_context_create(nullptr);
    if (!context) return;
    pcre2_set_match_limit(context, kMatchLimit);
    pcre2_set_depth_limit(context, kDepthLimit);
    pcre2_set_heap_limit(context, kHeapLimitKiB);
    jitStack = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
    if (jitStack) pcre2_jit_stack_assign(context, nullptr, jitStack);
  }
  ~ThreadMatchContext() {
    if (context) pcre2_match_context_free(context);
    if (jitStack) pcre2_jit_stack_free(jitStack);
  }
};

}  // namespace

struct RegexObject::State {
  std::shared_ptr<const Compiled> compiled;
  // The subject as UTF-8: a quarter of the memory of UTF-32 and, on pages
  // that are mostly ASCII, nearly a plain copy to make.
  std::string subject;
  int groups = 0;
  // Per match: (groups + 1) pairs of start and end; kUnset for unset groups.
  std::vector<std::uint32_t> offsets;
  int matchCount = 0;

  static constexpr std::uint32_t kUnset = 0xFFFFFFFFu;

  void Reset() {
    compiled.reset();
    groups = 0;
    matchCount = 0;
    offsets.clear();
    subject.clear();
  }

  std::string Slice(std::uint32_t start, std::uint32_t end) const {
    if (start == kUnset || end == kUnset || end < start || end > subject.size()) return {};
    return Utf8ToGbk(std::string_view(subject).substr(start, end - start));
  }
};

RegexObject::RegexObject() : state_(std::make_unique<State>()) {}
RegexObject::~RegexObject() = default;

bool RegexObject::Search(std::string_view pattern, std::string_view subject) {
  State& st = *state_;
  st.Reset();

  st.compiled = Compile(pattern);
  if (!st.compiled) return false;
  thread_local ThreadMatchContext threadContext;
  std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> matchData(
      pcre2_match_data_create_from_pattern(st.compiled->code, nullptr), pcre2_match_data_free);
  if (!threadContext.context || !matchData) return false;  // out of memory
  st.groups = st.compiled->groups;
  const std::string& prefix = st.compiled->prefix;

  // The converted subject is valid UTF-8 by construction, so PCRE2 is told
  // not to re-validate it on every call (that alone costs more than matching).
  if (subject.size() >= State::kUnset / 3) subject = subject.substr(0, State::kUnset / 3 - 1);
  st.subject = GbkToUtf8(subject);

  const auto* text = reinterpret_cast<PCRE2_SPTR>(st.subject.data());
  const std::size_t length = st.subject.size();
  const std::size_t pairs = static_cast<std::size_t>(st.groups) + 1;
  PCRE2_SIZE start = 0;
  const auto deadline = std::chrono::steady_clock::now() + kSearchBudget;
  while (start <= length) {
    if (st.matchCount > 0 && std::chrono::steady_clock::now() > deadline) break;
    if (!prefix.empty()) {
      // Every match begins with the prefix: none left when it is missing.
      std::size_t at = FindCaseless(st.subject, start, prefix);
      if (at == std::string_view::npos) break;
      start = at;
    }
    int rc = pcre2_match(st.compiled->code, text, length, start, PCRE2_NO_UTF_CHECK,
                         matchData.get(), threadContext.context);
    // No match, or a limit reached: keep what was found and stop there.
    if (rc < 0) break;
    if (st.offsets.size() + pairs * 2 > kMaxStoredOffsets) break;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(matchData.get());
    for (std::size_t k = 0; k < pairs * 2; ++k)
      st.offsets.push_back(ov[k] == PCRE2_UNSET ? State::kUnset : static_cast<std::uint32_t>(ov[k]));
    ++st.matchCount;
    // A match of length zero moves the scan on by one character.
    if (ov[1] > ov[0]) start = ov[1];
    else start = ov[1] < length ? ov[1] + Utf8Length(text[ov[1]]) : length + 1;
  }
  return true;
}

int RegexObject::MatchCount() const { return state_->matchCount; }

std::string RegexObject::MatchText(int n) const {
  const State& st = *state_;
  if (n < 1 || n > st.matchCount) return {};
  std::size_t base = static_cast<std::size_t>(n - 1) * (st.groups + 1) * 2;
  return st.Slice(st.offsets[base], st.offsets[base + 1]);
}

std::string RegexObject::SubMatchText(int n, int k) const {
  const State& st = *state_;
  if (n < 1 || n > st.matchCount || k < 1 || k > st.groups) return {};
  std::size_t base = (static_cast<std::size_t>(n - 1) * (st.groups + 1) + k) * 2;
  return st.Slice(st.offsets[base], st.offsets[base + 1]);
}

}  // namespace quillark
