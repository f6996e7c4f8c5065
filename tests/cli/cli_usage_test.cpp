// quillark-cli's own options: --help on every command, --version, and usage
// errors that say what is wrong in one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/child_process.h"

namespace quillark {
namespace {

using testing::Child;
using testing::ChildResult;
using testing::ChildSpec;

// Starts the built program with only `args` set on the spec and waits up to 60 seconds; the result
// carries the exit status and both captured streams.
ChildResult Cli(std::vector<std::string> args) {
  ChildSpec spec;
  spec.args = std::move(args);
  Child child(QUILLARK_CLI, spec);
  return child.Wait(std::chrono::seconds(60));
}

// Help must go to standard output with status 0 and nothing on standard error, both for the
// top-level usage and for each command's own usage.
TEST(CliUsage, EveryCommandAnswersHelpWithItsUsage) {
  // Each case pairs a command line with substrings its standard output must contain; a case need
  // not list every line of the help.
  const struct {
    std::vector<std::string> args;
    std::vector<const char*> shows;
  } cases[] = {
      {{"--help"}, {"usage: quillark-cli search KEYWORD", "quillark-cli listing-end-grid --in FILE",
                    "quillark-cli price-bands --in FILE", "quillark-cli rank (--item LINK | --seller NICK)",
                    "quillark-cli --version", "QUILLARK_HOSTS"}},
      {{"-h"}, {"usage: quillark-cli search KEYWORD"}},
      {{"search", "--help"},
       {"Usage: quillark-cli search [OPTIONS] [KEYWORD]", "--source pc-all|pc-tmall-card|app-taobao|app-tmall",
        "--sort popularity|sales|default", "--pages 1..10", "--listing-end", "--shop-address", "--csv FILE"}},
      {{"search", "连衣裙", "--pages", "3", "-h"}, {"Usage: quillark-cli search"}},
      {{"listing-end-grid", "--help"}, {"Usage: quillark-cli listing-end-grid [OPTIONS]", "--in FILE", "--now",
                                        "--source", "--sort", "--csv OUT"}},
      {{"price-bands", "--help"},
       {"Usage: quillark-cli price-bands [OPTIONS]", "--in FILE", "--bands 5|10", "--low X", "--high Y"}},
      {{"rank", "--help"},
       {"Usage: quillark-cli rank", "--item LINK", "--seller NICK", "--keywords FILE", "--pages 1..20", "--csv FILE",
        "--xlsx FILE", "--no-history"}},
  };
  for (const auto& c : cases) {
    // Labels failures by the first and last word; for a one-word case such as {"--help"} the label
    // is "--help --help".
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const ChildResult r = Cli(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Looks for each expected piece anywhere in the output, so their order and the lines between
    // them are not checked.
    for (const char* text : c.shows) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
}

TEST(CliUsage, VersionIsTheProgramsVersion) {
  const ChildResult r = Cli({"--version"});
  EXPECT_EQ(r.status, 0);
  // QUILLARK_VERSION is pasted as a string literal, so the whole of standard output must be
  // exactly the name, a space, the version and one line end.
  EXPECT_EQ(r.out, "quillark-cli " QUILLARK_VERSION "\n");
}

// Every usage error must exit with status 2, leave standard output empty and start standard error
// with the one given line.
TEST(CliUsage, UsageErrorsSayWhatIsWrongAndExitWithStatusTwo) {
  const struct {
    std::vector<std::string> args;
    const char* firstLine;
  } cases[] = {
      {{}, "usage: quillark-cli search KEYWORD [--source pc-all|pc-tmall-card|app-taobao|app-tmall]"},
      {{"collect"}, "quillark-cli: unknown command 'collect'"},
      {{"--verbose"}, "quillark-cli: unknown command '--verbose'"},
      {{"search", "连衣裙", "--csv"}, "quillark-cli search: --csv needs a value"},
      {{"search", "连衣裙", "--csv", ""}, "quillark-cli search: --csv needs a file name"},
      {{"search", "连衣裙", "-x"}, "quillark-cli search: unknown option '-x'"},
      {{"listing-end-grid", "--in"}, "quillark-cli listing-end-grid: --in needs a value"},
      {{"price-bands", "stray"}, "quillark-cli price-bands: unknown argument 'stray'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstLine);
    const ChildResult r = Cli(c.args);
    EXPECT_EQ(r.status, 2);
    // Compares only up to the first line end; when standard error has no line end, find gives npos
    // and substr keeps the whole text.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace quillark
