/*
 * Asks six keyword-suggestion services for words related to seed words and collects the answers.
 * Each source is one row of a table that gives its host, the path around the URL-encoded word, its
 * User-Agent line and how its reply is parsed. SuggestionAddress and SuggestionAgentLine build the
 * request, QuerySuggestionSource sends it, and ParseSuggestions turns the reply into words.
 * CollectSuggestions runs up to three passes, where the words found in one pass are the seeds of
 * the next, each pass capped at kMaxSeedsPerPass seeds. DedupeLines separately drops repeated CR
 * LF lines from a text, keeping the first of each.
 */
#include "core/keywords/suggestions.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "core/text/charset.h"
#include "core/text/encoding.h"
#include "core/text/regex_object.h"
#include "core/text/text.h"
#include "core/threads/threads.h"
#include "core/web/hosts.h"

namespace quillark {

namespace {

// A whole header line, CR LF included, handed to the request as its starting headers.
constexpr std::string_view kDesktopAgent =
    "User-Agent:Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/39.0.2171.99 Safari/537.36 LBBROWSER\r\n";
constexpr std::string_view kPhoneAgent =
    "User-Agent:Mozilla/5.0 (iPhone; CPU iPhone OS 5_0 like Mac OS X) AppleWebKit/534.46 (KHTML, like Gecko) "
    "Version/5.1 Mobile/9A334 Safari/7534.48.3\r\n";

// The Taobao answers hold their words as ["word","count"] pairs.
constexpr std::string_view kTaobaoPattern = R"(\[\"([\s\S]*?)\")";
// Group 1 is the amount and group 2 the keyword; the JD search row reads group 2. Inside the
// brackets "|" is only a literal, so the class matches any byte.
constexpr std::string_view kJdPattern = R"({\"amount\":([\S|\s]*?),\"keyword\":\"([\S|\s]*?)\"})";
// Each match is the text up to the next "*"; the row using it also keeps only the text after the
// last apostrophe.
constexpr std::string_view kJdRelatedPattern = R"(([\S|\s]*?)\*)";

// How to ask one source and read its answer: `before` and `after` surround the encoded word in the
// path, `phone` picks the phone User-Agent, and `group` is the submatch that holds each word.
struct SourceRow {
  const char* caption;  // UTF-8
  HostRole host;
  std::string_view before;
  std::string_view after;
  bool phone;
  bool cutBrackets;     // the text between "[" and "]]" is matched
  bool removeTags;
  std::string_view pattern;
  int group;
  bool afterLastApostrophe;
};

// Row indexes this table by the enum's numeric value, so the rows must stay in the order of
// SuggestionSource.
const SourceRow kRows[kSuggestionSourceCount] = {
    {"淘宝搜索", HostRole::TaobaoSuggestHost, "/sug?code=utf-8&q=", "&k=1&area=c2c&bucketid=6&callback=jsonp",
     false, true, true, kTaobaoPattern, 1, false},
    {"天猫搜索", HostRole::TaobaoSuggestHost, "/sug?code=utf-8&q=",
     "&area=b2c&code=utf-8&k=1&bucketid=3&isg2=Mz7Ks2PqYv9LtXw4NbHd6RcJf3GuEa8T&callback=jsonp", false, true, false,
     kTaobaoPattern, 1, false},
    {"淘宝APP", HostRole::TaobaoSuggestHost, "/sug?q=", "&code=utf-8&nick=&sid=null&callback=", false, true, false,
     kTaobaoPattern, 1, false},
    {"天猫APP", HostRole::TaobaoSuggestHost, "/sug?code=utf-8&q=",
     "&area=b2c&code=utf-8&k=1&isg2=Wd5Hn8TcQz2VrLm6JyBk9SfXp4GaUe7N&callback=jsonp", true, true, false,
     kTaobaoPattern, 1, false},
    {"京东搜索", HostRole::JdSuggestHost, "/?&key=", "&callback=jQuery", true, false, false, kJdPattern, 2, false},
    {"京东搜索相关词", HostRole::JdRelatedHost, "/relationalSearch?keyword=", "&callback=jsonp", true, false, false,
     kJdRelatedPattern, 1, true},
};

const SourceRow& Row(SuggestionSource source) { return kRows[static_cast<std::size_t>(source)]; }

}  // namespace

// CollectSuggestions asks the selected sources in this order.
const std::array<SuggestionSource, kSuggestionSourceCount>& AllSuggestionSources() {
  static const std::array<SuggestionSource, kSuggestionSourceCount> all = {
      SuggestionSource::TaobaoSearch, SuggestionSource::TmallSearch, SuggestionSource::TaobaoApp,
      SuggestionSource::TmallApp,     SuggestionSource::JdSearch,    SuggestionSource::JdRelated};
  return all;
}

const std::string& SuggestionSourceCaption(SuggestionSource source) { return G(Row(source).caption); }

// For TaobaoSearch and "abc" the path is
// "/sug?code=utf-8&q=abc&k=1&area=c2c&bucketid=6&callback=jsonp", and UrlFor adds the scheme and
// the source's host.
std::string SuggestionAddress(SuggestionSource source, std::string_view word) {
  const SourceRow& row = Row(source);
  std::string path(row.before);
  path += UrlEncodeUtf8(word, /*keepPlain=*/true);
  path += row.after;
  return UrlFor(row.host, "http", path);
}

const std::string& SuggestionAgentLine(SuggestionSource source) {
  static const std::string desktop(kDesktopAgent), phone(kPhoneAgent);
  return Row(source).phone ? phone : desktop;
}

// The reply is made GBK first, so the patterns and the returned words are GBK; every match of the
// row's pattern gives one word, in reply order.
std::vector<std::string> ParseSuggestions(SuggestionSource source, std::string_view body) {
  const SourceRow& row = Row(source);
  std::string text = Utf8ToGbk(body);
  if (row.cutBrackets) text = TextBetween(text, "[", "]]");
  // Only the TaobaoSearch row removes tags: the bold markers the service puts around the typed
  // part, in both plain and JSON-escaped form, and any remaining angle brackets.
  if (row.removeTags) text = MultiReplace(text, {{"<b>", ""}, {"\\/b>", ""}, {"<", ""}, {">", ""}});
  std::vector<std::string> words;
  if (text.empty()) return words;
  RegexObject regex;
  if (!regex.Search(row.pattern, text)) return words;
  const int count = regex.MatchCount();
  words.reserve(static_cast<std::size_t>(count));
  for (int n = 1; n <= count; ++n) {
    std::string word = regex.SubMatchText(n, row.group);
    // A word such as "a'b'c" becomes "c"; a word without an apostrophe is kept whole.
    if (row.afterLastApostrophe && word.find('\'') != std::string::npos) word = TextAfterLastMarker(word, "'");
    words.push_back(std::move(word));
  }
  return words;
}

std::vector<std::string> QuerySuggestionSource(SuggestionSource source, std::string_view word,
                                               RequestResult* result) {
  // The agent line is sent as the request's headers.
  std::string headers = SuggestionAgentLine(source);
  const std::string body = HttpInetRequest(SuggestionAddress(source, word), &headers, RequestProfile::Default, result);
  if (body.empty()) return {};
  return ParseSuggestions(source, body);
}

// Splits on CR LF only; "a\r\n\r\nb\r\n" gives "a", "" and "b", because only the last, empty piece
// is dropped.
std::vector<std::string> SplitSeedText(std::string_view text) {
  std::vector<std::string> seeds;
  const std::vector<std::string_view> pieces = SplitText(text, "\r\n");
  seeds.reserve(pieces.size());
  for (std::string_view piece : pieces) seeds.emplace_back(piece);
  // The piece after the last line break is a word only when it holds text.
  if (seeds.back().empty()) seeds.pop_back();
  return seeds;
}

bool CollectSuggestions(std::vector<std::string> seeds, const SuggestionSourceSet& sources, int loopCount,
                        const SuggestionCallbacks& callbacks) {
  // Clamps the pass count to 1..3: 0 runs one pass, 5 runs three.
  const int passes = loopCount < 1 ? 1 : loopCount > 3 ? 3 : loopCount;
  // Seeds of the next pass past the bound are only counted, never kept.
  std::size_t over = seeds.size() > kMaxSeedsPerPass ? seeds.size() - kMaxSeedsPerPass : 0;
  if (over > 0) seeds.resize(kMaxSeedsPerPass);
  for (int pass = 1; pass <= passes; ++pass) {
    // Reported at the start of each pass, with the number of that pass's seeds that were dropped.
    if (over > 0 && callbacks.seedsLeftOut) callbacks.seedsLeftOut(pass, over);
    const bool last = pass == passes;
    std::vector<std::string> found;
    std::size_t foundOver = 0;
    for (SuggestionSource source : AllSuggestionSources()) {
      if (!Has(sources, source)) continue;
      for (std::size_t i = 0; i < seeds.size(); ++i) {
        if (CancelRequested()) return false;
        SuggestionRequestReport report;
        const std::vector<std::string> words = QuerySuggestionSource(source, seeds[i], &report.result);
        // A cancelled request or a stop ends the whole collection at once with false; the words of
        // that request are not reported.
        if (report.result.cancelled || CancelRequested()) return false;
        for (const std::string& w : words) {
          if (callbacks.word) callbacks.word(w);
          // Words of the last pass are reported but not kept, as no pass follows to use them as
          // seeds.
          if (last) continue;
          // The first kMaxSeedsPerPass words of the pass, over all sources, become the next seeds;
          // there is no duplicate check, so a word found twice is asked twice.
          if (found.size() < kMaxSeedsPerPass) found.push_back(w);
          else ++foundOver;
        }
        if (callbacks.request) {
          report.pass = pass;
          report.passCount = passes;
          report.source = source;
          report.seedIndex = i;
          report.seedCount = seeds.size();
          // Points into this pass's seeds, which are replaced once the pass ends, so the callback
          // must not keep the pointer.
          report.seed = &seeds[i];
          report.words = words.size();
          callbacks.request(report);
        }
      }
    }
    // A pass that found nothing leaves no seeds, and any later pass then sends no request.
    seeds = std::move(found);
    over = foundOver;
  }
  return true;
}

bool CollectSuggestions(std::string_view seedText, const SuggestionSourceSet& sources, int loopCount,
                        const SuggestionCallbacks& callbacks) {
  return CollectSuggestions(SplitSeedText(seedText), sources, loopCount, callbacks);
}

namespace {

// A slot of the table of kept lines: the line's offset in the output + 1 in
// the low 40 bits (0: free), the top 24 bits of its hash above them.
constexpr int kOffsetBits = 40;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;

// Keeps the hash's top 24 bits in place and zeroes the low 40, so tag | (offset + 1) packs both
// into one slot; offsets must stay below 2^40 - 1.
std::uint64_t TagOf(std::size_t hash) { return static_cast<std::uint64_t>(hash) >> kOffsetBits << kOffsetBits; }

// Whether the kept line at `at` in `out` is `line`: the kept lines hold no
// CR LF, so the one at `at` is `line` exactly when its bytes are followed by
// the CR LF that ends it.
bool KeptLineIs(std::string_view out, std::size_t at, std::string_view line) {
  // The length check comes first, so the compare and both indexes stay inside `out`.
  return out.size() >= at + line.size() + 2 && out.compare(at, line.size(), line) == 0 &&
         out[at + line.size()] == '\r' && out[at + line.size() + 1] == '\n';
}

}  // namespace

// Keeps the first of each repeated line, each ending in CR LF: "a\r\nb\r\na" gives "a\r\nb\r\n".
// Empty lines count as lines and are kept once, while a CR LF at the end of the text adds no empty
// line; empty input gives empty output.
std::string DedupeLines(std::string_view text) {
  // One pass with an open-addressing table that points into the output
  // itself, so a million lines cost no allocation per line and little memory
  // beyond the result.
  std::string out;
  // The +2 covers the CR LF added after a last line that had none.
  out.reserve(text.size() + 2);
  // The size stays a power of two, so "& (size - 1)" is the remainder and probing wraps around.
  std::vector<std::uint64_t> slots(1024, 0);
  std::size_t used = 0;
  const std::hash<std::string_view> hasher;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    const std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 2;
    // Grows before inserting once the table is three-quarters full (768 of 1024 slots), so a probe
    // always reaches a free slot.
    if (used * 4 >= slots.size() * 3) {
      // Re-placing needs each kept line's hash, taken again from the output.
      std::vector<std::uint64_t> grown(slots.size() * 2, 0);
      for (std::uint64_t slot : slots) {
        if (slot == 0) continue;
        const std::size_t at = (slot & kOffsetMask) - 1;
        // Each kept line is followed by CR LF in `out`, so this find always succeeds.
        const std::size_t size = out.find("\r\n", at) - at;
        // The slot keeps only 24 bits of the hash, so the full hash is taken again from the kept
        // line.
        std::size_t i = hasher(std::string_view(out).substr(at, size)) & (grown.size() - 1);
        while (grown[i] != 0) i = (i + 1) & (grown.size() - 1);
        grown[i] = slot;
      }
      slots.swap(grown);
    }
    const std::size_t hash = hasher(line);
    const std::uint64_t tag = TagOf(hash);
    std::size_t i = hash & (slots.size() - 1);
    bool seen = false;
    for (; slots[i] != 0; i = (i + 1) & (slots.size() - 1)) {
      // Comparing tags first skips the byte compare for nearly every slot of another line.
      if ((slots[i] & ~kOffsetMask) == tag && KeptLineIs(out, (slots[i] & kOffsetMask) - 1, line)) {
        seen = true;
        break;
      }
    }
    if (seen) continue;
    // `i` is the free slot where the probe stopped; out.size() before the append is where the line
    // will start, and the +1 keeps 0 meaning free.
    slots[i] = tag | (out.size() + 1);
    ++used;
    out.append(line);
    out.append("\r\n");
  }
  return out;
}

}  // namespace quillark
