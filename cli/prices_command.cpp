// price-history: tab 8's query from a terminal. Arguments arrive as UTF-8 and go to the core as
// GBK; output is UTF-8.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/standard_output.h"
#include "cli/terminal_text.h"
#include "core/analysis/dates.h"
#include "core/io/atomic_file.h"
#include "core/prices/price_history.h"
#include "core/text/charset.h"
#include "core/text/text.h"

namespace quillark::cli {

namespace {

// Its usage errors name the reason alone.
constexpr const char* kPriceHistoryUsage =
    "usage: quillark-cli price-history LINK [--today YYYY-MM-DD] [--picture FILE]\n";

// Raw values from the command line, filled by CLI11. The option pointers let RunPriceHistory tell
// a given option (count above zero) from one left at its empty default; an empty string alone
// cannot show that.
struct PriceHistoryOptions {
  std::string link, today, picture;
  CLI::Option* linkOption = nullptr;
  CLI::Option* todayOption = nullptr;
  CLI::Option* pictureOption = nullptr;
};

// Checks the arguments, asks the service once, optionally saves the picture, then prints the text
// block, one TAB line per bar and the two axis lines. A failed query returns 1 before anything is
// printed. A picture problem sets the status but still prints the block.
int RunPriceHistory(const CLI::App& command, const PriceHistoryOptions& o) {
  constexpr const char* kName = "price-history";
  if (std::string e = LeftOverArgument(command); !e.empty()) return UsageError(kName, e);
  if (o.linkOption->count() == 0) return UsageError(kName, "LINK is missing");
  // The chart's last bar runs to this day. --today replaces the local clock, so the same answer
  // charts the same way on any day.
  LocalDateTime today = LocalNow();
  if (o.todayOption->count() > 0) {
    const auto parsed = ParseDateTime(Utf8ToGbk(o.today));
    if (!parsed) return UsageError(kName, "--today must be a date like 2026-08-05");
    today = *parsed;
  }
  // Checked before the query, so an empty --picture "" costs no request.
  if (o.pictureOption->count() > 0 && o.picture.empty()) return UsageError(kName, "--picture needs a file name");

  RequestResult asked;
  // The link is sent whole, converted to GBK. asked records how the request itself went.
  const PriceHistory history = QueryPriceHistory(Utf8ToGbk(o.link), &asked);
  // Nothing was learned: an empty block would pass for an item without data.
  if (RequestFailed(asked)) {
    std::fprintf(stderr, "quillark-cli %s: the price-history service could not be asked (%s)\n", kName,
                 RequestFailureReason(asked).c_str());
    return 1;
  }
  // Picture failures only set this status. The final return keeps it unless writing standard
  // output fails, which returns 1 as well.
  int status = 0;
  if (o.pictureOption->count() > 0) {
    // No picture in the answer is only noted: status stays 0 and the block is still printed.
    if (!NamesPicture(history)) {
      std::fprintf(stderr, "quillark-cli %s: the answer names no picture; %s was not written\n", kName,
                   o.picture.c_str());
    } else {
      RequestResult fetched;
      const std::string bytes = FetchPricePicture(history, &fetched);
      std::string error;
      // Empty bytes count as a failure even when the request succeeded; the message then says
      // "empty answer".
      if (bytes.empty()) {
        std::fprintf(stderr, "quillark-cli %s: the picture %s could not be fetched (%s); %s was not written\n",
                     kName, TerminalValue(history.pictureUrl).c_str(),
                     RequestFailed(fetched) ? RequestFailureReason(fetched).c_str() : "empty answer",
                     o.picture.c_str());
        status = 1;
      } else if (!WriteFileAtomically(o.picture, bytes, &error)) {
        std::fprintf(stderr, "quillark-cli %s: cannot write %s: %s\n", kName, o.picture.c_str(), error.c_str());
        status = 1;
      }
    }
  }

  // The chart is built from the unaltered history; only the copy used for the text block goes
  // through SafeGbk.
  const PriceChart chart = PriceHistoryChart(history, today);
  // The block's lines are the program's; each value in them is the server's
  // and stays on its line.
  PriceHistory shown = history;
  // Each of these five server fields is passed through SafeGbk before PriceHistoryText lays out
  // the program's lines around them.
  for (std::string* value : {&shown.shop, &shown.usedPrice, &shown.price, &shown.stars, &shown.title})
    *value = SafeGbk(*value);
  std::string out = TerminalLines(PriceHistoryText(shown)) + "\n";
  // One line per bar: the label through TerminalValue, a TAB, then the value through FormatNumber.
  for (const Bar& bar : chart.data.bars) out += TerminalValue(bar.label) + "\t" + FormatNumber(bar.value) + "\n";
  out += "axis-maximum\t" + std::to_string(chart.data.axisMaximum) + "\n";
  out += "axis-step\t" + std::to_string(chart.axisStep) + "\n";
  // Everything is built in one string and written once. A failed write returns 1 whatever the
  // picture status was.
  return WriteStandardOutput(out) ? status : 1;
}

}  // namespace

Command AddPriceHistoryCommand(CLI::App& parser) {
  // Held in a shared_ptr captured by the run lambda, so CLI11's option targets outlive this
  // function.
  auto o = std::make_shared<PriceHistoryOptions>();
  CLI::App* command = parser.add_subcommand(
      "price-history",
      "An item's price history, as tab 8 shows it: the text block's lines, one line per bar (label TAB price), "
      "then the value axis's maximum and step.");
  o->linkOption = command->add_option("LINK", o->link, "the item's link, sent whole");
  o->todayOption = command->add_option("--today", o->today, "the day the last bar runs to (default: today)")
                       ->type_name("YYYY-MM-DD");
  o->pictureOption =
      command->add_option("--picture", o->picture, "download the item's picture to FILE")->type_name("FILE");
  return Command{command, [command, o] { return RunPriceHistory(*command, *o); }, kPriceHistoryUsage, false, true};
}

}  // namespace quillark::cli
