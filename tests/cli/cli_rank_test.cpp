// quillark-cli rank as a process against the fake marketplace: the export
// bytes, the keyword rules, the usage checks and exit statuses, the stop
// signals, and the history's list and diff of rank queries.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>

#include "app/rank_session.h"
#include "core/lists/list_operations.h"
#include "core/lists/rank_list.h"
#include "core/model/surface.h"
#include "core/rank/rank_query.h"
#include "core/search/pattern_table.h"
#include "core/text/charset.h"
#include "core/text/text.h"
#include "tests/cli/child_process.h"
#include "tests/cli/cli_process.h"
#include "tests/support/demo_rank.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

using testing::Child;
using testing::ChildResult;
using testing::ChildSpec;
using testing::FakeMarketplace;

constexpr auto kDeadline = std::chrono::seconds(60);
const std::string kDemoItem = std::to_string(testing::kRankDemoItem);

class CliRank : public ::testing::Test {
 protected:
  CliRank() {
    // The command reads the app search's pattern from the maker's file.
    market_.ServeFixture(HostRole::MakerSiteHost, "/zhengzhe.txt", "makersitehost/zhengzhe.txt", "text/plain");
    testing::ServeRankDemo(market_, 0);
    hosts_ = market_.WriteHostsFile(testing::PrivateTempDir() + "/rank_hosts.txt");
  }
  ChildResult Run(std::vector<std::string> args) {
    ChildSpec spec;
    spec.args = std::move(args);
    spec.env = {"QUILLARK_HOSTS=" + hosts_, "QUILLARK_DATA_DIR=" + DataDir()};
    Child child(QUILLARK_CLI, spec);
    return child.Wait(kDeadline);
  }
  static std::string DataDir() {
    return testing::PrivateTempDir() + "/data_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  // The 关键词 cells of a CSV export, in row order.
  static std::vector<std::string> KeywordColumn(const std::string& csv) {
    std::vector<std::string> keywords;
    const auto lines = SplitText(csv, "\r\n");
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      keywords.push_back(GbkToUtf8(std::string(SplitText(lines[i], ",")[kRankColKeyword])));
    }
    return keywords;
  }
  FakeMarketplace market_;
  std::string hosts_;
};

