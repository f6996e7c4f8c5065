// quillark-cli search: one keyword search collection, exactly as the collect
// button runs it, then the bytes the 导出 button would write for the list.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include "app/search_history.h"
#include "app/search_session.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/list_output.h"
#include "core/history/comparison.h"
#include "core/history/history_store.h"
#include "cli/standard_output.h"
#include "cli/stop_signals.h"
#include "cli/terminal.h"
#include "core/lists/list_operations.h"
#include "core/lists/search_list.h"
#include "core/model/search_options.h"
#include "core/model/surface.h"
#include "core/lists/list_operations.h"
#include "core/model/text_table.h"
#include "core/search/pattern_table.h"
#include "core/search/search_collection.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"

namespace quillark::cli {
namespace {

constexpr const char* kName = "search";
constexpr const char* kSearchUsage =
    "usage: quillark-cli search KEYWORD [--source pc-all|pc-tmall-card|app-taobao|app-tmall]\n"
    "                          [--sort popularity|sales|default] [--pages 1..10]\n"
    "                          [--listing-end] [--shop-address] [--csv FILE] [--xlsx FILE]\n"
    "                          [--no-history]\n";

// What a stop signal does to the running collection. The run is the process's
// only job, so the process-wide stop ends it (its page request, its lookups).
void StopTheRun() { RequestStop(); }

struct SearchOptionsGiven {
  std::string keyword, source, sort, pages, csv, xlsx;
  bool listingEnd = false, shopAddress = false, noHistory = false;
  CLI::Option* keywordOption = nullptr;
  CLI::Option* sourceOption = nullptr;
  CLI::Option* sortOption = nullptr;
  CLI::Option* pagesOption = nullptr;
  CLI::Option* csvOption = nullptr;
  CLI::Option* xlsxOption = nullptr;
};

struct Arguments {
  SearchRequest request;
  LookupChoices lookup;
  ListOutputs outputs;
  bool saveToHistory = true;
};

// Defaults as the window starts: PC--全网, 人气, 3 pages, no lookups.
// Returns the reason when the arguments are not usable.
std::string Read(const CLI::App& command, const SearchOptionsGiven& o, Arguments& a) {
  if (std::string e = LeftOverArgument(command, "unknown option '%s'",
                                       "only one KEYWORD may be given (quote a keyword with blanks)");
      !e.empty())
    return e;
  if (o.keywordOption->count() == 0) return "KEYWORD is missing";
  if (o.keyword.empty()) return "KEYWORD must not be empty";
  a.request.keyword = Utf8ToGbk(o.keyword);
  if (o.sourceOption->count() > 0) {
    if (std::string e = ReadSearchSource(o.source, a.request); !e.empty()) return e;
  }
  if (o.sortOption->count() > 0) {
    if (std::string e = ReadSearchSort(o.sort, a.request); !e.empty()) return e;
  }
  if (o.pagesOption->count() > 0 && !ReadPageCount(o.pages, 10, a.request.pageCount))
    return "--pages must be a whole number from 1 to 10";
  if (o.csvOption->count() > 0) {
    if (o.csv.empty()) return "--csv needs a file name";
    a.outputs.csvPath = o.csv;
  }
  if (o.xlsxOption->count() > 0) {
    if (o.xlsx.empty()) return "--xlsx needs a file name";
    a.outputs.xlsxPath = o.xlsx;
  }
  if (std::string e = OutputClash(a.outputs); !e.empty()) return e;
  a.saveToHistory = !o.noHistory;
  a.lookup.collectListingEnd = o.listingEnd;
  a.lookup.collectShopAddress = o.shopAddress;
  ClampSortToSource(a.request);
  return {};
}

std::string ProgressLine(const CollectionProgress& p) {
  return "page " + std::to_string(p.page) + " of " + std::to_string(p.pageCount) + ", rows written " +
         std::to_string(p.rowsWritten) + ", lookups done " + std::to_string(p.lookupsDone) + " of " +
         std::to_string(p.lookupsQueued);
}

int RunSearch(const CLI::App& command, const SearchOptionsGiven& given) {
  Arguments a;
  if (std::string e = Read(command, given, a); !e.empty()) return UsageError(kName, e, kSearchUsage);

  // Before any thread starts, so every thread inherits the blocked signals.
  WatchStopSignals(&StopTheRun);

  TerminalSurface surface;
  const PatternTable patterns = LoadPatternTable();
  SearchSession session(surface, patterns);
  session.options.SetRequest(a.request);
  session.options.SetLookup(a.lookup);
  session.collection.observer = std::make_shared<WarningPrinter>(surface, kName);
  WorkersEnd workersEnd;

  const std::int64_t started = std::time(nullptr);
  if (!StartSearchCollection(session.collection)) return 2;
  const auto run = session.collection.CurrentRun();
  const int signal = FollowRun(*run, surface, workersEnd, kName, &ProgressLine);
  if (signal < 0) return 1;

  // A collection that reached no page at all failed, whatever rows it
  // prepared: its blank rows are not written over anything.
  const bool failed = NothingToWrite(*run, signal, surface, kName);
  int status = signal != 0 ? 128 + signal : VerificationStatus(*run, surface);
  if (status == 0 && failed) status = 1;
  std::optional<HistoryEntry> entry;
  if (a.saveToHistory)
    entry = SearchHistoryEntry(a.request, a.lookup, started, std::time(nullptr),
                               signal != 0 || run->State() == RunState::Stopped, run->Progress());
  if (WriteListAndSave(kName, a.outputs, "search", session.list, entry, failed) != 0) status = 1;
  return status;
}

}  // namespace

Command AddSearchCommand(CLI::App& parser) {
  auto o = std::make_shared<SearchOptionsGiven>();
  CLI::App* command = parser.add_subcommand(
      kName,
      "Collect the items a keyword search finds, as tab 1's collect button does, and write the list as its "
      "export writes it (GBK CSV) to FILE or standard output; progress goes to standard error. SIGINT, SIGTERM "
      "and SIGHUP stop the collection and write the rows collected so far (exit status 128 + the signal).");
  o->keywordOption = command->add_option("KEYWORD", o->keyword, "the search keyword (quote a keyword with blanks)");
  o->sourceOption = command->add_option("--source", o->source, "list source (default pc-all)")
                        ->type_name("pc-all|pc-tmall-card|app-taobao|app-tmall");
  o->sortOption = command->add_option("--sort", o->sort, "order (default popularity; the app sources know only default)")
                      ->type_name("popularity|sales|default");
  o->pagesOption = command->add_option("--pages", o->pages, "how many pages to collect (default 3)")->type_name("1..10");
  command->add_flag("--listing-end", o->listingEnd, "look up each item's listing-end time");
  command->add_flag("--shop-address", o->shopAddress, "look up each item's shop address");
  o->csvOption = command->add_option("--csv", o->csv, "write the list to FILE instead of standard output")
                     ->type_name("FILE");
  o->xlsxOption = command->add_option("--xlsx", o->xlsx,
                                      "also (or, without --csv, instead of standard output) write the list as an "
                                      "Excel workbook to FILE")
                      ->type_name("FILE");
  command->add_flag("--no-history", o->noHistory, "do not save the collection in the history");
  return Command{command, [command, o] { return RunSearch(*command, *o); }, kSearchUsage};
}

}  // namespace quillark::cli
