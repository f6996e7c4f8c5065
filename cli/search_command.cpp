// quillark-cli search: one keyword search collection, exactly as the collect
// button runs it, then the bytes the 导出 button would write for the list.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "app/search_history.h"
#include "app/search_session.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/list_output.h"
#include "cli/stop_signals.h"
#include "cli/terminal.h"
#include "core/model/search_options.h"
#include "core/search/pattern_table.h"
#include "core/search/search_collection.h"
#include "core/text/charset.h"

namespace quillark::cli {
namespace {

constexpr const char* kName = "search";
constexpr const char* kSearchUsage =
    "usage: quillark-cli search KEYWORD [--source pc-all|pc-tmall-card|app-taobao|app-tmall]\n"
    "                          [--sort popularity|sales|default] [--pages 1..10]\n"
    "                          [--listing-end] [--shop-address] [--csv FILE] [--xlsx FILE]\n"
    "                          [--no-history]\n";

// Beside the warnings, the number of hits the first page states, as the
// window's label shows it.
class SearchPrinter : public WarningPrinter {
 public:
  // Keeps its own reference to the surface as well as handing it to WarningPrinter, because
  // OnProductCount prints through it.
  explicit SearchPrinter(TerminalSurface& surface) : WarningPrinter(surface, kName), surface_(surface) {}
  // totalHits arrives in GBK and is converted for the terminal after ProductCountText wraps it as
  // the label does.
  void OnProductCount(const std::string& totalHits) override {
    surface_.Print(GbkToUtf8(ProductCountText(totalHits)));
  }

 private:
  TerminalSurface& surface_;
};

// search is filled by AddSearchOptions at parse time and turned into a request by ReadSearchGiven.
struct SearchOptionsGiven {
  SearchGiven search;
  bool noHistory = false;
  ListOutputOptions outputs;
};

// Read's result. saveToHistory stays true unless --no-history was given.
struct Arguments {
  SearchRequest request;
  LookupChoices lookup;
  ListOutputs outputs;
  bool saveToHistory = true;
};

// Defaults as the window starts: PC--全网, 人气, 3 pages, no lookups.
// Returns the reason when the arguments are not usable.
std::string Read(const CLI::App& command, const SearchOptionsGiven& o, Arguments& a) {
  // A keyword with blanks arrives as several arguments, so the extra-argument message tells the
  // user to quote it.
  if (std::string e = LeftOverArgument(command, "unknown option '%s'",
                                       "only one KEYWORD may be given (quote a keyword with blanks)");
      !e.empty())
    return e;
  // Fills both the request and the lookup choices, or returns why the given options cannot be
  // used.
  if (std::string e = ReadSearchGiven(o.search, a.request, a.lookup); !e.empty()) return e;
  if (std::string e = ReadListOutputs(o.outputs, a.outputs); !e.empty()) return e;
  a.saveToHistory = !o.noHistory;
  return {};
}

// Formats the counters directly. For example, page 2 of 3 with 88 rows and 5 of 10 lookups gives
// "page 2 of 3, rows written 88, lookups done 5 of 10".
std::string ProgressLine(const CollectionProgress& p) {
  return "page " + std::to_string(p.page) + " of " + std::to_string(p.pageCount) + ", rows written " +
         std::to_string(p.rowsWritten) + ", lookups done " + std::to_string(p.lookupsDone) + " of " +
         std::to_string(p.lookupsQueued);
}

// Reads the arguments, watches the stop signals, and fills the session's options. It then starts
// the collection and hands the run to FinishCollection, which writes the list.
int RunSearch(const CLI::App& command, const SearchOptionsGiven& given) {
  Arguments a;
  if (std::string e = Read(command, given, a); !e.empty()) return UsageError(kName, e, kSearchUsage);

  // Before any thread starts, so every thread inherits the blocked signals.
  WatchStopSignals();

  TerminalSurface surface;
  const PatternTable patterns = LoadPatternTable();
  SearchSession session(surface, patterns);
  // Request and lookups are set on the session before the collection starts.
  session.options.SetRequest(a.request);
  session.options.SetLookup(a.lookup);
  session.collection.observer = std::make_shared<SearchPrinter>(surface);
  WorkersEnd workersEnd;

  const std::int64_t started = std::time(nullptr);
  // A collection that cannot start returns 2 here, where rank returns 1.
  if (!StartSearchCollection(session.collection)) return 2;
  HistoryEntryOf entryOf;
  if (a.saveToHistory)
    entryOf = [&a, started](std::int64_t ended, bool stopped, const CollectionProgress& progress) {
      return SearchHistoryEntry(a.request, a.lookup, started, ended, stopped, progress);
    };
  // The free function ProgressLine is passed as the progress formatter; rank passes a lambda in
  // its place.
  return FinishCollection(*session.collection.CurrentRun(), surface, workersEnd,
                          {kName, "search", &ProgressLine, a.outputs, session.list, entryOf});
}

}  // namespace

Command AddSearchCommand(CLI::App& parser) {
  auto o = std::make_shared<SearchOptionsGiven>();
  CLI::App* command = parser.add_subcommand(
      kName,
      "Collect the items a keyword search finds, as tab 1's collect button does, and write the list as its "
      "export writes it (GBK CSV) to FILE or standard output; progress goes to standard error. SIGINT, SIGTERM "
      "and SIGHUP stop the collection and write the rows collected so far (exit status 128 + the signal).");
  // Registers the shared search options onto o->search, which Read later hands to ReadSearchGiven.
  AddSearchOptions(*command, o->search);
  AddListOutputOptions(*command, o->outputs);
  command->add_flag("--no-history", o->noHistory, "do not save the collection in the history");
  return Command{command, [command, o] { return RunSearch(*command, *o); }, kSearchUsage, true, true};
}

}  // namespace quillark::cli
