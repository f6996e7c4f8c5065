// listing-end-grid and price-bands: the two analyses of tabs 2 and 3 run over
// a search list that `quillark-cli search --csv` (or the window) exported.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/list_output.h"
#include "cli/standard_output.h"
#include "core/analysis/listing_end.h"
#include "core/analysis/price_bands.h"
#include "core/lists/search_list.h"
#include "core/lists/search_list_csv.h"
#include "core/model/surface.h"
#include "core/text/charset.h"
#include "core/text/text.h"

namespace quillark::cli {

namespace {

// Only the help text's type name for --source and --sort; the accepted names are checked by
// ReadSearchSource and ReadSearchSort, so a new name must be added there as well.
constexpr const char* kSourceChoices = "pc-all|pc-tmall-card|app-taobao|app-tmall";
constexpr const char* kSortChoices = "popularity|sales|default";
// Their usage errors name the reason alone.
constexpr const char* kGridUsage =
    "usage: quillark-cli listing-end-grid --in FILE [--now \"YYYY-MM-DD HH:MM:SS\"]\n"
    "                          [--source ...] [--sort ...] [--csv OUT] [--xlsx OUT]\n";
constexpr const char* kBandsUsage =
    "usage: quillark-cli price-bands --in FILE [--bands 5|10] [--low X --high Y]\n"
    "                          [--source ...] [--sort ...]\n";
// Whatever is left over, an option or not.
constexpr const char* kUnknownArgument = "unknown argument '%s'";

// The options both analyses take: the list and the tab 1 choices they read.
struct ListOptions {
  // The option pointers are set by AddListOptions and used for count(), which tells an option left
  // out from one given with an empty value; they must be set before ReadRequest or LoadList runs.
  std::string in, source, sort;
  CLI::Option* inOption = nullptr;
  CLI::Option* sourceOption = nullptr;
  CLI::Option* sortOption = nullptr;
};

void AddListOptions(CLI::App& command, ListOptions& o) {
  o.inOption = command.add_option("--in", o.in, "a search list exported as CSV by search --csv or the window")
                   ->type_name("FILE");
  o.sourceOption =
      command.add_option("--source", o.source, "the list source the list was collected with (default pc-all)")
          ->type_name(kSourceChoices);
  o.sortOption =
      command.add_option("--sort", o.sort, "the order the list was collected in (default popularity)")
          ->type_name(kSortChoices);
}

// The tab 1 choices the analyses read; defaults as the window starts with.
std::string ReadRequest(const ListOptions& o, SearchRequest& request) {
  // Only options given on the command line override the request, so anything left out keeps the
  // SearchRequest defaults.
  if (o.sourceOption->count() > 0) {
    if (std::string e = ReadSearchSource(o.source, request); !e.empty()) return e;
  }
  if (o.sortOption->count() > 0) {
    if (std::string e = ReadSearchSort(o.sort, request); !e.empty()) return e;
  }
  ClampSortToSource(request);
  return {};
}

std::string LoadList(const ListOptions& o, TextTable& list) {
  // This checks whether --in was given, not its value; an empty name goes on to ReadSearchListCsv,
  // whose error is returned instead.
  if (o.inOption->count() == 0) return "--in FILE is required";
  SearchListCsv csv = ReadSearchListCsv(o.in);
  if (!csv.error.empty()) return csv.error;
  // Rows are moved into `list`, which the caller sizes with kSearchColumnCount columns; nothing is
  // appended when reading fails.
  for (auto& row : csv.rows) list.AppendRow(std::move(row));
  return {};
}

struct GridOptions {
  ListOptions list;
  std::string now;
  CLI::Option* nowOption = nullptr;
  ListOutputOptions outputs;
};

int RunListingEndGrid(const CLI::App& command, const GridOptions& o) {
  constexpr const char* kName = "listing-end-grid";
  // One message serves for options and values alike, so a stray word and an unknown option read
  // the same.
  if (std::string e = LeftOverArgument(command, kUnknownArgument, kUnknownArgument); !e.empty())
    return UsageError(kName, e);
  SearchRequest request;
  if (std::string e = ReadRequest(o.list, request); !e.empty()) return UsageError(kName, e);
  LocalDateTime now = LocalNow();
  // An empty --csv name is no usage error here: the write fails (status 1).
  const std::string &csv = o.outputs.csv, &xlsx = o.outputs.xlsx;
  // Output is chosen by whether an option was given, not by its value, so "--csv ''" still selects
  // CSV and then fails at the write.
  const bool toCsv = o.outputs.csvOption->count() > 0, toXlsx = o.outputs.xlsxOption->count() > 0;
  if (toXlsx && xlsx.empty()) return UsageError(kName, "--xlsx needs a file name");
  if (std::string e = OutputClash(ListOutputs{csv, xlsx}); !e.empty()) return UsageError(kName, e);
  // --now is checked before the list is read, so date mistakes are reported without touching the
  // file; the UTF-8 text is converted to GBK for ParseDateTime.
  if (o.nowOption->count() > 0) {
    auto parsed = ParseDateTime(Utf8ToGbk(o.now));
    if (!parsed) return UsageError(kName, "--now must be a date-time like \"2026-08-05 09:30:00\"");
    now = *parsed;
  }
  TextTable list(kSearchColumnCount);
  if (std::string e = LoadList(o.list, list); !e.empty()) return UsageError(kName, e);

  SearchOptions options;
  options.SetRequest(request);
  auto grid = NewListingEndGrid();
  // The grid is filled from the list relative to `now`, which is LocalNow unless --now replaced
  // it.
  ListingEndAnalysis(list, options, *grid, now);

  // The tab's 导出 passes an empty header.
  int status = 0;
  if (toCsv) {
    std::string error;
    // A failed CSV write sets status 1 but still goes on to the workbook, so one output failing
    // does not stop the other.
    if (!ExportGridCsvToFile("", *grid, csv, &error)) {
      std::fprintf(stderr, "quillark-cli %s: cannot write %s: %s; an earlier file of that name is unchanged\n",
                   kName, csv.c_str(), error.c_str());
      status = 1;
    }
  }
  if (toXlsx) {
    const XlsxSheet sheet = XlsxSheetOfGrid(*grid, G("下架时间"));
    if (WriteXlsxOutput(kName, xlsx, sheet, grid->Snapshot()) != 0) status = 1;
  }
  // Once any file output was asked for, standard output gets nothing; otherwise the grid's CSV
  // goes there.
  if (toCsv || toXlsx) return status;
  return WriteStandardOutput(ExportGridCsv("", grid->Snapshot())) ? 0 : 1;
}

struct BandOptions {
  ListOptions list;
  std::string bands, low, high;
  CLI::Option* bandsOption = nullptr;
  CLI::Option* lowOption = nullptr;
  CLI::Option* highOption = nullptr;
};

int RunPriceBands(const CLI::App& command, const BandOptions& o) {
  constexpr const char* kName = "price-bands";
  if (std::string e = LeftOverArgument(command, kUnknownArgument, kUnknownArgument); !e.empty())
    return UsageError(kName, e);
  SearchRequest request;  // accepted for symmetry with the other commands; bands do not depend on it
  if (std::string e = ReadRequest(o.list, request); !e.empty()) return UsageError(kName, e);
  PriceBandChoices choices;
  if (o.bandsOption->count() > 0) {
    // Only the exact strings "5" and "10" are accepted, so "05" is refused.
    if (o.bands != "5" && o.bands != "10") return UsageError(kName, "--bands must be 5 or 10");
    choices.bandCount = o.bands == "10" ? 10 : 5;
  }
  // Either bound alone turns on the custom range; the bound left out is passed on as an empty
  // string.
  if (o.lowOption->count() > 0 || o.highOption->count() > 0) {
    choices.customRange = true;
    choices.low = Utf8ToGbk(o.low);
    choices.high = Utf8ToGbk(o.high);
  }
  TextTable list(kSearchColumnCount);
  if (std::string e = LoadList(o.list, list); !e.empty()) return UsageError(kName, e);

  PriceBandOptions options;
  options.SetChoices(choices);
  BarChart chart;
  PriceBandSummary summary;
  RecordingSurface surface;
  PriceBandAnalysis(list, options, chart, summary, surface);
  // The loop returns on the first message, so only the first problem the analysis recorded is
  // shown, with usage status 2.
  for (const std::string& m : surface.Messages()) return UsageError(kName, GbkToUtf8(m));

  // Terminal output is UTF-8; line ends are the terminal's.
  std::string text = GbkToUtf8(summary.Text());
  // Any '\r' is dropped, so "\r\n" line ends become "\n".
  std::string out;
  for (char ch : text)
    if (ch != '\r') out += ch;
  const BarChartData data = chart.Snapshot();
  // One line per bar: the GBK label converted to UTF-8, a tab, then the formatted value.
  for (const Bar& bar : data.bars) out += GbkToUtf8(bar.label) + "\t" + FormatNumber(bar.value) + "\n";
  out += "axis-maximum\t" + std::to_string(data.axisMaximum) + "\n";
  return WriteStandardOutput(out) ? 0 : 1;
}

}  // namespace

Command AddListingEndGridCommand(CLI::App& parser) {
  // The options live in a shared_ptr held by the run closure, because CLI11 writes parsed values
  // into its fields after this function returns.
  auto o = std::make_shared<GridOptions>();
  CLI::App* command = parser.add_subcommand(
      "listing-end-grid",
      "The listing-end grid of tab 2 (seven days by 24 hours: items ending / their sales) over an exported "
      "search list, written as the tab's export writes it (GBK CSV).");
  AddListOptions(*command, o->list);
  o->nowOption = command->add_option("--now", o->now, "the moment the grid starts from (default: now)")
                     ->type_name("\"YYYY-MM-DD HH:MM:SS\"");
  AddListOutputOptions(*command, o->outputs, "write the grid to OUT instead of standard output",
                       "also (or instead of standard output) write the grid as an Excel workbook to OUT", "OUT");
  // usageAfterErrors is false, so a usage error prints only its reason, and the command does not
  // fetch.
  return Command{command, [command, o] { return RunListingEndGrid(*command, *o); }, kGridUsage, false};
}

Command AddPriceBandsCommand(CLI::App& parser) {
  auto o = std::make_shared<BandOptions>();
  CLI::App* command = parser.add_subcommand(
      "price-bands",
      "The price bands of tab 3 over an exported search list: the summary lines, then one line per bar "
      "(label TAB sales) and the chart's axis maximum.");
  AddListOptions(*command, o->list);
  // Values are kept as strings; RunPriceBands checks --bands, and --low and --high are converted
  // to GBK there.
  o->bandsOption = command->add_option("--bands", o->bands, "how many equal bands (default 5)")->type_name("5|10");
  o->lowOption = command->add_option("--low", o->low, "lowest price of a range of your own")->type_name("X");
  o->highOption = command->add_option("--high", o->high, "highest price of a range of your own")->type_name("Y");
  return Command{command, [command, o] { return RunPriceBands(*command, *o); }, kBandsUsage, false};
}

}  // namespace quillark::cli
