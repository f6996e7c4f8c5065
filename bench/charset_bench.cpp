// Charset conversion throughput over 2 MB of page-like text.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core/text/charset.h"

namespace quillark {
namespace {

// Mostly ASCII markup with Chinese runs, about the mix of a search page.
const std::string& Utf8Text() {
  static const std::string text = [] {
    const char* words[] = {"连衣裙", "夏季新款", "韩版修身", "包邮", "旗舰店", "【正品】", "￥", "人付款"};
    std::mt19937 rng(7);
    std::string s;
    while (s.size() < (2u << 20)) {
      s += "<a href=\"//item.taobao.com/item.htm?id=";
      s += std::to_string(rng());
      s += "\" class=\"title\">";
      for (int i = 0; i < 6; ++i) s += words[rng() % std::size(words)];
      s += "</a>\n";
    }
    s.resize(2u << 20);
    // Never end inside a character.
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0x80)) s.pop_back();
    return s;
  }();
  return text;
}

// Chinese only: every character takes the multi-byte paths.
const std::string& Utf8ChineseText() {
  static const std::string text = [] {
    const char* words[] = {"连衣裙", "夏季新款", "韩版修身", "包邮", "旗舰店", "【正品】", "￥", "人付款"};
    std::mt19937 rng(8);
    std::string s;
    while (s.size() < (2u << 20)) s += words[rng() % std::size(words)];
    while (s.size() > (2u << 20)) s.resize(s.size() - 3);  // whole three-byte characters
    return s;
  }();
  return text;
}

const std::string& Utf8Input(const benchmark::State& state) {
  return state.range(0) ? Utf8ChineseText() : Utf8Text();
}

void BM_Utf8ToGbk(benchmark::State& state) {
  const std::string& in = Utf8Input(state);
  Utf8ToGbk("warm");  // the conversion tables are built once per process
  for (auto _ : state) benchmark::DoNotOptimize(Utf8ToGbk(in));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_GbkToUtf8(benchmark::State& state) {
  // 2 MB of GBK: the same text converted, repeated up to size.
  std::string in = Utf8ToGbk(Utf8Input(state));
  while (in.size() < (2u << 20)) in += in;
  in.resize(2u << 20);
  for (auto _ : state) benchmark::DoNotOptimize(GbkToUtf8(in));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_GbkToUtf32(benchmark::State& state) {
  std::string in = Utf8ToGbk(Utf8Text());
  while (in.size() < (2u << 20)) in += in;
  in.resize(2u << 20);
  for (auto _ : state) benchmark::DoNotOptimize(GbkToUtf32(in));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// Argument 0: page-like mix; 1: Chinese only.
BENCHMARK(BM_Utf8ToGbk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbkToUtf8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbkToUtf32)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillark

BENCHMARK_MAIN();
