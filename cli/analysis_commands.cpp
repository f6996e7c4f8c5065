// listing-end-grid and price-bands: the two analyses of tabs 2 and 3 run over
// a search list that `quillark-cli search --csv` (or the window) exported.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "core/analysis/listing_end.h"
#include "core/analysis/price_bands.h"
#include "core/analysis/search_list_csv.h"
#include "core/search/search_result_row.h"
#include "core/model/surface.h"
#include "core/text/charset.h"
#include "core/text/text.h"

namespace quillark::cli {

namespace {

// --name value pairs; every option takes a value.
struct Options {
  std::map<std::string, std::string> values;
  std::string error;
};

Options ParseOptions(const std::vector<std::string>& args, const std::set<std::string>& known) {
  Options out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (!known.count(name)) {
      out.error = "unknown argument '" + name + "'";
      return out;
    }
    if (i + 1 >= args.size()) {
      out.error = name + " needs a value";
      return out;
    }
    out.values[name] = args[++i];
  }
  return out;
}

std::optional<std::string> Value(const Options& o, const std::string& name) {
  auto it = o.values.find(name);
  if (it == o.values.end()) return std::nullopt;
  return it->second;
}

int Fail(const char* command, const std::string& message) {
  std::fprintf(stderr, "quillark-cli %s: %s\n", command, message.c_str());
  return 2;
}

// The tab 1 choices the analyses read; defaults as the window starts with.
std::string ReadRequest(const Options& o, SearchRequest& request) {
  if (auto s = Value(o, "--source")) {
    if (std::string e = ReadSearchSource(*s, request); !e.empty()) return e;
  }
  if (auto s = Value(o, "--sort")) {
    if (std::string e = ReadSearchSort(*s, request); !e.empty()) return e;
  }
  ClampSortToSource(request);
  return {};
}

std::string LoadList(const Options& o, TextTable& list) {
  const auto path = Value(o, "--in");
  if (!path) return "--in FILE is required";
  SearchListCsv csv = ReadSearchListCsv(*path);
  if (!csv.error.empty()) return csv.error;
  for (auto& row : csv.rows) list.AppendRow(std::move(row));
  return {};
}

}  // namespace

int RunListingEndGrid(const std::vector<std::string>& args) {
  constexpr const char* kName = "listing-end-grid";
  const Options o = ParseOptions(args, {"--in", "--now", "--source", "--sort", "--csv"});
  if (!o.error.empty()) return Fail(kName, o.error);

  SearchRequest request;
  if (std::string e = ReadRequest(o, request); !e.empty()) return Fail(kName, e);
  LocalDateTime now = LocalNow();
  if (auto text = Value(o, "--now")) {
    auto parsed = ParseDateTime(Utf8ToGbk(*text));
    if (!parsed) return Fail(kName, "--now must be a date-time like \"2026-08-05 09:30:00\"");
    now = *parsed;
  }
  TextTable list(kSearchColumnCount);
  if (std::string e = LoadList(o, list); !e.empty()) return Fail(kName, e);

  SearchOptions options;
  options.SetRequest(request);
  auto grid = NewListingEndGrid();
  ListingEndAnalysis(list, options, *grid, now);

  // The tab's 导出 passes an empty header.
  if (auto out = Value(o, "--csv")) {
    if (!ExportGridCsvToFile("", *grid, *out)) return Fail(kName, "cannot write " + *out);
  } else {
    ExportGridCsv("", *grid, std::cout);
    std::cout.flush();
    if (!std::cout) return Fail(kName, "cannot write to standard output");
  }
  return 0;
}

int RunPriceBands(const std::vector<std::string>& args) {
  constexpr const char* kName = "price-bands";
  const Options o = ParseOptions(args, {"--in", "--bands", "--low", "--high", "--source", "--sort"});
  if (!o.error.empty()) return Fail(kName, o.error);

  SearchRequest request;  // accepted for symmetry with the other commands; bands do not depend on it
  if (std::string e = ReadRequest(o, request); !e.empty()) return Fail(kName, e);
  PriceBandChoices choices;
  if (auto bands = Value(o, "--bands")) {
    if (*bands != "5" && *bands != "10") return Fail(kName, "--bands must be 5 or 10");
    choices.bandCount = *bands == "10" ? 10 : 5;
  }
  const auto low = Value(o, "--low");
  const auto high = Value(o, "--high");
  if (low || high) {
    choices.customRange = true;
    choices.low = Utf8ToGbk(low.value_or(""));
    choices.high = Utf8ToGbk(high.value_or(""));
  }
  TextTable list(kSearchColumnCount);
  if (std::string e = LoadList(o, list); !e.empty()) return Fail(kName, e);

  PriceBandOptions options;
  options.SetChoices(choices);
  BarChart chart;
  PriceBandSummary summary;
  RecordingSurface surface;
  PriceBandAnalysis(list, options, chart, summary, surface);
  for (const std::string& m : surface.Messages()) return Fail(kName, GbkToUtf8(m));

  // Terminal output is UTF-8; line ends are the terminal's.
  std::string text = GbkToUtf8(summary.Text());
  std::string out;
  for (char ch : text)
    if (ch != '\r') out += ch;
  const BarChartData data = chart.Snapshot();
  for (const Bar& bar : data.bars) out += GbkToUtf8(bar.label) + "\t" + FormatNumber(bar.value) + "\n";
  out += "axis-maximum\t" + std::to_string(data.axisMaximum) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0) return Fail(kName, "cannot write to standard output");
  return 0;
}

}  // namespace quillark::cli
