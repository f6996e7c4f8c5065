// quillark-cli shop: one Tmall shop collection, exactly as tab 5's collect
// button runs it with the option boxes given as flags, then the bytes the
// tab's 导出 button would write, and optionally every thumbnail as a file.
#include <CLI/CLI.hpp>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "app/search_history.h"
#include "app/shop_session.h"
#include "cli/commands.h"
#include "cli/list_output.h"
#include "cli/stop_signals.h"
#include "cli/terminal.h"
#include "core/history/comparison.h"
#include "core/history/history_store.h"
#include "core/io/atomic_file.h"
#include "core/lists/shop_list.h"
#include "core/shop/shop_collection.h"
#include "core/shop/shop_listing.h"
#include "core/text/charset.h"
#include "core/text/text.h"
#include "core/threads/threads.h"

namespace quillark::cli {
namespace {

constexpr const char* kName = "shop";
constexpr const char* kShopUsage =
    "usage: quillark-cli shop ADDRESS [--category] [--stock] [--attributes] [--rating]\n"
    "                        [--thumbnails DIR] [--csv FILE] [--xlsx FILE] [--no-history]\n";

// The run is the process's only job, so the process-wide stop ends it.
void StopTheRun() { RequestStop(); }

struct ShopGiven {
  std::string address, thumbnails, csv, xlsx;
  bool category = false, stock = false, attributes = false, rating = false, noHistory = false;
  CLI::Option* addressOption = nullptr;
  CLI::Option* thumbnailsOption = nullptr;
  CLI::Option* csvOption = nullptr;
  CLI::Option* xlsxOption = nullptr;
};

std::string ProgressLine(const CollectionProgress& p) {
  return "page " + std::to_string(p.page) + " of " + std::to_string(p.pageCount) + ", rows written " +
         std::to_string(p.rowsWritten) + ", details and thumbnails done " + std::to_string(p.lookupsDone) + " of " +
         std::to_string(p.lookupsQueued);
}

// Every non-empty thumbnail as DIR/<序号>.jpg. False (with the reason) on
// the first file that cannot be written, or when a thumbnail's download
// failed: those are named by their 序号 and written as no file.
bool WriteThumbnails(const ShopSession& session, const std::string& dir, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    error = "cannot create " + dir + ": " + ec.message();
    return false;
  }
  constexpr int kSerialsShown = 20;
  int failed = 0;
  std::string serials;
  for (int i = 0; i < session.list.RowCount(); ++i) {
    const auto bytes = session.thumbnails.Get(session.list.IdAt(i));
    const std::string serial = session.list.Cell(i, kShopColSerial);
    // No slot: never asked (the run was stopped first).
    if (!bytes) continue;
    if (bytes->empty()) {
      if (++failed <= kSerialsShown) serials += (serials.empty() ? "" : ", ") + serial;
      continue;
    }
    const std::string path = (std::filesystem::path(dir) / (serial + ".jpg")).string();
    if (std::string why; !WriteFileAtomically(path, *bytes, &why)) {
      error = "cannot write " + path + ": " + why;
      return false;
    }
  }
  if (failed > 0) {
    error = std::to_string(failed) + " thumbnail" + (failed == 1 ? "" : "s") + " could not be fetched (" + serials +
            (failed > kSerialsShown ? ", ..." : "") + ")";
    return false;
  }
  return true;
}

int RunShop(const CLI::App& command, const ShopGiven& given) {
  if (std::string e = LeftOverArgument(command, "unknown option '%s'", "only one ADDRESS may be given"); !e.empty())
    return UsageError(kName, e, kShopUsage);
  if (given.addressOption->count() == 0) return UsageError(kName, "ADDRESS is missing", kShopUsage);
  if (given.csvOption->count() > 0 && given.csv.empty()) return UsageError(kName, "--csv needs a file name", kShopUsage);
  if (given.xlsxOption->count() > 0 && given.xlsx.empty())
    return UsageError(kName, "--xlsx needs a file name", kShopUsage);
  if (given.thumbnailsOption->count() > 0 && given.thumbnails.empty())
    return UsageError(kName, "--thumbnails needs a folder name", kShopUsage);
  if (std::string e = OutputClash(ListOutputs{given.csv, given.xlsx}); !e.empty())
    return UsageError(kName, e, kShopUsage);

  // Before any thread starts, so every thread inherits the blocked signals.
  WatchStopSignals(&StopTheRun);
  TerminalSurface surface;
  ShopSession session(surface);
  session.collection.revealPaceMs = -1;  // no window to reveal pictures in
  session.options.category = given.category;
  session.options.stock = given.stock;
  session.options.attributes = given.attributes;
  session.options.rating = given.rating;
  session.options.thumbnails = given.thumbnailsOption->count() > 0;
  session.collection.observer = std::make_shared<WarningPrinter>(surface, kName);
  WorkersEnd workersEnd;

  const std::int64_t started = std::time(nullptr);
  switch (StartShopCollection(session.collection, Utf8ToGbk(given.address))) {
    case ShopStart::Started:
      break;
    case ShopStart::NoAddress:
    case ShopStart::TaobaoShop:
      return 2;  // the message is on standard error
    case ShopStart::InvalidLabel:
      surface.Print("quillark-cli shop: the shop name in ADDRESS must be 1 to 63 of A-Z, a-z, 0-9 and '-'");
      return 2;
    case ShopStart::NotStarted:
      return 1;
  }
  const auto run = session.collection.CurrentRun();
  const int signal = FollowRun(*run, surface, workersEnd, kName, &ProgressLine);
  if (signal < 0) return 1;

  // No listing page reached: the shop is not known to be empty, so nothing
  // replaces an earlier export.
  const bool failed = NothingToWrite(*run, signal, surface, kName);
  int status = signal != 0 ? 128 + signal : VerificationStatus(*run, surface);
  if (status == 0 && failed) status = 1;
  if (!failed && given.thumbnailsOption->count() > 0) {
    if (std::string error; !WriteThumbnails(session, given.thumbnails, error)) {
      surface.Print("quillark-cli shop: " + error);
      status = status != 0 ? status : 1;
    }
  }
  std::optional<HistoryEntry> entry;
  if (!given.noHistory)
    entry = ShopHistoryEntry(ShopLabelOf(Utf8ToGbk(given.address)), session.options, started, std::time(nullptr),
                             signal != 0 || run->State() == RunState::Stopped, run->Progress());
  if (WriteListAndSave(kName, ListOutputs{given.csv, given.xlsx}, "shop", session.list, entry, failed) != 0)
    status = status != 0 ? status : 1;
  return status;
}

}  // namespace

