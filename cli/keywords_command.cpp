// quillark-cli suggest and best-category: the keyword tools of tabs 7 and 9.
// suggest writes what 导出TXT would write after one run into an empty box;
// best-category prints what 点击查询 would show.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/input_file.h"
#include "cli/standard_output.h"
#include "cli/stop_signals.h"
#include "cli/terminal_text.h"
#include "core/io/atomic_file.h"
#include "core/io/read_file.h"
#include "core/keywords/keyword_category.h"
#include "core/keywords/suggestions.h"
#include "core/text/charset.h"
#include "core/text/text.h"
#include "core/threads/threads.h"

namespace quillark::cli {
namespace {

constexpr const char* kSuggest = "suggest";
constexpr const char* kSuggestUsage =
    "usage: quillark-cli suggest [SEED ...] [--seeds FILE|-] [--sources LIST] [--loops 1..3] [--dedupe] [--out FILE]\n"
    "       LIST: comma-separated taobao,tmall,taobao-app,tmall-app,jd,jd-related (default taobao,tmall)\n";
constexpr const char* kBest = "best-category";
constexpr const char* kBestUsage = "usage: quillark-cli best-category KEYWORD\n";

// Names on the command line, in the order of the source table.
constexpr const char* kSourceNames[kSuggestionSourceCount] = {"taobao", "tmall", "taobao-app",
                                                              "tmall-app", "jd", "jd-related"};

// The values as CLI11 parsed them: --loops stays a string so that only the exact texts 1, 2 and 3
// pass, and the Option pointers tell an option left out from one given empty.
struct SuggestGiven {
  std::vector<std::string> seeds;
  std::string seedsFile, sources, loops, out;
  bool dedupe = false;
  CLI::Option* seedsOption = nullptr;
  CLI::Option* seedsFileOption = nullptr;
  CLI::Option* sourcesOption = nullptr;
  CLI::Option* loopsOption = nullptr;
  CLI::Option* outOption = nullptr;
};

// The checked values that Read derives from SuggestGiven and RunSuggest hands to the collection.
struct SuggestArguments {
  std::vector<std::string> seeds;  // GBK
  SuggestionSourceSet sources{};
  int loops = 1;
  std::string out;
};

// The set is cleared first and each name ticks its own source, so the order of the list and any
// repeats make no difference; "taobao,,jd" or a trailing comma gives an empty name and is refused,
// and "taobao,foo" is refused at foo.
std::string ReadSources(const std::string& list, SuggestionSourceSet& set) {
  set = {};
  for (std::string_view name : SplitText(list, ",")) {
    bool known = false;
    for (std::size_t i = 0; i < kSuggestionSourceCount; ++i)
      if (name == kSourceNames[i]) set[i] = known = true;
    if (name.empty()) return "--sources has an empty name; use taobao,tmall,taobao-app,tmall-app,jd,jd-related";
    if (!known)
      return "--sources: unknown source '" + EscapeForMessage(name) +
             "'; use taobao,tmall,taobao-app,tmall-app,jd,jd-related";
  }
  return {};
}

// The seeds of a UTF-8 file (or of standard input, under the same limit) as
// the input box would give them: LF or CR LF ends a line.
std::string ReadSeedsFile(const std::string& path, std::vector<std::string>& seeds) {
  std::string bytes;
  if (std::string e = ReadLinesFile(path, bytes, kSuggest); !e.empty()) return e;
  // After conversion to GBK, CR LF is first made LF and then every LF becomes CR LF, so
  // "a\nb\r\nc" becomes "a\r\nb\r\nc"; a CR on its own is left as it is.
  const std::string text = ReplaceExact(ReplaceExact(Utf8ToGbk(bytes), "\r\n", "\n"), "\n", "\r\n");
  for (std::string& s : SplitSeedText(text)) seeds.push_back(std::move(s));
  return {};
}

// Seeds given as arguments come first and a file's seeds are appended after them; the check that
// some seed exists comes after both, so a single "" argument is enough.
std::string Read(const CLI::App& command, const SuggestGiven& o, SuggestArguments& a) {
  if (std::string e = LeftOverArgument(command); !e.empty()) return e;
  for (const std::string& s : o.seeds) a.seeds.push_back(Utf8ToGbk(s));
  if (o.seedsFileOption->count() > 0) {
    if (o.seedsFile.empty()) return "--seeds needs a file name (or - for standard input)";
    if (std::string e = ReadSeedsFile(o.seedsFile, a.seeds); !e.empty()) return e;
  }
  if (a.seeds.empty()) return "no SEED given (give seeds as arguments or with --seeds FILE)";
  if (o.sourcesOption->count() > 0) {
    if (std::string e = ReadSources(o.sources, a.sources); !e.empty()) return e;
  } else {
    // Without --sources the taobao and tmall sources are asked, the default the usage text names.
    Tick(a.sources, SuggestionSource::TaobaoSearch);
    Tick(a.sources, SuggestionSource::TmallSearch);
  }
  if (o.loopsOption->count() > 0) {
    if (o.loops != "1" && o.loops != "2" && o.loops != "3") return "--loops must be 1, 2 or 3";
    // Only "1", "2" or "3" get here, so the first character minus '0' is the pass count: "3" gives
    // 3.
    a.loops = o.loops[0] - '0';
  }
  if (o.outOption->count() > 0) {
    if (o.out.empty()) return "--out needs a file name";
    a.out = o.out;
  }
  return {};
}

// seedIndex counts from zero, hence the + 1; status 0 means no answer came and curl's error is
// shown, 400 and above is shown as a status, and any other status adds nothing.
void Progress(const SuggestionRequestReport& r) {
  std::string line = "pass " + std::to_string(r.pass) + " of " + std::to_string(r.passCount) + ", " +
                     kSourceNames[static_cast<std::size_t>(r.source)] + ", seed " +
                     std::to_string(r.seedIndex + 1) + " of " + std::to_string(r.seedCount) + " \"" +
                     EscapeForMessage(GbkToUtf8(*r.seed)) + "\": " + std::to_string(r.words) + " words";
  if (r.result.status == 0) line += " (no answer: " + r.result.curlError + ")";
  else if (r.result.status >= 400) line += " (status " + std::to_string(r.result.status) + ")";
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

int RunSuggest(const CLI::App& command, const SuggestGiven& given) {
  SuggestArguments a;
  if (std::string e = Read(command, given, a); !e.empty()) return UsageError(kSuggest, e, kSuggestUsage);
  WatchStopSignals();

  // Words go to standard output as each request ends, unless the whole text
  // is needed first (a file, or duplicates removed).
  const bool streaming = a.out.empty() && !given.dedupe;
  // The token is cancelled when writing to standard output fails, so the collection can stop early
  // rather than keep asking for words that cannot be written.
  auto token = std::make_shared<CancelToken>();
  CancelScope scope(token);
  std::string text, pending;
  bool writeFailed = false;
  SuggestionCallbacks callbacks;
  callbacks.word = [&](const std::string& w) {
    // A word is one line, whatever the service put in it.
    std::string& into = streaming ? pending : text;
    into += SafeGbk(w);
    into += "\r\n";
  };
  callbacks.request = [&](const SuggestionRequestReport& r) {
    Progress(r);
    // A request that added no words writes nothing.
    if (!streaming || pending.empty()) return;
    if (!WriteStandardOutput(pending)) {
      writeFailed = true;
      token->Cancel();
    }
    pending.clear();
  };
  callbacks.seedsLeftOut = [](int pass, std::size_t leftOut) {
    std::fprintf(stderr, "quillark-cli suggest: pass %d asks only its first %zu seeds; %zu more are left out\n", pass,
                 kMaxSeedsPerPass, leftOut);
    std::fflush(stderr);
  };
  CollectSuggestions(std::move(a.seeds), a.sources, a.loops, callbacks);

  // A stop signal still lets the words found be written; the status becomes 128 + the signal
  // unless a write fails.
  const int signal = StopSignalReceived();
  if (signal != 0)
    std::fprintf(stderr, "quillark-cli suggest: stopped by %s; writing the words found so far\n",
                 StopSignalName(signal));
  int status = signal != 0 ? 128 + signal : 0;
  // After a failed write to standard output, nothing more is written, the --out file included, and
  // the status is 1.
  if (writeFailed) return 1;
  // Duplicates are removed across the whole text, which is why --dedupe turns off streaming.
  if (given.dedupe) text = DedupeLines(text);
  if (!a.out.empty()) {
    // The file is written atomically, so a failed write leaves any earlier file of that name as it
    // was.
    if (std::string error; !WriteFileAtomically(a.out, text, &error)) {
      std::fprintf(stderr, "quillark-cli suggest: cannot write %s: %s; an earlier file of that name is unchanged\n",
                   EscapeForMessage(a.out).c_str(), error.c_str());
      return 1;
    }
  } else if (!streaming && !WriteStandardOutput(text)) {
    return 1;
  }
  return status;
}

// The custom message for a stray argument tells the user to quote a keyword with blanks, the usual
// cause of a second positional argument.
int RunBestCategory(const CLI::App& command, const CLI::Option* keywordOption, const std::string& keyword) {
  if (std::string e = LeftOverArgument(command, "unknown option '%s'",
                                       "only one KEYWORD may be given (quote a keyword with blanks)");
      !e.empty())
    return UsageError(kBest, e, kBestUsage);
  // Only an absent KEYWORD is refused; an empty one is sent to the service as it is.
  if (keywordOption->count() == 0) return UsageError(kBest, "KEYWORD is missing", kBestUsage);
  RequestResult result;
  const std::string answer = QueryKeywordCategory(Utf8ToGbk(keyword), &result);
  if (answer.empty()) {
    // Status 0 means the request got no answer, and curl's error is shown; any other status means
    // the reply came but named no category.
    std::string why = result.status == 0 ? "no answer from the service (" + result.curlError + ")"
                                         : "the service's reply names no category";
    std::fprintf(stderr, "quillark-cli best-category: %s\n", why.c_str());
    return 1;
  }
  return WriteStandardOutput(TerminalValue(answer) + "\n") ? 0 : 1;
}

}  // namespace

Command AddSuggestCommand(CLI::App& parser) {
  auto o = std::make_shared<SuggestGiven>();
  CLI::App* command = parser.add_subcommand(
      kSuggest,
      "Collect search-suggestion words for the seeds, as tab 7's 采集数据 does, and write every word + CR LF in "
      "GBK (what 导出TXT writes) to standard output as the words arrive, or to FILE at the end. Progress goes to "
      "standard error, one line per request. A pass asks at most its first 10000 seeds and says on standard error "
      "how many more it left out. Control characters in a word are written as '?', so a word stays one line. "
      "SIGINT and SIGTERM stop the run; the words found are written and the exit status is 128 + the signal.");
  o->seedsOption = command->add_option("SEED", o->seeds, "seed words (UTF-8; \"\" is an empty seed)");
  o->seedsFileOption =
      command->add_option("--seeds", o->seedsFile, "more seeds, one per line (UTF-8; - reads standard input)")
          ->type_name("FILE");
  o->sourcesOption = command->add_option("--sources", o->sources, "sources to ask, run in this order whatever the list's order: "
                                                                 "taobao,tmall,taobao-app,tmall-app,jd,jd-related (default taobao,tmall)")
                         ->type_name("LIST");
  o->loopsOption = command->add_option("--loops", o->loops, "passes; each pass asks the words of the one before (default 1)")
                       ->type_name("1..3");
  command->add_flag("--dedupe", o->dedupe, "remove repeated words (as 去除重复), written at the end");
  o->outOption = command->add_option("--out", o->out, "write to FILE at the end instead of standard output")
                     ->type_name("FILE");
  return Command{command, [command, o] { return RunSuggest(*command, *o); }, kSuggestUsage, true, true};
}

Command AddBestCategoryCommand(CLI::App& parser) {
  // The keyword lives in a shared_ptr because CLI11 writes to it after this function returns, and
  // the lambda must still reach it.
  auto keyword = std::make_shared<std::string>();
  CLI::App* command = parser.add_subcommand(
      kBest,
      "Ask the keyword-category service for the best category of KEYWORD, as tab 9's 点击查询 does, and print it "
      "(UTF-8). Exit status 1 when the service names none.");
  CLI::Option* option = command->add_option("KEYWORD", *keyword, "the keyword (\"\" sends an empty one)");
  return Command{command, [command, option, keyword] { return RunBestCategory(*command, option, *keyword); },
                 kBestUsage, true, true};
}

}  // namespace quillark::cli
