// The word segmenter: loading python3-jieba's dictionary and model, and
// cutting 100,000 product titles. The titles are made by
// tests/words/make_titles.py (any python3) into the folder named by
// QUILLARK_BENCH_INPUTS (default "bench-inputs" in the working folder) as
// titles-100000.txt, so bench/words_python.py can time jieba.cut on the very
// same lines.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/words/segmenter.h"

namespace quillark {
namespace {

constexpr int kTitles = 100000;

std::string InputsFolder() {
  const char* env = std::getenv("QUILLARK_BENCH_INPUTS");
  return env != nullptr && *env != '\0' ? env : "bench-inputs";
}

// The titles, one a line; made on first use.
const std::vector<std::string>& Titles() {
  static const std::vector<std::string> titles = [] {
    const std::string folder = InputsFolder();
    const std::string path = folder + "/titles-" + std::to_string(kTitles) + ".txt";
    if (!std::filesystem::exists(path)) {
      std::filesystem::create_directories(folder);
      const std::string command = "python3 '" QUILLARK_SOURCE_DIR "/tests/words/make_titles.py' " +
                                  std::to_string(kTitles) + " 100000 > '" + path + "'";
      if (std::system(command.c_str()) != 0) std::filesystem::remove(path);
    }
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }();
  return titles;
}

WordSources Sources() {
  // No user words: the same dictionary jieba.cut starts with.
  WordSources sources = DefaultWordSources("/nonexistent");
  sources.userWords.clear();
  return sources;
}

void BM_LoadWords(benchmark::State& state) {
  for (auto _ : state) {
    LoadedWords loaded = LoadWordDictionary(Sources());
    if (!loaded.dictionary) {
      state.SkipWithError(loaded.problem.c_str());
      return;
    }
    benchmark::DoNotOptimize(loaded.dictionary.get());
  }
}
BENCHMARK(BM_LoadWords)->Unit(benchmark::kMillisecond)->Iterations(5);

// What `segment` does per line; `strings` takes a string per token (CutWords),
// otherwise views into the title (CutWordViews, as `segment` does).
void Segment(benchmark::State& state, bool strings) {
  const LoadedWords loaded = LoadWordDictionary(Sources());
  if (!loaded.dictionary) {
    state.SkipWithError(loaded.problem.c_str());
    return;
  }
  const auto& titles = Titles();
  if (titles.size() != kTitles) {
    state.SkipWithError("the titles could not be made (is python3 on PATH?)");
    return;
  }
  std::int64_t bytes = 0;
  for (const std::string& t : titles) bytes += static_cast<std::int64_t>(t.size()) + 1;
  std::vector<std::string_view> views;
  std::size_t tokens = 0;
  for (auto _ : state) {
    tokens = 0;
    for (const std::string& title : titles) {
      if (strings) {
        tokens += CutWords(*loaded.dictionary, title).size();
      } else {
        views.clear();
        CutWordViews(*loaded.dictionary, title, views);
        tokens += views.size();
      }
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetItemsProcessed(state.iterations() * kTitles);
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["tokens"] = static_cast<double>(tokens);
}

void BM_Segment100kTitles(benchmark::State& state) { Segment(state, false); }
BENCHMARK(BM_Segment100kTitles)->Unit(benchmark::kMillisecond);
void BM_CutWords100kTitles(benchmark::State& state) { Segment(state, true); }
BENCHMARK(BM_CutWords100kTitles)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillark

BENCHMARK_MAIN();
