// quillark-cli: the window's core procedures driven from a terminal.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/standard_output.h"
#include "core/session/pacing.h"
#include "core/session/session_store.h"
#include "core/web/hosts.h"
#include "core/web/request_log.h"

namespace quillark::cli {
namespace {

constexpr const char* kUsage =
    "usage: quillark-cli search KEYWORD [--source pc-all|pc-tmall-card|app-taobao|app-tmall]\n"
    "                          [--sort popularity|sales|default] [--pages 1..10]\n"
    "                          [--listing-end] [--shop-address] [--csv FILE] [--xlsx FILE]\n"
    "                          [--no-history]\n"
    "       quillark-cli listing-end-grid --in FILE [--now \"YYYY-MM-DD HH:MM:SS\"]\n"
    "                          [--source ...] [--sort ...] [--csv OUT] [--xlsx OUT]\n"
    "       quillark-cli price-bands --in FILE [--bands 5|10] [--low X --high Y]\n"
    "                          [--source ...] [--sort ...]\n"
    "       quillark-cli page-source KIND [--in FILE] [--charset utf-8|gbk] [--csv FILE]\n"
    "                          [--xlsx FILE]\n"
    "       quillark-cli shop ADDRESS [--category] [--stock] [--attributes] [--rating]\n"
    "                          [--thumbnails DIR] [--csv FILE] [--xlsx FILE] [--no-history]\n"
    "       quillark-cli item-pictures LINK [--dir DIR]\n"
    "       quillark-cli item-category LINK\n"
    "       quillark-cli item-listing-end LINK\n"
    "       quillark-cli suggest [SEED ...] [--seeds FILE] [--sources LIST] [--loops 1..3]\n"
    "                          [--dedupe] [--out FILE]\n"
    "       quillark-cli best-category KEYWORD\n"
    "       quillark-cli rank (--item LINK | --seller NICK) [KEYWORD ...] [--keywords FILE]\n"
    "                          [--pages 1..20] [--csv FILE] [--xlsx FILE] [--no-history]\n"
    "       quillark-cli price-history LINK [--today YYYY-MM-DD] [--picture FILE]\n"
    "       quillark-cli bundle-links BUNDLE_ID FIRST_ITEM_ID\n"
    "       quillark-cli coupon-link (--desktop LINK | --mobile LINK)\n"
    "       quillark-cli history list|export|diff|delete ...\n"
    "       quillark-cli session import FILE|--cookie-header TEXT --domain DOMAIN [--replace]\n"
    "       quillark-cli session show|clear\n"
    "       quillark-cli watch add|list|remove|enable|disable|run|alerts|install-timer|remove-timer ...\n"
    "       quillark-cli COMMAND --help\n"
    "       quillark-cli --version\n"
    "Every command that fetches takes --pace-ms N: at least N ms between two requests to one host.\n"
    "Set QUILLARK_HOSTS to a file of Role=[scheme://]host[:port] lines to use other hosts.\n";

// The parser's own wording for a missing value is "--sort: 1 required TEXT
// missing"; ours names the option alone.
std::string ReasonOf(const CLI::ParseError& e) {
  const std::string what = e.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    const std::size_t colon = what.find(':');
    if (colon != std::string::npos && what.find("required") != std::string::npos)
      return what.substr(0, colon) + " needs a value";
  }
  return what;
}

bool Fetches(const std::string& command) {
  for (const char* name : {"search", "shop", "item-pictures", "item-category", "item-listing-end", "suggest",
                           "best-category", "price-history", "rank", "watch"})
    if (command == name) return true;
  return false;
}

bool ParsePace(const std::string& text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const int ms = std::stoi(text);
  if (ms > 600000) return false;
  SetRequestPaceMs(ms);
  return true;
}

// Answers may have renewed the session's cookies: they are kept for the
// next command however this one ended.
int RunFetching(const Command& c) {
  const int status = c.run();
  std::string error;
  if (!SaveProcessSessionIfChanged(&error))
    std::fprintf(stderr, "quillark-cli %s: warning: the session could not be saved: %s\n", c.app->get_name().c_str(),
                 error.c_str());
  return status;
}

int Main(int argc, char** argv) {
  // Beyond a size limit (ulimit -f) a write then fails with EFBIG and is
  // reported, instead of the signal ending the process mid-file.
  std::signal(SIGXFSZ, SIG_IGN);
  // A reader that went away (`| head`) is a failed write of standard output
  // like any other (EPIPE): reported, and the collection still saved.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  CLI::App parser("Quillark's core procedures from a terminal.", "quillark-cli");
  parser.set_version_flag("--version", "quillark-cli " QUILLARK_VERSION);
  // An option given twice takes its last value, as it always did.
  parser.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  const std::vector<Command> commands = {AddSearchCommand(parser), AddListingEndGridCommand(parser),
                                         AddPriceBandsCommand(parser), AddPageSourceCommand(parser),
                                         AddPriceHistoryCommand(parser), AddBundleLinksCommand(parser),
                                         AddCouponLinkCommand(parser), AddSuggestCommand(parser),
                                         AddBestCategoryCommand(parser), AddItemPicturesCommand(parser),
                                         AddItemCategoryCommand(parser), AddItemListingEndCommand(parser),
                                         AddShopCommand(parser), AddHistoryCommand(parser),
                                         AddRankCommand(parser), AddSessionCommand(parser),
                                         AddWatchCommand(parser)};
  for (const Command& c : commands) {
    // Left-over arguments are reported by each command in its own words.
    c.app->allow_extras();
    c.app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  // Every command that fetches shares the pacing option and the session.
  std::string pace;
  std::vector<CLI::Option*> paceOptions;
  for (const Command& c : commands)
    if (Fetches(c.app->get_name()))
      paceOptions.push_back(c.app->add_option("--pace-ms", pace, "at least N ms between two requests to one host "
                                                                 "(default 0)")
                                ->type_name("N"));

  const std::string first = argv[1];
  const Command* named = nullptr;
  for (const Command& c : commands)
    if (c.app->get_name() == first) named = &c;
  try {
    parser.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    const auto chosen = parser.get_subcommands();
    return WriteStandardOutput(chosen.empty() ? std::string(kUsage) : chosen.front()->help("quillark-cli")) ? 0 : 1;
  } catch (const CLI::CallForVersion& e) {
    return WriteStandardOutput(std::string(e.what()) + "\n") ? 0 : 1;
  } catch (const CLI::ParseError& e) {
    if (named == nullptr) {
      std::fprintf(stderr, "quillark-cli: unknown command '%s'\n%s", first.c_str(), kUsage);
      return 2;
    }
    return UsageError(named->app->get_name(), ReasonOf(e), named->usage);
  }
  for (const Command& c : commands)
    if (c.app->parsed()) {
      const std::string hostsError = LoadHostOverridesFromEnvironment();
      if (!hostsError.empty()) {
        std::fprintf(stderr, "quillark-cli: %s\n", hostsError.c_str());
        return 2;
      }
      if (const std::string logWarning = CheckRequestLog(); !logWarning.empty())
        std::fprintf(stderr, "quillark-cli: warning: %s\n", logWarning.c_str());
      if (!Fetches(c.app->get_name())) return c.run();
      for (const CLI::Option* option : paceOptions)
        if (option->count() > 0 && !ParsePace(pace))
          return UsageError(c.app->get_name(), "--pace-ms must be a whole number from 0 to 600000", c.usage);
      return RunFetching(c);
    }
  std::fprintf(stderr, "quillark-cli: unknown command '%s'\n%s", first.c_str(), kUsage);
  return 2;
}

}  // namespace

int UsageError(const std::string& command, const std::string& message, const std::string& usage) {
  std::fprintf(stderr, "quillark-cli %s: %s\n%s", command.c_str(), message.c_str(), usage.c_str());
  return 2;
}

std::string LeftOverArgument(const CLI::App& command, const char* unknownOption, const char* extraValue) {
  const std::vector<std::string> rest = command.remaining();
  if (rest.empty()) return {};
  const std::string& arg = rest.front();
  const bool option = arg.size() > 1 && arg[0] == '-';
  const std::string format = option ? unknownOption : extraValue;
  const std::size_t at = format.find("%s");
  return at == std::string::npos ? format : format.substr(0, at) + arg + format.substr(at + 2);
}

}  // namespace quillark::cli

int main(int argc, char** argv) {
  // Whatever goes wrong, the process ends with a reason and a status, never
  // with an abort.
  try {
    return quillark::cli::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillark-cli: unexpected error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "quillark-cli: unexpected error\n");
  }
  return 1;
}
