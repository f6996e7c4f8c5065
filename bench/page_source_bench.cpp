// Tab 4's parsers over a 5 MB paste: the pasted sample page of each kind,
// repeated with about 4 KB of ordinary markup between copies (some 1,000 to
// 1,500 items, as a long pasted listing holds). Reports MB/s, and how close
// each kind's pattern comes to the regular-expression engine's match limit:
// the smallest limit that still finds every match, measured per search call
// from the end of the previous match (so without the object's literal-prefix
// skip: a bound from above on the work of its calls).
#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fstream>
#include <iterator>
#include <map>

#include "core/page_source/page_kinds.h"
#include "core/page_source/page_parse.h"
#include "core/search/pattern_table.h"
#include "core/text/charset.h"
#include "core/text/regex_translate.h"
#include "core/text/text.h"

namespace {

using namespace quillark;

constexpr std::size_t kPasteBytes = 5u * 1024 * 1024;
// The match limit the regular-expression object runs with.
constexpr std::uint32_t kObjectMatchLimit = 10'000'000;

std::string Filler() {
  std::string f = "<div class=\"nav-wrap\"><ul class=\"cat-list\">\n";
  for (int i = 0; i < 36; ++i)
    f += "  <li class=\"cat-item\"><a href=\"//list.example.com/c/" + std::to_string(5000 + i) +
         "\" target=\"_blank\">连衣裙 新款 夏季 第" + std::to_string(i) + "类</a></li>\n";
  return Utf8ToGbk(f + "</ul></div>\n");
}

const char* SampleOf(PageKind kind) {
  switch (kind) {
    case PageKind::TmallShop:
    case PageKind::TaobaoShop: return "tmall-shop.html";
    case PageKind::CustomerLoss: return "customer-loss.html";
    case PageKind::TaobaoCategory: return "taobao-category.html";
    case PageKind::TaobaoSearch: return "taobao-search.html";
    case PageKind::TmallCategory: return "tmall-category.html";
    case PageKind::TmallSearch: return "tmall-search.html";
    case PageKind::TmallShopName: return "tmall-shop-name.html";
    case PageKind::PromotionDeclaration: break;
  }
  return "promotion.html";
}

const std::string& Paste(PageKind kind) {
  static std::map<PageKind, std::string> pastes;
  std::string& paste = pastes[kind];
  if (paste.empty()) {
    std::ifstream in(std::string(QUILLARK_FIXTURE_DIR) + "/page_source/" + SampleOf(kind), std::ios::binary);
    const std::string sample = Utf8ToGbk(std::string(std::istreambuf_iterator<char>(in), {}));
    const std::string filler = Filler();
    while (paste.size() < kPasteBytes) paste += sample + filler;
  }
  return paste;
}

void Parse(benchmark::State& state, PageKind kind) {
  const std::string& paste = Paste(kind);
  const std::string pattern = PatternFor(kind, DefaultPatternTable());
  std::size_t rows = 0;
  for (auto _ : state) {
    PageParse parse = ParsePageSource(kind, paste, pattern);
    rows = parse.rows.size();
    benchmark::DoNotOptimize(parse);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * paste.size()));
  state.counters["rows"] = static_cast<double>(rows);
}

// Matches found scanning the whole subject with `limit` per call; a call
// that hits the limit ends the scan, as in the object.
std::size_t MatchesUnder(pcre2_code* code, const std::string& subject, std::uint32_t limit) {
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(context, limit);
  pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 32 * 1024 * 1024, nullptr);
  pcre2_jit_stack_assign(context, nullptr, stack);
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  std::size_t count = 0;
  PCRE2_SIZE start = 0;
  while (start <= subject.size()) {
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                               PCRE2_NO_UTF_CHECK, data, context);
    if (rc < 0) break;
    ++count;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    start = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
  }
  pcre2_match_data_free(data);
  pcre2_jit_stack_free(stack);
  pcre2_match_context_free(context);
  return count;
}

void LimitHeadroom(benchmark::State& state, PageKind kind) {
  const std::u32string source = GbkToUtf32(PatternFor(kind, DefaultPatternTable()), regex_detail::kBadPatternChar);
  std::u32string translated;
  if (!regex_detail::TranslateEcmaPattern(source, translated)) {
    state.SkipWithError("pattern does not translate");
    return;
  }
  const std::string pattern = GbkToUtf8(Utf32ToGbk(translated));
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_CASELESS | PCRE2_MULTILINE | PCRE2_DOTALL |
                                       PCRE2_MATCH_UNSET_BACKREF,
                                   &error, &offset, nullptr);
  if (!code) {
    state.SkipWithError("pattern does not compile");
    return;
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  const std::string subject = GbkToUtf8(Paste(kind));
  std::uint32_t needed = 0;
  std::size_t all = 0;
  for (auto _ : state) {
    all = MatchesUnder(code, subject, kObjectMatchLimit);
    // The smallest limit that still finds them all, by bisection.
    std::uint32_t lo = 1, hi = kObjectMatchLimit;
    while (lo < hi) {
      const std::uint32_t mid = lo + (hi - lo) / 2;
      if (MatchesUnder(code, subject, mid) == all) hi = mid;
      else lo = mid + 1;
    }
    needed = lo;
  }
  pcre2_code_free(code);
  state.counters["matches"] = static_cast<double>(all);
  state.counters["limit_needed"] = needed;
  state.counters["headroom_x"] = static_cast<double>(kObjectMatchLimit) / needed;
}

// The shop page with every sales span renamed, so the pattern's last part
// never matches: every item starts a match that runs to the end of the paste.
void ParseNoMatch(benchmark::State& state) {
  const std::string paste = ReplaceExact(Paste(PageKind::TmallShop), G("<span title=\"销量："), "<span title=\"sold:");
  const std::string pattern = PatternFor(PageKind::TmallShop, DefaultPatternTable());
  for (auto _ : state) benchmark::DoNotOptimize(ParsePageSource(PageKind::TmallShop, paste, pattern));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * paste.size()));
}
BENCHMARK(ParseNoMatch)->Unit(benchmark::kMillisecond)->UseRealTime();

#define PAGE_KIND_BENCH(name, kind)                                                             \
  BENCHMARK_CAPTURE(Parse, name, kind)->Unit(benchmark::kMillisecond);                        \
  BENCHMARK_CAPTURE(LimitHeadroom, name, kind)->Iterations(1)->Unit(benchmark::kMillisecond)

PAGE_KIND_BENCH(tmall_shop, PageKind::TmallShop);
PAGE_KIND_BENCH(customer_loss, PageKind::CustomerLoss);
PAGE_KIND_BENCH(taobao_category, PageKind::TaobaoCategory);
PAGE_KIND_BENCH(taobao_search, PageKind::TaobaoSearch);
PAGE_KIND_BENCH(tmall_category, PageKind::TmallCategory);
PAGE_KIND_BENCH(tmall_search, PageKind::TmallSearch);
PAGE_KIND_BENCH(tmall_shop_name, PageKind::TmallShopName);
PAGE_KIND_BENCH(promotion, PageKind::PromotionDeclaration);

}  // namespace

BENCHMARK_MAIN();
