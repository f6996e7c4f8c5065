// Subcommands of quillark-cli. Each adds itself and its options to the
// command-line parser; after a successful parse its `run` does the work and
// returns the process exit status (2 for bad arguments or unreadable input,
// 1 when an output cannot be written).
#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace quillark::cli {

struct Command {
  CLI::App* app = nullptr;   // the subcommand within the parser
  std::function<int()> run;  // reads the parsed values when called
  // "usage: quillark-cli NAME ..." and its further lines: the command's part
  // of the program's usage, printed after the reason of a usage error too
  // unless `usageAfterErrors` is false.
  std::string usage;
  bool usageAfterErrors = true;
  // Asks the marketplace: takes --pace-ms and carries the user's session.
  bool fetches = false;
};

Command AddSearchCommand(CLI::App& parser);
Command AddListingEndGridCommand(CLI::App& parser);
Command AddPriceBandsCommand(CLI::App& parser);
Command AddPageSourceCommand(CLI::App& parser);
Command AddPriceHistoryCommand(CLI::App& parser);
Command AddBundleLinksCommand(CLI::App& parser);
Command AddCouponLinkCommand(CLI::App& parser);
Command AddSuggestCommand(CLI::App& parser);
Command AddBestCategoryCommand(CLI::App& parser);
Command AddItemPicturesCommand(CLI::App& parser);
Command AddItemCategoryCommand(CLI::App& parser);
Command AddItemListingEndCommand(CLI::App& parser);
Command AddShopCommand(CLI::App& parser);
Command AddHistoryCommand(CLI::App& parser);
Command AddRankCommand(CLI::App& parser);
Command AddSessionCommand(CLI::App& parser);
Command AddWatchCommand(CLI::App& parser);
Command AddNotifyCommand(CLI::App& parser);

// "quillark-cli COMMAND: message" on standard error (and `usage` when not
// empty); returns 2, the status of a usage error.
int UsageError(const std::string& command, const std::string& message, const std::string& usage = {});

// The first argument the parser left over, as the reason of a usage error;
// empty when none was left. `unknownOption` words the message for an option,
// `extraValue` for anything else.
std::string LeftOverArgument(const CLI::App& command, const char* unknownOption = "unknown option '%s'",
                             const char* extraValue = "unexpected argument '%s'");

}  // namespace quillark::cli
