// Throughput of the text helpers over page-sized GBK texts.
#include <benchmark/benchmark.h>

#include <string>

#include "core/text/encoding.h"
#include "core/text/text.h"

namespace {

using namespace quillark;

// A search-page-like GBK text of about `bytes`: item blocks with Chinese
// titles, prices and addresses.
std::string Page(std::size_t bytes) {
  std::string page;
  // The loop below stops only after the block that crosses `bytes`, so the page overshoots by part
  // of one block; the extra 512 bytes of reserve give room for it.
  page.reserve(bytes + 512);
  const std::string title = G("新款女装连衣裙春夏季修身显瘦气质中长款裙子");
  // Each block gets its own id (600000000 + i), price (i % 500) and sales (i % 90), so no two
  // neighbouring blocks are byte-identical.
  for (int i = 0; page.size() < bytes; ++i) {
    page += "{\"nid\":\"" + std::to_string(600000000 + i) + "\",\"raw_title\":\"" + title +
            "\",\"view_price\":\"" + std::to_string(i % 500) + ".00\",\"detail_url\":\"" +
            "//item.taobao.com/item.htm?id=" + std::to_string(600000000 + i) +
            "\",\"view_sales\":\"" + std::to_string(i % 90) + G("人付款") + "\"},";
  }
  return page;
}

std::string Chinese(std::size_t bytes) {
  std::string text;
  const std::string zhong = G("中");
  while (text.size() < bytes) text += zhong;
  return text;
}

void BM_GbkFindMiss(benchmark::State& state) {
  const std::string page = Page(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(GbkFind(page, "\"no_such_key\":\""));
  // Counting the whole page per iteration makes the report a throughput: a miss scans every byte.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
// 4 << 20 is 4,194,304 bytes, about 4 MB.
BENCHMARK(BM_GbkFindMiss)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// Every candidate lies on a trailing byte: the worst case for the
// character-start check.
void BM_GbkFindAllCandidatesRejected(benchmark::State& state) {
  const std::string text = Chinese(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(GbkFind(text, "\xD0\xD6"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_GbkFindAllCandidatesRejected)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// One TextBetween whose markers sit at the end of the page.
void BM_TextBetweenAtEnd(benchmark::State& state) {
  std::string page = Page(static_cast<std::size_t>(state.range(0)));
  // The only matching markers are appended last, so the search must scan the whole page before it
  // finds them.
  page += "<em class=\"end\">42</em>";
  const std::string left = "<em class=#" + G("引号") + "end#" + G("引号") + ">";
  for (auto _ : state) benchmark::DoNotOptimize(TextBetween(page, left, "</em>"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_TextBetweenAtEnd)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// A scraper's field loop: cut each item's title and cut the page behind it.
void BM_TextBetweenFieldLoop(benchmark::State& state) {
  const std::string page = Page(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string_view rest = page;
    std::size_t fields = 0;
    for (;;) {
      // Each search starts at the current item, so the whole loop walks the page once instead of
      // rescanning from the top.
      const std::size_t at = GbkFind(rest, "\"raw_title\":\"");
      if (at == std::string_view::npos) break;
      rest.remove_prefix(at);
      // Both cuts start at the same title marker; the price of the same block follows its title,
      // so each pass reads one item's pair.
      benchmark::DoNotOptimize(TextBetween(rest, "\"raw_title\":\"", "\""));
      benchmark::DoNotOptimize(TextBetween(rest, "\"view_price\":\"", "\""));
      // Dropping one byte moves `rest` past the marker just found; without it GbkFind would return
      // 0 forever and the loop would never end.
      rest.remove_prefix(1);
      ++fields;
    }
    benchmark::DoNotOptimize(fields);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_TextBetweenFieldLoop)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_TextAfterLastMarker(benchmark::State& state) {
  const std::string page = Page(static_cast<std::size_t>(state.range(0)));
  // The last "nid" marker sits in the page's final block, so the result is near the end of the
  // text.
  for (auto _ : state) benchmark::DoNotOptimize(TextAfterLastMarker(page, "\"nid\":\""));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_TextAfterLastMarker)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_MultiReplace(benchmark::State& state) {
  const std::string page = Page(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        MultiReplace(page, {{"<SPAN>", ""}, {"\"", "'"}, {"//", "http://"}, {"\\", ""}}));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_MultiReplace)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_JsUnescape(benchmark::State& state) {
  std::string json;
  // Blocks repeat until the text reaches `state.range(0)`, here 200 << 10 = 204,800 bytes.
  while (json.size() < static_cast<std::size_t>(state.range(0))) {
    json += "{\"title\":\"\\u65b0\\u6b3e\\u5973\\u88c5\",\"url\":\"http:\\/\\/a.com\\/x\"},";
  }
  for (auto _ : state) benchmark::DoNotOptimize(JsUnescape(json));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_JsUnescape)->Arg(200 << 10)->Unit(benchmark::kMillisecond);

void BM_LeadingNumberAndFormat(benchmark::State& state) {
  // Five kinds of cell: a plain decimal, full-width characters, trailing letters, leading spaces
  // with an exponent, and a suffix after the digits.
  const std::string cells[] = {"128.50", G("１２．５"), "3.95abc", "  -2.5e3x", "1.2" + G("万")};
  for (auto _ : state) {
    for (const std::string& cell : cells) benchmark::DoNotOptimize(FormatNumber(LeadingNumber(cell)));
  }
  // Five items per iteration, one for each cell above.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 5));
}
BENCHMARK(BM_LeadingNumberAndFormat);

}  // namespace

// BENCHMARK_MAIN defines main(), which runs every registered benchmark.
BENCHMARK_MAIN();
