// quillark-cli: the window's core procedures driven from a terminal.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/standard_output.h"
#include "core/web/hosts.h"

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
    "       quillark-cli price-history LINK [--today YYYY-MM-DD] [--picture FILE]\n"
    "       quillark-cli bundle-links BUNDLE_ID FIRST_ITEM_ID\n"
    "       quillark-cli coupon-link (--desktop LINK | --mobile LINK)\n"
    "       quillark-cli history list|export|diff|delete ...\n"
    "       quillark-cli COMMAND --help\n"
    "       quillark-cli --version\n"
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
                                         AddShopCommand(parser), AddHistoryCommand(parser)};
  for (const Command& c : commands) {
    // Left-over arguments are reported by each command in its own words.
    c.app->allow_extras();
    c.app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }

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
      return c.run();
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
