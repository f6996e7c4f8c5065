// quillark-cli market: the market analysis of a list Quillark exported or of
// a collection of the history, as TAB lines (or a workbook).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/market_analysis.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/list_output.h"
#include "cli/standard_output.h"
#include "cli/terminal_text.h"
#include "core/analysis/market.h"
#include "core/history/history_store.h"
#include "core/text/charset.h"

namespace quillark::cli {

namespace {

// The command's name, used in every message this file prints.
constexpr const char* kName = "market";
// Printed after each usage error.
constexpr const char* kUsage = "usage: quillark-cli market (--csv FILE | --collection ID) [--top N] [--xlsx OUT]\n";

// The options' raw text, parsed only in RunMarket, and their Option pointers, whose counts tell an
// option given empty from one not given.
struct MarketOptions {
  std::string csv, collection, top, xlsx;
  CLI::Option* csvOption = nullptr;
  CLI::Option* collectionOption = nullptr;
  CLI::Option* topOption = nullptr;
  CLI::Option* xlsxOption = nullptr;
};

// Usage errors end with UsageError's status 2, after the reason and kUsage.
int Usage(const std::string& message) { return UsageError(kName, message, kUsage); }

// Input that cannot be read is status 1, kept apart from the usage errors' 2.
int Unreadable(const std::string& message) {
  std::fprintf(stderr, "quillark-cli %s: %s\n", kName, message.c_str());
  return 1;
}

// One section's rows as lines "SECTION<TAB>cell<TAB>cell...": every cell
// is shown as one column whatever the page put into it.
void AppendSection(std::string& out, const MarketSection& section, const std::vector<TextTable::Row>& rows) {
  // The section name is converted once and repeated at the head of each of its rows.
  const std::string name = GbkToUtf8(section.name);
  for (const TextTable::Row& row : rows) {
    out += name;
    // Each cell is converted to UTF-8 first, so SafeColumn works on the text the terminal will
    // show.
    for (const std::string& cell : row) out += "\t" + SafeColumn(GbkToUtf8(cell));
    out += "\n";
  }
}

// All options are checked before any input is read: leftover arguments, source, id, --top, then
// --xlsx and its clash with the history.
int RunMarket(const CLI::App& command, const MarketOptions& o) {
  if (std::string e = LeftOverArgument(command); !e.empty()) return Usage(e);
  const bool fromCsv = o.csvOption->count() > 0, fromHistory = o.collectionOption->count() > 0;
  // Exactly one source is required; giving both and giving neither get the same message.
  if (fromCsv == fromHistory) return Usage("give either --csv FILE or --collection ID");
  if (fromCsv && o.csv.empty()) return Usage("--csv needs a file name");
  std::int64_t id = 0;
  if (fromHistory && !ReadCollectionId(o.collection, id))
    return Usage("--collection must be a collection id as history list shows it");
  // 50 applies only when --top is absent; a given value must parse within 1 to 10000.
  int top = 50;
  if (o.topOption->count() > 0 && !ReadWholeNumber(o.top, 1, 10000, top))
    return Usage("--top must be a whole number from 1 to 10000");
  const bool toXlsx = o.xlsxOption->count() > 0;
  if (toXlsx && o.xlsx.empty()) return Usage("--xlsx needs a file name");
  // Only the workbook is an output here (--csv names an input), so it alone is checked against the
  // history's files.
  if (std::string e = OutputClash(ListOutputs{{}, o.xlsx}); !e.empty()) return Usage(e);

  MarketInput input;
  if (fromCsv) {
    input = MarketInputOfCsv(o.csv);
  } else {
    // Reading never makes a history where there was none.
    std::error_code missing;
    // The existence check comes before HistoryStore is opened, and a missing history is reported
    // like an unknown id; with the error_code form a failed check also counts as missing.
    if (!std::filesystem::exists(DefaultHistoryPath(), missing)) return Unreadable("no collection has the id " + o.collection);
    HistoryStore store(DefaultHistoryPath());
    input = MarketInputOfCollection(store, id);
  }
  // Both sources report their failure through input.error.
  if (!input.error.empty()) return Unreadable(input.error);

  // The word dictionary is loaded before the analysis, since the splitter passed to AnalyseMarket
  // depends on it.
  const LoadedWords& words = ProcessWordDictionary();
  if (!words.dictionary) {
    // The segmenter's own message, as `segment` prints it.
    std::fprintf(stderr, "%s\n", words.problem.c_str());
    return 1;
  }
  // The report is built once and then serves either the workbook or the TAB lines.
  const MarketReport report = AnalyseMarket(input.list, ProcessWordSplitter());

  if (toXlsx) {
    std::string error;
    // The workbook replaces standard output and is written without `top`, so it holds every word
    // and shop.
    return WriteMarketXlsx(o.xlsx, report, &error) ? 0 : CannotWrite(kName, o.xlsx, error);
  }
  std::string out;
  AppendSection(out, MarketOverviewSection(), MarketOverviewRows(report));
  // `top` caps only the word and shop sections; the overview and price bands are always printed
  // whole.
  AppendSection(out, MarketWordSection(), MarketWordRows(report, static_cast<std::size_t>(top)));
  AppendSection(out, MarketShopSection(), MarketShopRows(report, static_cast<std::size_t>(top)));
  AppendSection(out, MarketBandSection(), MarketBandRows(report));
  // The four sections go out in a fixed order in one write; a failed write is status 1.
  return WriteStandardOutput(out) ? 0 : 1;
}

}  // namespace

Command AddMarketCommand(CLI::App& parser) {
  // Shared so the options outlive this function: the run closure holds them until parsing has
  // filled them.
  auto o = std::make_shared<MarketOptions>();
  CLI::App* command = parser.add_subcommand(
      kName,
      "The market analysis of a search or shop list: 概况 (items, shops, sales, Tmall's shares, CR4, CR8, HHI), the "
      "title words that carry the sales, the shops and the price bands, one TAB line each (UTF-8), each line led "
      "by its section's name.");
  o->csvOption = command->add_option("--csv", o->csv, "a search or shop list exported as CSV")->type_name("FILE");
  o->collectionOption =
      command->add_option("--collection", o->collection, "a search or shop collection of the history")
          ->type_name("ID");
  o->topOption =
      command->add_option("--top", o->top, "how many words and shops to print (1 to 10000, default 50)")
          ->type_name("N");
  o->xlsxOption = command->add_option("--xlsx", o->xlsx,
                                      "write the whole report (every word and shop) as an Excel workbook to OUT, "
                                      "one sheet a section, instead of standard output")
                      ->type_name("OUT");
  // The closure runs RunMarket with the parsed options when this subcommand is chosen.
  return Command{command, [command, o] { return RunMarket(*command, *o); }, kUsage};
}

}  // namespace quillark::cli
