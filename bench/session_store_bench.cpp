// The session file at the size a browser export or a cookie flood reaches:
// 100,000 cookies read, held under the limits, merged and written, in the
// core and through quillark-cli (import and show, which every fetching
// command's start pays the way show does). Arguments: cookies, sites they
// are spread over (1: every cookie competes for one site's 180 places).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/session/cookies_txt.h"
#include "core/session/session_store.h"

namespace quillark {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1800000000;

std::string CookieFileText(int cookies, int sites) {
  std::string text = "# Netscape HTTP Cookie File\n";
  text.reserve(static_cast<std::size_t>(cookies) * 80);
  for (int i = 0; i < cookies; ++i) {
    const int site = i % sites;
    text += ".shop" + std::to_string(site) + ".com\tTRUE\t/\tFALSE\t1900000000\tname" + std::to_string(i) +
            "\tvalue" + std::to_string(i * 7919) + "\n";
  }
  return text;
}

std::string TempFolder() {
  const fs::path dir = fs::temp_directory_path() / ("quillark_session_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir.string();
}

std::string WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

void BM_ParseCookieFile(benchmark::State& state) {
  const std::string text = CookieFileText(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(ParseCookieFile(text, kNow));
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ParseCookieFile)->Args({100000, 1})->Args({100000, 2000})->Unit(benchmark::kMillisecond);

// Reading the file into a store: what every program start and `session show` pay.
void BM_LoadSession(benchmark::State& state) {
  const std::string path = WriteText(TempFolder() + "/load-cookies.txt",
                                     CookieFileText(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
  for (auto _ : state) {
    SessionStore store;
    LoadSession(store, path, kNow);
    benchmark::DoNotOptimize(store.Empty());
  }
  fs::remove(path);
}
BENCHMARK(BM_LoadSession)->Args({100000, 1})->Args({100000, 2000})->Unit(benchmark::kMillisecond);

// Putting 100,000 cookies one by one (an import, a flood of answers) into a
// store that keeps its limits.
void BM_PutOneByOne(benchmark::State& state) {
  const CookieFileRead read =
      ParseCookieFile(CookieFileText(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))), kNow);
  for (auto _ : state) {
    SessionStore store;
    for (const SessionCookie& c : read.cookies) store.Put(c, kNow);
    benchmark::DoNotOptimize(store.Empty());
  }
}
BENCHMARK(BM_PutOneByOne)->Args({100000, 1})->Args({100000, 2000})->Unit(benchmark::kMillisecond);

// A save that merges a full store's changes onto a 100,000-line file another
// program wrote.
void BM_SaveOntoALargeFile(benchmark::State& state) {
  const std::string text = CookieFileText(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string path = TempFolder() + "/save-cookies.txt";
  const CookieFileRead read = ParseCookieFile(CookieFileText(3000, 3000), kNow);
  for (auto _ : state) {
    state.PauseTiming();
    WriteText(path, text);
    SessionStore store;
    LoadSession(store, path, kNow);
    for (const SessionCookie& c : read.cookies) store.Put(c, kNow);
    state.ResumeTiming();
    if (!SaveSession(store, path)) state.SkipWithError("the save failed");
  }
  fs::remove(path);
}
BENCHMARK(BM_SaveOntoALargeFile)->Args({100000, 1})->Args({100000, 2000})->Unit(benchmark::kMillisecond);

// quillark-cli session import of a 100,000-cookie file, then session show.
void BM_CliImportAndShow(benchmark::State& state) {
  const std::string dir = TempFolder();
  const std::string file = WriteText(dir + "/browser-cookies.txt",
                                     CookieFileText(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
  const std::string env = "QUILLARK_DATA_DIR='" + dir + "/data' ";
  for (auto _ : state) {
    fs::remove(dir + "/data/cookies.txt");
    const std::string import = env + "'" + QUILLARK_CLI + "' session import '" + file + "' 2>/dev/null";
    const std::string show = env + "'" + QUILLARK_CLI + "' session show >/dev/null";
    if (std::system(import.c_str()) != 0 || std::system(show.c_str()) != 0) state.SkipWithError("quillark-cli failed");
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_CliImportAndShow)->Args({100000, 1})->Args({100000, 2000})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillark

BENCHMARK_MAIN();
