// quillark-cli: the window's core procedures driven from a terminal.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/standard_output.h"
#include "core/session/pacing.h"
#include "core/session/session_store.h"
#include "core/web/hosts.h"
#include "core/web/request_log.h"

namespace quillark::cli {
namespace {

// The lines after every command's own usage in the program's usage.
constexpr const char* kUsageEnd =
    "       quillark-cli COMMAND --help\n"
    "       quillark-cli --version\n"
    "Every command that fetches takes --pace-ms N: at least N ms between two requests to one host.\n"
    "Set QUILLARK_HOSTS to a file of Role=[scheme://]host[:port] lines to use other hosts.\n";

// Every command's own usage, one after the other under the first "usage:".
std::string ProgramUsage(const std::vector<Command>& commands) {
  constexpr std::string_view kLead = "usage: ";
  std::string text;
  for (const Command& c : commands) {
    if (!text.empty() && c.usage.starts_with(kLead))
      text += std::string(kLead.size(), ' ') + c.usage.substr(kLead.size());
    else
      text += c.usage;
  }
  return text + kUsageEnd;
}

// What a usage error prints after its reason.
std::string UsageAfterError(const Command& c) { return c.usageAfterErrors ? c.usage : std::string(); }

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

bool ParsePace(const std::string& text) {
  int ms = 0;
  if (!ReadWholeNumber(text, 0, 600000, ms)) return false;
  SetRequestPaceMs(ms);
  return true;
}

// Answers may have renewed the session's cookies: they are kept for the
// next command however this one ended.
int RunFetching(const Command& c) {
  // A session that could not be read (a locked keyring) or was moved aside
  // is told once; the command goes on without it.
  const SessionLoad load = ProcessSessionLoad();
  if (!load.error.empty())
    std::fprintf(stderr, "quillark-cli %s: warning: cannot read the session, going on without it: %s\n",
                 c.app->get_name().c_str(), load.error.c_str());
  if (!load.warning.empty())
    std::fprintf(stderr, "quillark-cli %s: warning: %s\n", c.app->get_name().c_str(), load.warning.c_str());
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
  CLI::App parser("Quillark's core procedures from a terminal.", "quillark-cli");
  parser.set_version_flag("--version", "quillark-cli " QUILLARK_VERSION);
  // An option given twice takes its last value.
  parser.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // In the order of the program's usage.
  const std::vector<Command> commands = {AddSearchCommand(parser),       AddListingEndGridCommand(parser),
                                         AddPriceBandsCommand(parser),   AddMarketCommand(parser),
                                         AddPageSourceCommand(parser),
                                         AddShopCommand(parser),         AddItemPicturesCommand(parser),
                                         AddItemCategoryCommand(parser), AddItemListingEndCommand(parser),
                                         AddSuggestCommand(parser),      AddBestCategoryCommand(parser),
                                         AddRankCommand(parser),         AddPriceHistoryCommand(parser),
                                         AddBundleLinksCommand(parser),  AddCouponLinkCommand(parser),
                                         AddHistoryCommand(parser),      AddSessionCommand(parser),
                                         AddWatchCommand(parser),        AddNotifyCommand(parser),
                                         AddSegmentCommand(parser)};
  const std::string usage = ProgramUsage(commands);
  if (argc < 2) {
    std::fputs(usage.c_str(), stderr);
    return 2;
  }
  for (const Command& c : commands) {
    // Left-over arguments are reported by each command in its own words.
    c.app->allow_extras();
    c.app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  // Every command that fetches shares the pacing option and the session.
  std::string pace;
  std::vector<CLI::Option*> paceOptions;
  for (const Command& c : commands)
    if (c.fetches)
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
    return WriteStandardOutput(chosen.empty() ? usage : chosen.front()->help("quillark-cli")) ? 0 : 1;
  } catch (const CLI::CallForVersion& e) {
    return WriteStandardOutput(std::string(e.what()) + "\n") ? 0 : 1;
  } catch (const CLI::ParseError& e) {
    if (named == nullptr) {
      std::fprintf(stderr, "quillark-cli: unknown command '%s'\n%s", first.c_str(), usage.c_str());
      return 2;
    }
    return UsageError(named->app->get_name(), ReasonOf(e), UsageAfterError(*named));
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
      if (!c.fetches) return c.run();
      for (const CLI::Option* option : paceOptions)
        if (option->count() > 0 && !ParsePace(pace))
          return UsageError(c.app->get_name(), "--pace-ms must be a whole number from 0 to 600000",
                            UsageAfterError(c));
      return RunFetching(c);
    }
  std::fprintf(stderr, "quillark-cli: unknown command '%s'\n%s", first.c_str(), usage.c_str());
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
