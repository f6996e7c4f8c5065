// quillark-cli rank: where an item (or a seller's items) stands in the search
// results for each keyword, on the PC search and the Taobao app search, as
// tab 6's 单品查询 and 旺旺查询 run it; then the bytes the group's 导出 would
// write for the list.
#include <CLI/CLI.hpp>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/rank_session.h"
#include "app/search_history.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/input_file.h"
#include "cli/list_output.h"
#include "cli/stop_signals.h"
#include "cli/terminal.h"
#include "core/io/read_file.h"
#include "core/rank/rank_query.h"
#include "core/search/pattern_table.h"
#include "core/text/charset.h"
#include "core/text/keyword_limit.h"

namespace quillark::cli {
namespace {

constexpr const char* kName = "rank";
constexpr const char* kRankUsage =
    "usage: quillark-cli rank (--item LINK | --seller NICK) [KEYWORD ...] [--keywords FILE|-]\n"
    "                        [--pages 1..20] [--csv FILE] [--xlsx FILE] [--no-history]\n";

// Values as given. The option pointers let Read tell an option left out from one given empty.
struct RankGiven {
  std::string item, seller, keywordsFile, pages;
  std::vector<std::string> keywords;
  bool noHistory = false;
  CLI::Option* itemOption = nullptr;
  CLI::Option* sellerOption = nullptr;
  CLI::Option* keywordsFileOption = nullptr;
  CLI::Option* pagesOption = nullptr;
  ListOutputOptions outputs;
};

// What Read produces for RunRank: the prepared query and the parsed output files.
struct RankArguments {
  RankRequest request;
  ListOutputs outputs;
};

// Returns an empty string when the arguments are usable, else the reason, and fills a. Checks run
// in this order: leftover arguments, --item/--seller, --pages, keywords, outputs, then the
// request.
std::string Read(const CLI::App& command, const RankGiven& o, RankArguments& a) {
  if (std::string e = LeftOverArgument(command); !e.empty()) return e;
  const bool item = o.itemOption->count() > 0, seller = o.sellerOption->count() > 0;
  // Equality catches both cases at once: both options given, or neither.
  if (item == seller) return "give exactly one of --item LINK and --seller NICK";
  // Without --pages every page up to kRankMaxPages is searched. The message's "20" must follow
  // that constant.
  int pages = kRankMaxPages;
  if (o.pagesOption->count() > 0 && !ReadWholeNumber(o.pages, 1, kRankMaxPages, pages))
    return "--pages must be a whole number from 1 to 20";
  // Keywords as the window's box would hold them: the arguments, then the file.
  // A keyword longer than the limit is named by where it was given.
  const std::string tooLong = " is longer than " + std::to_string(kMaxKeywordChars) + " characters";
  std::string box;
  // Each argument is converted and checked alone, so the message can name its position counted
  // from 1. For example, an overlong third argument gives "KEYWORD 3 is longer than …". The
  // newline makes the box one keyword per line.
  for (std::size_t i = 0; i < o.keywords.size(); ++i) {
    const std::string keyword = Utf8ToGbk(o.keywords[i]);
    if (OverlongRankKeywordLine(keyword) > 0) return "KEYWORD " + std::to_string(i + 1) + tooLong;
    box += keyword + "\n";
  }
  if (o.keywordsFileOption->count() > 0) {
    if (o.keywordsFile.empty()) return "--keywords needs a file name (or - for standard input)";
    std::string bytes;
    if (std::string e = ReadLinesFile(o.keywordsFile, bytes, kName); !e.empty()) return e;
    const std::string lines = Utf8ToGbk(bytes);
    // The file is checked as a whole. A result above zero is the line number of an overlong
    // keyword, reported with the file's name or "standard input".
    if (const int line = OverlongRankKeywordLine(lines); line > 0)
      return "--keywords " + EscapeForMessage(o.keywordsFile == "-" ? "standard input" : o.keywordsFile) +
             ": the keyword on line " + std::to_string(line) + tooLong;
    // File lines go after the argument keywords, matching the order described above.
    box += lines;
  }
  if (std::string e = ReadListOutputs(o.outputs, a.outputs); !e.empty()) return e;
  const RankMode mode = item ? RankMode::Item : RankMode::Seller;
  // PrepareRankRequest's own text is not shown. The message is chosen by looking at
  // a.request.target instead: an empty target means the LINK or NICK gave nothing usable, and any
  // other problem is reported as missing keywords.
  const std::string problem = PrepareRankRequest(mode, Utf8ToGbk(o.item), Utf8ToGbk(o.seller), box, pages, a.request);
  if (problem.empty()) return {};
  if (a.request.target.empty())
    return item ? "--item: no item id in LINK (a link with id=DIGITS, or the id itself)" : "--seller must not be empty";
  return "no KEYWORD given (give keywords as arguments or with --keywords FILE)";
}

int RunRank(const CLI::App& command, const RankGiven& given) {
  RankArguments a;
  if (std::string e = Read(command, given, a); !e.empty()) return UsageError(kName, e, kRankUsage);

  // Before any thread starts, so every thread inherits the blocked signals.
  WatchStopSignals();
  // The surface is where the session and the warning printer report, on the terminal.
  TerminalSurface surface;
  const PatternTable patterns = LoadPatternTable();
  RankSession session(surface, patterns);
  session.query.observer = std::make_shared<WarningPrinter>(surface, kName);
  WorkersEnd workersEnd;

  // Taken before the query starts, so the history entry's start time covers the whole run.
  const std::int64_t started = std::time(nullptr);
  // A query that cannot start returns 1, with nothing written.
  if (!StartRankQuery(session.query, a.request)) return 1;
  const RankQuery& query = session.query;
  // The line of the keyword, end and page asked last (at the end: where the query ended).
  const ProgressLine progressLine = [&query](const CollectionProgress&) {
    return GbkToUtf8(RankProgressText(query.Progress()));
  };
  HistoryEntryOf entryOf;
  // With --no-history, entryOf is left empty.
  if (!given.noHistory)
    entryOf = [&a, started](std::int64_t ended, bool stopped, const CollectionProgress& progress) {
      return RankHistoryEntry(a.request, started, ended, stopped, progress);
    };
  return FinishCollection(*query.CurrentRun(), surface, workersEnd,
                          {kName, "rank", progressLine, a.outputs, session.list, entryOf});
}

}  // namespace

Command AddRankCommand(CLI::App& parser) {
  auto o = std::make_shared<RankGiven>();
  CLI::App* command = parser.add_subcommand(
      kName,
      "Find where an item (--item) or every item of a seller (--seller) stands in the search results for each "
      "keyword, on the PC search and the Taobao app search, as tab 6's 单品查询 and 旺旺查询 do, and write the "
      "list as its export writes it (GBK CSV) to FILE or standard output; progress goes to standard error. "
      "SIGINT, SIGTERM and SIGHUP stop the query and write the rows so far (exit status 128 + the signal).");
  o->itemOption = command->add_option("--item", o->item, "the item's link (id=DIGITS) or its id")->type_name("LINK");
  o->sellerOption = command->add_option("--seller", o->seller, "the seller's account (卖家旺旺)")->type_name("NICK");
  // TakeAll keeps every positional word as one more keyword instead of only the last.
  command->add_option("KEYWORD", o->keywords, "keywords, one per argument (UTF-8)")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  o->keywordsFileOption =
      command->add_option("--keywords", o->keywordsFile, "more keywords, one per line (UTF-8; - reads standard input)")
          ->type_name("FILE");
  o->pagesOption =
      command->add_option("--pages", o->pages, "result pages searched on each end (default 20)")->type_name("1..20");
  AddListOutputOptions(*command, o->outputs);
  command->add_flag("--no-history", o->noHistory, "do not save the query in the history");
  return Command{command, [command, o] { return RunRank(*command, *o); }, kRankUsage, true, true};
}

}  // namespace quillark::cli
