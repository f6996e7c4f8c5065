// quillark-cli suggest and best-category run as processes against the fake
// marketplace.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/keywords/suggestions.h"
#include "core/text/charset.h"
#include "tests/cli/child_process.h"
#include "tests/cli/cli_process.h"
#include "tests/support/demo_keywords.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

using testing::Child;
using testing::ChildResult;
using testing::ChildSpec;
using testing::FakeMarketplace;
using testing::ReadFile;
using S = SuggestionSource;

constexpr std::chrono::seconds kDeadline{60};

class CliKeywords : public ::testing::Test {
 protected:
  CliKeywords() : dir_(testing::PrivateTempDir()) {
    hosts_ = market_.WriteHostsFile(dir_ + "/cli_keywords_hosts.txt");
    testing::ServeKeywordRoutes(market_, 0, 3);
  }

  ChildResult Run(std::vector<std::string> args, std::string stdoutPath = {}) {
    ChildSpec spec;
    spec.args = std::move(args);
    spec.env = {"QUILLARK_HOSTS=" + hosts_};
    spec.stdoutPath = std::move(stdoutPath);
    Child child(QUILLARK_CLI, spec);
    return child.Wait(kDeadline);
  }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string dir_, hosts_;
  FakeMarketplace market_;
};

// What the window's 导出TXT writes after one run into an empty box: every
// word + CR LF, in the order the run finds them.
std::string ExportedAfterOneRun(const std::vector<std::string>& seeds, const SuggestionSourceSet& sources, int loops) {
  std::string text;
  CollectSuggestions(seeds, sources, loops, {[&](const std::string& w) { text += w + "\r\n"; }, {}});
  return text;
}

TEST_F(CliKeywords, SuggestWritesWhatTheExportWouldAfterOneRun) {
  // Arguments first, an explicit empty seed among them, then the file's
  // lines (LF and CR LF alike).
  const std::string seeds = WriteFile("seeds.txt", "裙\n\r\nT恤\r\n");
  SuggestionSourceSet sources{};
  Tick(sources, S::TaobaoSearch);
  Tick(sources, S::JdSearch);
  Tick(sources, S::JdRelated);
  const std::string expected =
      ExportedAfterOneRun({G("连衣裙"), "", G("裙"), "", G("T恤")}, sources, 2);
  const std::size_t requests = market_.Requests().size();
  ASSERT_GT(expected.size(), 0u);
  market_.ClearRequests();

  const std::vector<std::string> args = {"suggest", "连衣裙", "", "--seeds", seeds, "--sources", "jd-related,taobao,jd",
                                         "--loops", "2"};
  const ChildResult streamed = Run(args);
  ASSERT_TRUE(streamed.exited);
  EXPECT_EQ(streamed.status, 0) << streamed.err;
  EXPECT_EQ(streamed.out, expected);
  EXPECT_EQ(market_.Requests().size(), requests);
  // One progress line per request.
  std::size_t lines = 0;
  for (char c : streamed.err) lines += c == '\n';
  EXPECT_EQ(lines, requests) << streamed.err;
  EXPECT_NE(streamed.err.find("pass 2 of 2, jd-related, seed"), std::string::npos) << streamed.err;

  // To a file at the end, nothing on standard output.
  std::vector<std::string> toFile = args;
  toFile.insert(toFile.end(), {"--out", dir_ + "/words.txt"});
  const ChildResult filed = Run(toFile);
  EXPECT_EQ(filed.status, 0) << filed.err;
  EXPECT_EQ(filed.out, "");
  EXPECT_EQ(ReadFile(dir_ + "/words.txt"), expected);

  std::vector<std::string> deduped = args;
  deduped.push_back("--dedupe");
  const ChildResult d = Run(deduped);
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.out, DedupeLines(expected));
  EXPECT_LT(d.out.size(), expected.size());
}