TEST_F(CliRank, WritesTheBytesTheGroupExportsAfterOneQuery) {
  const ChildResult r = Run({"rank", "--item", "https://item.taobao.com/item.htm?id=" + kDemoItem + "&spm=1",
                             "雪纺连衣裙", "连衣裙 夏季", "蕾丝连衣裙", "--no-history"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.status, 0) << r.err;

  // The same query in this process, as the window runs it into an empty list.
  RecordingSurface surface;
  const PatternTable patterns = DefaultPatternTable();
  RankSession session(surface, patterns);
  RankRequest request;
  ASSERT_EQ(PrepareRankRequest(RankMode::Item, kDemoItem, {}, G("雪纺连衣裙\n连衣裙 夏季\n蕾丝连衣裙"), 20, request), "");
  ASSERT_TRUE(StartRankQuery(session.query, request));
  ASSERT_TRUE(session.query.CurrentRun()->WaitFinished(30000));
  EXPECT_EQ(r.out, ExportListCsvText(RankListSchema(), session.list));
  // Found on page 1, deep, and not in 20 pages, on both ends.
  const std::vector<std::string> lines = [&] {
    // The text outlives the views SplitText hands out.
    const std::string text = GbkToUtf8(r.out);
    std::vector<std::string> l;
    for (auto line : SplitText(text, "\r\n")) l.emplace_back(line);
    return l;
  }();
  ASSERT_EQ(lines.size(), 8u) << GbkToUtf8(r.out);
  EXPECT_TRUE(lines[1].starts_with("1,雪纺连衣裙,电脑端,1,5,5," + kDemoItem + ",")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("2,雪纺连衣裙,手机端,1,8,8," + kDemoItem + ",")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("3,连衣裙 夏季,电脑端,9,20,376," + kDemoItem + ",")) << lines[3];
  EXPECT_TRUE(lines[4].starts_with("4,连衣裙 夏季,手机端,12,3,113," + kDemoItem + ",")) << lines[4];
  EXPECT_EQ(lines[5], "5,蕾丝连衣裙,电脑端,,,前20页未找到," + kDemoItem + ",,,,");
  EXPECT_EQ(lines[6], "6,蕾丝连衣裙,手机端,,,前20页未找到," + kDemoItem + ",,,,");
  // The progress line, at the end where the query ended: the last keyword's app end.
  EXPECT_NE(r.err.find("排名查询：关键词 3/3，手机端第19-20页"), std::string::npos) << r.err;
}

TEST_F(CliRank, KeywordsComeFromTheArgumentsThenTheFileByTheBoxRules) {
  const std::string file = DataDir() + ".keywords.txt";
  std::ofstream(file, std::ios::binary) << "  蕾丝连衣裙 \r\n\r\n雪纺连衣裙\r\n蕾丝连衣裙\n\n";
  const std::string csv = DataDir() + ".csv";
  const ChildResult r =
      Run({"rank", "--seller", testing::kRankDemoSeller, "雪纺连衣裙", "--keywords", file, "--pages", "3", "--csv", csv,
           "--no-history"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // 雪纺连衣裙 (PC pages 1 and 3, app page 1), then 蕾丝连衣裙 (nowhere).
  EXPECT_EQ(KeywordColumn(testing::ReadFile(csv)),
            (std::vector<std::string>{"雪纺连衣裙", "雪纺连衣裙", "雪纺连衣裙", "蕾丝连衣裙", "蕾丝连衣裙"}));
  // Three PC pages and two app requests for each keyword.
  EXPECT_EQ(market_.RequestsTo(HostRole::TaobaoSearchHost).size(), 6u);
  EXPECT_EQ(market_.RequestsTo(HostRole::TaobaoMobileSearchHost).size(), 4u);
}

TEST_F(CliRank, BadArgumentsExitTwoBeforeAnyRequest) {
  std::string longKeyword;
  for (int i = 0; i < 201; ++i) longKeyword += "裙";
  const std::string longLines = DataDir() + ".long.txt";
  std::ofstream(longLines, std::ios::binary) << "连衣裙\r\n\r\n " << longKeyword << "\r\n短裙\r\n";
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"rank", "连衣裙"}, "exactly one of --item"},
      {{"rank", "--item", kDemoItem, "--seller", "店", "连衣裙"}, "exactly one of --item"},
      {{"rank", "--item", "https://item.taobao.com/item.htm?spm=1", "连衣裙"}, "no item id"},
      {{"rank", "--seller", " ", "连衣裙"}, "--seller must not be empty"},
      {{"rank", "--item", kDemoItem}, "no KEYWORD"},
      {{"rank", "--item", kDemoItem, " ", ""}, "no KEYWORD"},
      {{"rank", "--item", kDemoItem, "连衣裙", "--pages", "0"}, "from 1 to 20"},
      {{"rank", "--item", kDemoItem, "连衣裙", "--pages", "21"}, "from 1 to 20"},
      {{"rank", "--item", kDemoItem, "连衣裙", "--pages", "x"}, "from 1 to 20"},
      {{"rank", "--item", kDemoItem, "连衣裙", "--keywords", "/nonexistent/k.txt"}, "/nonexistent/k.txt"},
      {{"rank", "--item", kDemoItem, "连衣裙", "--bogus"}, "unknown option"},
      {{"rank", "--item", kDemoItem, "连衣裙", longKeyword}, "KEYWORD 2 is longer than 200 characters"},
      {{"rank", "--item", kDemoItem, "--keywords", longLines}, "the keyword on line 3 is longer than 200 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const ChildResult r = Run(c.args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(market_.Requests().empty());
}

// Keywords after a zero byte are not read, and standard error says so
// where the page-source command says it.
TEST_F(CliRank, AZeroByteEndsTheKeywordFileAndIsReported) {
  const std::string file = DataDir() + ".zero.txt";
  std::ofstream(file, std::ios::binary) << "雪纺连衣裙\n" << '\0' << "蕾丝连衣裙\n";
  const std::string csv = DataDir() + ".csv";
  const ChildResult r = Run({"rank", "--item", kDemoItem, "--keywords", file, "--pages", "1", "--csv", csv, "--no-history"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("quillark-cli rank: 输入在第17字节处含零字节，其后内容未读取\n"), std::string::npos) << r.err;
  EXPECT_EQ(KeywordColumn(testing::ReadFile(csv)), (std::vector<std::string>{"雪纺连衣裙", "雪纺连衣裙"}));
}

TEST_F(CliRank, NothingFetchedOrAnOutputThatCannotBeWrittenExitsOne) {
  ChildResult r = Run({"rank", "--item", kDemoItem, "雪纺连衣裙", "--csv", "/nonexistent-dir/x.csv", "--no-history"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;

  for (HostRole role : {HostRole::TaobaoSearchHost, HostRole::TaobaoMobileSearchHost})
    market_.Serve(role, "/search", testing::Status(503, "down"));
  r = Run({"rank", "--item", kDemoItem, "雪纺连衣裙", "--pages", "1", "--no-history"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1) << r.err;
  // A query that reached no page says nothing of the ranking: no list is
  // written, so an earlier export stays as it was.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("no page could be fetched; nothing written"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("所有页面均未能获取"), std::string::npos) << r.err;
}

TEST_F(CliRank, StopSignalsWriteTheRowsSoFar) {
  // The second keyword's pages never come in time: the stop must end the request.
  const auto before = market_.HandlerOf(HostRole::TaobaoSearchHost, "/search");
  market_.Handle(HostRole::TaobaoSearchHost, "/search", [before](const testing::RecordedRequest& r) {
    testing::Response answer = before(r);
    if (r.target.find("q=%C0%D9") != std::string::npos) answer.delayMs = 120000;  // 蕾丝连衣裙
    return answer;
  });
  const std::pair<int, int> signals[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& [signal, status] : signals) {
    SCOPED_TRACE(status);
    market_.ClearRequests();
    ChildSpec spec;
    spec.args = {"rank", "--item", kDemoItem, "雪纺连衣裙", "蕾丝连衣裙"};
    spec.env = {"QUILLARK_HOSTS=" + hosts_, "QUILLARK_DATA_DIR=" + DataDir()};
    Child child(QUILLARK_CLI, spec);
    // The pattern file, the first keyword's two requests, then the held one.
    ASSERT_TRUE(market_.WaitForRequests(4, 30000));
    const auto sent = std::chrono::steady_clock::now();
    child.Signal(signal);
    const ChildResult r = child.Wait(kDeadline);
    ASSERT_FALSE(r.timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(20));
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.status, status) << r.err;
    EXPECT_EQ(KeywordColumn(r.out), (std::vector<std::string>{"雪纺连衣裙", "雪纺连衣裙"}));
  }
  // Each stopped query is in the history as stopped.
  const ChildResult list = Run({"history", "list", "--kind", "rank"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(SplitText(list.out, "\n").size(), 4u) << list.out;
  EXPECT_NE(list.out.find("\trank\t" + kDemoItem + "\t2\tstopped\n"), std::string::npos) << list.out;
}

TEST_F(CliRank, HistoryListsRankQueriesAndDiffsTwoOfOneItem) {
  // The item climbs from PC page 2 to page 1 between the two queries and
  // drops out of the app's pages.
  auto day = std::make_shared<std::atomic<int>>(0);
  testing::ServeRankListing(market_, [day](const std::string& keyword, bool app, int page)
                                          -> std::optional<std::vector<testing::ListedItem>> {
    if (keyword != "短裙") return std::nullopt;
    auto items = testing::FillerItems(9, app, page);
    const testing::ListedItem item{testing::kRankDemoItem, testing::kRankDemoSeller};
    if (!app && page == (*day == 0 ? 2 : 1)) items[0] = item;
    if (app && page == 1 && *day == 0) items[0] = item;
    return items;
  });
  ChildResult r = Run({"rank", "--item", kDemoItem, "短裙", "--pages", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  *day = 1;
  r = Run({"rank", "--item", kDemoItem, "短裙", "--pages", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Run({"search", "短裙", "--pages", "1"});  // another kind, left out below

  r = Run({"history", "list", "--kind", "rank"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = SplitText(r.out, "\n");
  ASSERT_EQ(lines.size(), 3u) << r.out;
  const std::string newer(SplitText(lines[0], "\t")[0]), older(SplitText(lines[1], "\t")[0]);
  EXPECT_EQ(SplitText(lines[0], "\t")[2], "rank");
  EXPECT_EQ(SplitText(lines[0], "\t")[3], kDemoItem);

  r = Run({"history", "diff", older, newer});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(GbkToUtf8(r.out),
            "关键词,端,变化,原总排名,现总排名,商品ID,商品标题\r\n"
            "短裙,电脑端,上升,49,1," + kDemoItem + "," + testing::ItemTitle(testing::kRankDemoItem) + "\r\n"
            "短裙,手机端,跌出,1,前2页未找到," + kDemoItem + "," + testing::ItemTitle(testing::kRankDemoItem) + "\r\n");
  r = Run({"history", "list", "--kind", "parcel"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("search, shop or rank"), std::string::npos);
}

}  // namespace
}  // namespace quillark
