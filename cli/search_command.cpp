// quillark-cli search: one keyword search collection, exactly as the collect
// button runs it, then the bytes the 导出 button would write for the list.
#include <cstdio>
#include <iostream>
#include <mutex>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/search/list_operations.h"
#include "core/search/pattern_table.h"
#include "core/search/search_collection.h"
#include "core/search/search_options.h"
#include "core/search/search_result_row.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"

namespace quillark::cli {
namespace {

constexpr const char* kSearchUsage =
    "usage: quillark-cli search KEYWORD [--source pc-all|pc-tmall-card|app-taobao|app-tmall]\n"
    "                          [--sort popularity|sales|default] [--pages 1..10]\n"
    "                          [--listing-end] [--shop-address] [--csv FILE]\n";

int BadArguments(const std::string& message) {
  std::fprintf(stderr, "quillark-cli search: %s\n%s", message.c_str(), kSearchUsage);
  return 2;
}

// Messages and labels go to standard error as UTF-8; the clipboard and the
// button have no terminal counterpart.
class TerminalSurface : public Surface {
 public:
  void ShowMessage(const std::string& text, const std::string&) override { Print(GbkToUtf8(text)); }
  void SetClipboard(const std::string&) override {}
  void SetLabel(const std::string&, const std::string& text) override { Print(GbkToUtf8(text)); }
  void SetEnabled(const std::string&, bool) override {}
  void OpenUrl(const std::string&) override {}

  void Print(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }

 private:
  std::mutex mutex_;
};

struct Arguments {
  SearchRequest request;
  LookupChoices lookup;
  std::string csvPath;
  std::string error;
};

bool ParsePages(const std::string& text, int& pages) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  pages = std::stoi(text);
  return pages >= 1 && pages <= 10;
}

Arguments Parse(const std::vector<std::string>& args) {
  Arguments a;  // defaults as the window starts: PC--全网, 人气, 3 pages, no lookups
  bool haveKeyword = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        a.error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (arg == "--listing-end") {
      a.lookup.collectListingEnd = true;
    } else if (arg == "--shop-address") {
      a.lookup.collectShopAddress = true;
    } else if (arg == "--source") {
      if (!value(v)) return a;
      if (a.error = ReadSearchSource(v, a.request); !a.error.empty()) return a;
    } else if (arg == "--sort") {
      if (!value(v)) return a;
      if (a.error = ReadSearchSort(v, a.request); !a.error.empty()) return a;
    } else if (arg == "--pages") {
      if (!value(v)) return a;
      if (!ParsePages(v, a.request.pageCount)) {
        a.error = "--pages must be a whole number from 1 to 10";
        return a;
      }
    } else if (arg == "--csv") {
      if (!value(a.csvPath)) return a;
      if (a.csvPath.empty()) {
        a.error = "--csv needs a file name";
        return a;
      }
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      a.error = "unknown option '" + arg + "'";
      return a;
    } else if (haveKeyword) {
      a.error = "only one KEYWORD may be given (quote a keyword with blanks)";
      return a;
    } else {
      haveKeyword = true;
      a.request.keyword = Utf8ToGbk(arg);
    }
  }
  if (!haveKeyword) a.error = "KEYWORD is missing";
  else if (a.request.keyword.empty()) a.error = "KEYWORD must not be empty";
  ClampSortToSource(a.request);
  return a;
}

std::string ProgressLine(const CollectionProgress& p) {
  return "page " + std::to_string(p.page) + " of " + std::to_string(p.pageCount) + ", rows written " +
         std::to_string(p.rowsWritten) + ", lookups done " + std::to_string(p.lookupsDone) + " of " +
         std::to_string(p.lookupsQueued);
}

}  // namespace

int RunSearch(const std::vector<std::string>& args) {
  const Arguments a = Parse(args);
  if (!a.error.empty()) return BadArguments(a.error);

  TextTable list(kSearchColumnCount);
  SearchOptions options;
  options.SetRequest(a.request);
  options.SetLookup(a.lookup);
  TerminalSurface surface;
  ThreadPool pool;
  const PatternTable patterns = LoadPatternTable();
  SearchCollection collection(list, options, surface, pool, patterns);

  if (!StartSearchCollection(collection)) return 2;
  const auto run = collection.CurrentRun();
  std::string last;
  for (;;) {
    const bool finished = run->WaitFinished(200);
    list.DrainChanges();  // nobody mirrors the list here; keep the journal small
    const std::string line = ProgressLine(run->Progress());
    if (line != last) surface.Print(line);
    last = line;
    if (finished) break;
    if (StopRequested()) return 1;
  }

  int status = 0;
  if (a.csvPath.empty()) {
    ExportListCsv(std::cout, SearchListCsvHeader(), list);
    std::cout.flush();
    if (!std::cout) status = 1;
  } else if (!ExportListCsvToFile(a.csvPath, SearchListCsvHeader(), list)) {
    surface.Print("quillark-cli search: cannot write " + a.csvPath);
    status = 1;
  }
  // Idle pool workers hold references to the list and options above.
  RequestStop();
  WaitForWorkers(5000);
  return status;
}

}  // namespace quillark::cli