TEST_F(CliKeywords, SuggestReadsSeedsFromStandardInputAndRunsTheDefaultSources) {
  const std::string input = WriteFile("stdin.txt", "裙");
  // The child helper leaves standard input as the test's, so this command
  // line goes through the shell.
  const int status = testing::RunShell("QUILLARK_HOSTS='" + hosts_ + "' '" + QUILLARK_CLI + "' suggest --seeds - <'" +
                                       input + "' >'" + dir_ + "/stdin_out' 2>/dev/null");
  EXPECT_EQ(status, 0);
  SuggestionSourceSet sources{};
  Tick(sources, S::TaobaoSearch);
  Tick(sources, S::TmallSearch);
  EXPECT_EQ(ReadFile(dir_ + "/stdin_out"), ExportedAfterOneRun({G("裙")}, sources, 1));
}

// Standard input is held to the limit of a seeds file: one byte past 256 MB
// (a sparse file, so the test writes nothing to disk) is refused.
TEST_F(CliKeywords, SuggestRefusesStandardInputPastTheSeedsFileLimit) {
  const std::string input = dir_ + "/too_large_stdin";
  { std::ofstream(input, std::ios::binary) << ""; }
  std::filesystem::resize_file(input, (256ull << 20) + 1);
  const std::string err = dir_ + "/too_large_err";
  const int status = testing::RunShell("QUILLARK_HOSTS='" + hosts_ + "' '" + QUILLARK_CLI +
                                       "' suggest --seeds - <'" + input + "' >/dev/null 2>'" + err + "'");
  std::filesystem::remove(input);
  EXPECT_EQ(status, 2);
  EXPECT_NE(ReadFile(err).find("standard input: it is larger than 256 MB"), std::string::npos) << ReadFile(err);
  EXPECT_TRUE(market_.Requests().empty());
}

TEST_F(CliKeywords, SuggestRefusesBadArguments) {
  const std::string empty = WriteFile("empty.txt", "");
  const std::vector<std::vector<std::string>> cases = {
      {"suggest"},
      {"suggest", "--seeds", empty},
      {"suggest", "a", "--loops", "0"},
      {"suggest", "a", "--loops", "4"},
      {"suggest", "a", "--loops", "x"},
      {"suggest", "a", "--sources", ""},
      {"suggest", "a", "--sources", "taobao,,jd"},
      {"suggest", "a", "--sources", "taobao,tb"},
      {"suggest", "a", "--seeds", dir_ + "/missing.txt"},
      {"suggest", "a", "--bogus"},
      {"best-category"},
      {"best-category", "a", "b"},
  };
  for (const auto& args : cases) {
    const ChildResult r = Run(args);
    std::string shown;
    for (const auto& a : args) shown += "'" + a + "' ";
    EXPECT_EQ(r.status, 2) << shown << r.err;
    EXPECT_EQ(r.out, "") << shown;
  }
  EXPECT_TRUE(market_.Requests().empty());
}

TEST_F(CliKeywords, SuggestReportsAFailedWrite) {
  const ChildResult full = Run({"suggest", "a"}, "/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("cannot write standard output"), std::string::npos) << full.err;

  const ChildResult noDir = Run({"suggest", "a", "--out", dir_ + "/no/such/dir/words.txt"});
  EXPECT_EQ(noDir.status, 1);
  EXPECT_NE(noDir.err.find("cannot write"), std::string::npos) << noDir.err;
}

TEST_F(CliKeywords, StopSignalsWriteTheWordsFound) {
  // The first source answers at once, the second never in time.
  market_.Serve(HostRole::JdSuggestHost, "/", [] {
    testing::Response slow = testing::Ok("jQuery([])");
    slow.delayMs = 120000;
    return slow;
  }());
  const struct {
    int signal;
    int status;
    bool toFile;
  } cases[] = {{SIGINT, 130, true}, {SIGTERM, 143, false}};
  for (const auto& c : cases) {
    market_.ClearRequests();
    const std::string out = dir_ + "/stopped_" + std::to_string(c.signal) + ".txt";
    ChildSpec spec;
    spec.args = {"suggest", "裙", "--sources", "taobao,jd"};
    if (c.toFile) spec.args.insert(spec.args.end(), {"--out", out});
    spec.env = {"QUILLARK_HOSTS=" + hosts_};
    Child child(QUILLARK_CLI, spec);
    ASSERT_TRUE(market_.WaitForRequests(2, 30000));
    const auto sent = std::chrono::steady_clock::now();
    child.Signal(c.signal);
    const ChildResult r = child.Wait(kDeadline);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(20));
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(c.toFile ? ReadFile(out) : r.out, G("裙女") + "\r\n" + G("裙夏") + "\r\n" + G("裙长款") + "\r\n");
    if (c.toFile) {
      EXPECT_EQ(r.out, "");
    }
  }
}