Command AddShopCommand(CLI::App& parser) {
  auto o = std::make_shared<ShopGiven>();
  CLI::App* command = parser.add_subcommand(
      kName,
      "Collect every item of a Tmall shop, as tab 5's collect button does, with the details the flags tick, and "
      "write the list as its export writes it (GBK CSV) to FILE or standard output, and save the collection in "
      "the history; progress goes to standard "
      "error. SIGINT, SIGTERM and SIGHUP stop the collection and write the rows collected so far (exit status "
      "128 + the signal).");
  o->addressOption = command->add_option("ADDRESS", o->address, "the shop's home address, e.g. http://name.tmall.com");
  command->add_flag("--category", o->category, "each item's category and listing-end time (类目及下架时间)");
  command->add_flag("--stock", o->stock, "each item's sold count and stock (库存量/售件数)");
  command->add_flag("--attributes", o->attributes, "each item's attributes (属性值)");
  command->add_flag("--rating", o->rating, "each item's rating (评分)");
  o->thumbnailsOption =
      command->add_option("--thumbnails", o->thumbnails, "download every item's thumbnail into DIR as <序号>.jpg")
          ->type_name("DIR");
  o->csvOption =
      command->add_option("--csv", o->csv, "write the list to FILE instead of standard output")->type_name("FILE");
  o->xlsxOption = command->add_option("--xlsx", o->xlsx,
                                      "also (or, without --csv, instead of standard output) write the list as an "
                                      "Excel workbook to FILE")
                      ->type_name("FILE");
  command->add_flag("--no-history", o->noHistory, "do not save the collection in the history");
  return Command{command, [command, o] { return RunShop(*command, *o); }, kShopUsage};
}

}  // namespace quillark::cli
