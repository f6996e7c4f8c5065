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
#include "core/io/atomic_file.h"
#include "core/lists/shop_list.h"
#include "core/shop/shop_collection.h"
#include "core/shop/shop_listing.h"
#include "core/text/charset.h"
#include "core/text/text.h"

namespace quillark::cli {
namespace {

constexpr const char* kName = "shop";
constexpr const char* kShopUsage =
    "usage: quillark-cli shop ADDRESS [--category] [--stock] [--attributes] [--rating]\n"
    "                        [--thumbnails DIR] [--csv FILE] [--xlsx FILE] [--no-history]\n";

struct ShopGiven {
  std::string address, thumbnails;
  bool category = false, stock = false, attributes = false, rating = false, noHistory = false;
  CLI::Option* addressOption = nullptr;
  CLI::Option* thumbnailsOption = nullptr;
  ListOutputOptions outputs;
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
  ListOutputs outputs;
  if (std::string e = NamedOutputs(given.outputs, outputs); !e.empty()) return UsageError(kName, e, kShopUsage);
  if (given.thumbnailsOption->count() > 0 && given.thumbnails.empty())
    return UsageError(kName, "--thumbnails needs a folder name", kShopUsage);
  if (std::string e = OutputClash(outputs); !e.empty()) return UsageError(kName, e, kShopUsage);

  // Before any thread starts, so every thread inherits the blocked signals.
  WatchStopSignals();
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
  CollectionFinish finish{kName, "shop", &ProgressLine, outputs, session.list};
  // No listing page reached: the shop is not known to be empty, so no
  // thumbnail is written either.
  if (given.thumbnailsOption->count() > 0)
    finish.beforeWrite = [&session, &surface, &given] {
      std::string error;
      if (WriteThumbnails(session, given.thumbnails, error)) return 0;
      surface.Print("quillark-cli shop: " + error);
      return 1;
    };
  if (!given.noHistory)
    finish.entryOf = [&session, &given, started](std::int64_t ended, bool stopped, const CollectionProgress& progress) {
      return ShopHistoryEntry(ShopLabelOf(Utf8ToGbk(given.address)), session.options, started, ended, stopped,
                              progress);
    };
  // A signal's or a verification page's status outlives a failed write.
  finish.writeFailureWins = false;
  return FinishCollection(*session.collection.CurrentRun(), surface, workersEnd, finish);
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
  AddListOutputOptions(*command, o->outputs);
  command->add_flag("--no-history", o->noHistory, "do not save the collection in the history");
  return Command{command, [command, o] { return RunShop(*command, *o); }, kShopUsage, true, true};
}

}  // namespace quillark::cli