// The seeds of pass 2 past the first 10,000 are left out, and standard error
// says how many before the pass asks its first seed (which never answers
// here, so the run is stopped there).
TEST_F(CliKeywords, SuggestSaysHowManySeedsAPassLeavesOut) {
  const int words = static_cast<int>(kMaxSeedsPerPass) + 7;
  market_.Handle(HostRole::TaobaoSuggestHost, "/sug", [words](const testing::RecordedRequest& r) {
    if (testing::QueryValue(r.target, "q") == "a")
      return testing::Ok(testing::TaobaoSuggestAnswer("a", words, false), "application/javascript");
    testing::Response slow = testing::Ok("jsonp({\"result\":[]})");
    slow.delayMs = 120000;
    return slow;
  });
  ChildSpec spec;
  spec.args = {"suggest", "a", "--sources", "tmall", "--loops", "2", "--out", dir_ + "/left_out.txt"};
  spec.env = {"QUILLARK_HOSTS=" + hosts_};
  Child child(QUILLARK_CLI, spec);
  ASSERT_TRUE(market_.WaitForRequests(2, 30000));
  child.Signal(SIGTERM);
  const ChildResult r = child.Wait(kDeadline);
  EXPECT_EQ(r.status, 143) << r.err;
  EXPECT_NE(r.err.find("pass 2 asks only its first 10000 seeds; 7 more are left out\n"), std::string::npos) << r.err;
}

// Control characters in the services' answers never reach the terminal:
// each becomes "?", and a line break inside one word keeps it one line.
TEST_F(CliKeywords, ServerTextIsPrintedWithoutControlCharacters) {
  market_.Serve(HostRole::KeywordCategoryHost, "/OtherSearch/AJAX_kfirstcategory.aspx",
                testing::Ok(testing::KeywordCategoryReply("A\x1b[2J\x1b]0;t\x07" "B\xc2\x9b" "C\x7f" "D\r\nE\tF"),
                            "text/html; charset=utf-8"));
  const ChildResult best = Run({"best-category", "x"});
  EXPECT_EQ(best.status, 0) << best.err;
  EXPECT_EQ(best.out, "A?[2J?]0;t?B?C?D??E?F\n");

  market_.Serve(HostRole::TaobaoSuggestHost, "/sug",
                testing::Ok("jsonp({\"result\":[[\"a\x1b[31mb\r\nc\",\"1\"],[\"d\x7f\x07\",\"2\"]]})",
                            "application/javascript"));
  const std::string file = dir_ + "/controls.txt";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"suggest", "x", "--sources", "tmall"},
                                               {"suggest", "x", "--sources", "tmall", "--out", file}}) {
    const ChildResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(args.size() > 4 ? ReadFile(file) : r.out, "a?[31mb??c\r\nd??\r\n");
  }
}

TEST_F(CliKeywords, BestCategoryPrintsTheAnswer) {
  const ChildResult found = Run({"best-category", "雪纺连衣裙"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.out, "女装/女士精品>>连衣裙\n");

  // An explicit empty keyword is sent as an empty box would be.
  market_.ClearRequests();
  const ChildResult empty = Run({"best-category", ""});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_NE(empty.err, "");
  const auto requests = market_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/OtherSearch/AJAX_kfirstcategory.aspx?nick=");
}

}  // namespace
}  // namespace quillark
