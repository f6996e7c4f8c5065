// Search-suggestion (drop-down) words: the six marketplace endpoints that
// propose words while a shopper types, the parsing of their answers, the
// passes over a seed list, and removing repeated lines from the output.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/web/http.h"

namespace quillark {

// In the order every pass runs them.
enum class SuggestionSource {
  TaobaoSearch,   // 淘宝搜索
  TmallSearch,    // 天猫搜索
  TaobaoApp,      // 淘宝APP
  TmallApp,       // 天猫APP
  JdSearch,       // 京东搜索
  JdRelated,      // 京东搜索相关词
};
inline constexpr std::size_t kSuggestionSourceCount = 6;
const std::array<SuggestionSource, kSuggestionSourceCount>& AllSuggestionSources();

// The check box caption (GBK).
const std::string& SuggestionSourceCaption(SuggestionSource source);

// Which sources are ticked, indexed by the source's place in the table.
using SuggestionSourceSet = std::array<bool, kSuggestionSourceCount>;
inline bool Has(const SuggestionSourceSet& set, SuggestionSource s) { return set[static_cast<std::size_t>(s)]; }
inline void Tick(SuggestionSourceSet& set, SuggestionSource s, bool on = true) {
  set[static_cast<std::size_t>(s)] = on;
}

// The full address asked for `word` (GBK).
std::string SuggestionAddress(SuggestionSource source, std::string_view word);
// The header text sent with the request: one User-Agent line ending in CR LF.
const std::string& SuggestionAgentLine(SuggestionSource source);

// The words of one answer body (UTF-8 bytes as received), GBK, in order.
std::vector<std::string> ParseSuggestions(SuggestionSource source, std::string_view body);

// One request: address, fetch, parse. A failed or empty answer gives no words.
std::vector<std::string> QuerySuggestionSource(SuggestionSource source, std::string_view word,
                                               RequestResult* result = nullptr);

// The seeds of a text: every CR LF ends one word, empty or not; text after
// the last CR LF is a word when not empty. So "\r\n" alone is one empty seed
// and an empty text has none.
std::vector<std::string> SplitSeedText(std::string_view text);

// What one request of a collection did, for progress lines.
struct SuggestionRequestReport {
  int pass = 0;             // 1-based
  int passCount = 0;
  SuggestionSource source = SuggestionSource::TaobaoSearch;
  std::size_t seedIndex = 0;  // 0-based within the pass's seed list
  std::size_t seedCount = 0;
  const std::string* seed = nullptr;
  std::size_t words = 0;    // words this request gave
  RequestResult result;
};

// A pass asks at most this many seeds, duplicates counted. Every word of a
// pass seeds the next, so without a bound two passes over answers of 1,000
// words would queue a million seeds and a third pass never end.
inline constexpr std::size_t kMaxSeedsPerPass = 10'000;

struct SuggestionCallbacks {
  // Each word the moment it is found, in order.
  std::function<void(const std::string& word)> word;
  // After each request, once its words went to `word`. May be empty.
  std::function<void(const SuggestionRequestReport&)> request;
  // Before a pass whose seed list was longer than kMaxSeedsPerPass: how
  // many seeds past the first kMaxSeedsPerPass it leaves out. May be empty.
  std::function<void(int pass, std::size_t leftOut)> seedsLeftOut = {};
};

// Runs `loopCount` passes (clamped to 1..3): each ticked source in table
// order, each of the pass's first kMaxSeedsPerPass seeds in order; the words
// of a pass, duplicates kept, are the seeds of the next. Ends early when the
// calling thread's run is cancelled or the process is closing; returns
// whether every pass ran to its end.
bool CollectSuggestions(std::vector<std::string> seeds, const SuggestionSourceSet& sources, int loopCount,
                        const SuggestionCallbacks& callbacks);
bool CollectSuggestions(std::string_view seedText, const SuggestionSourceSet& sources, int loopCount,
                        const SuggestionCallbacks& callbacks);

// The lines of `text` (split by the seed rule) without repeats, the first
// occurrence kept, each followed by CR LF. Linear in the text's length.
std::string DedupeLines(std::string_view text);

}  // namespace quillark
