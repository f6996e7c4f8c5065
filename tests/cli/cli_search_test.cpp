// quillark-cli search run as a process against the fake marketplace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/search_session.h"
#include "core/lists/list_operations.h"
#include "core/lists/search_list.h"
#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/search/pattern_table.h"
#include "core/search/search_collection.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "tests/cli/cli_process.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::Fixture;
using testing::ReadFile;
using testing::RecordedRequest;
using testing::RunShell;

struct Outcome {
  int status = -1;
  std::string out, err;
};

class CliSearch : public ::testing::Test {
 protected:
  CliSearch() : dir_(testing::PrivateTempDir()) {
    hosts_ = market_.WriteHostsFile(dir_ + "/cli_search_hosts.txt");
    market_.ServeFixture(HostRole::MakerSiteHost, "/zhengzhe.txt", "makersitehost/zhengzhe.txt", "text/plain");
    market_.Handle(HostRole::TaobaoSearchHost, "/search", [](const RecordedRequest& r) {
      const bool first = r.target.ends_with("&s=0");
      return testing::Ok(Fixture(first ? "taobaosearchhost/search_all_s0.html" : "taobaosearchhost/search_all_s88.html"));
    });
    market_.Handle(HostRole::TmallMobileSearchHost, "/m/search_items.htm", [](const RecordedRequest& r) {
      const bool first = r.target.ends_with("page_no=1");
      return testing::Ok(Fixture(first ? "tmallmobilesearchhost/search_items_p1.json"
                                       : "tmallmobilesearchhost/search_items_p2.json"),
                         "application/json");
    });
    market_.Serve(HostRole::ItemModuleHost, "/modulet/jsonp.do",
                  testing::Ok("jsonp_1({\"itemEnds\":1452345678000,\"sold\":12})", "application/javascript"));
  }

  // Runs `quillark-cli search` with `args` (UTF-8, each single-quoted for the shell).
  Outcome Run(const std::vector<std::string>& args) {
    // Saved collections go to this test's own folder, not one that parallel tests share.
    std::string command = "QUILLARK_HOSTS='" + hosts_ + "' QUILLARK_DATA_DIR='" + dir_ + "/data' '" + QUILLARK_CLI +
                          "' search";
    for (const auto& a : args) command += " '" + a + "'";
    const std::string out = dir_ + "/cli_search_out", err = dir_ + "/cli_search_err";
    command += " >'" + out + "' 2>'" + err + "'";
    Outcome o;
    o.status = RunShell(command);
    o.out = ReadFile(out);
    o.err = ReadFile(err);
    return o;
  }

  std::string dir_, hosts_;
  FakeMarketplace market_;
};

TEST_F(CliSearch, WritesTheBytesTheExportButtonWouldWrite) {
  const Outcome o = Run({"连衣裙", "--pages", "2", "--sort", "sales"});
  ASSERT_EQ(o.status, 0) << o.err;

  // The same collection in this process, exported as the window does.
  RecordingSurface surface;
  const PatternTable patterns = DefaultPatternTable();
  SearchSession session(surface, patterns);
  session.options.SetRequest(SearchRequest{G("连衣裙"), 2, SearchSource::PcAll, SearchSort::Sales});
  ASSERT_TRUE(StartSearchCollection(session.collection));
  ASSERT_TRUE(session.collection.CurrentRun()->WaitFinished(20000));
  EXPECT_EQ(o.out, ExportListCsvText(SearchListCsvHeader(), session.list));

  EXPECT_EQ(session.list.RowCount(), 88);  // 44 slots a page when sorted by sales: 44 + 30 items written
  EXPECT_TRUE(o.out.starts_with(G("序号,页数,商品ID,") ));
  EXPECT_NE(o.out.find(G("2016夏季新款雪纺连衣裙女")), std::string::npos);  // GBK, as the export writes
  EXPECT_NE(o.err.find("page 2 of 2, rows written 74"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("共1234567件商品"), std::string::npos);  // the label, in UTF-8
  const auto requests = market_.RequestsTo(HostRole::TaobaoSearchHost);
  ASSERT_GE(requests.size(), 2u);
  EXPECT_NE(requests[0].target.find("sort=sale-desc&tab=all&q=%C1%AC%D2%C2%C8%B9&"), std::string::npos);
}

TEST_F(CliSearch, WaitsForEveryLookupAndWritesTheFile) {
  const std::string csv = dir_ + "/cli_search_result.csv";
  std::remove(csv.c_str());
  const Outcome o = Run({"连衣裙", "--source", "app-tmall", "--sort", "popularity", "--pages", "2", "--listing-end",
                         "--csv", csv});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  const std::string file = ReadFile(csv);
  // Header plus 20 rows (17 items, 3 empty slots).
  int lines = 0;
  for (std::size_t p = file.find("\r\n"); p != std::string::npos; p = file.find("\r\n", p + 2)) ++lines;
  EXPECT_EQ(lines, 21);
  EXPECT_NE(file.find("\r\n1,1,540000001,299.00,199.00,15000,2016/1/9 21:21:18,http://"), std::string::npos) << file;
  EXPECT_NE(file.find("\r\n17,2,540000107,"), std::string::npos);
  EXPECT_TRUE(file.ends_with("\r\n,,,,,,,,,,,\r\n,,,,,,,,,,,\r\n,,,,,,,,,,,\r\n"));  // slots no item reached
  EXPECT_NE(o.err.find("lookups done 17 of 17"), std::string::npos) << o.err;
  std::size_t done = 0;
  for (std::size_t p = o.err.find("数据采集完毕!"); p != std::string::npos; p = o.err.find("数据采集完毕!", p + 1)) ++done;
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(market_.RequestsTo(HostRole::ItemModuleHost).size(), 17u);
}

TEST_F(CliSearch, DefaultsAreTheWindowsStartingChoices) {
  // PC--全网, 人气, three pages, neither lookup option.
  const Outcome o = Run({"连衣裙"});
  ASSERT_EQ(o.status, 0) << o.err;
  const auto requests = market_.RequestsTo(HostRole::TaobaoSearchHost);
  ASSERT_EQ(requests.size(), 3u);
  for (std::size_t p = 0; p < requests.size(); ++p) {
    EXPECT_NE(requests[p].target.find("sort=renqi-desc&tab=all&"), std::string::npos) << requests[p].target;
    EXPECT_TRUE(requests[p].target.ends_with("&s=" + std::to_string(p * 44))) << requests[p].target;
  }
  EXPECT_TRUE(market_.RequestsTo(HostRole::ItemModuleHost).empty());
  EXPECT_EQ(o.err.find("数据采集完毕!"), std::string::npos);
}

TEST_F(CliSearch, BadArgumentsExitWithStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--pages", "3"},
      {"连衣裙", "--pages", "11"},
      {"连衣裙", "--pages", "0"},
      {"连衣裙", "--pages", "two"},
      {"连衣裙", "--pages"},
      {"连衣裙", "--source", "jd"},
      {"连衣裙", "--sort", "price"},
      {"连衣裙", "--verbose"},
      {"连衣裙", "裙子"},
      {""},
      {std::string(201, 'a')},  // a keyword is at most 200 characters
  };
  for (const auto& args : cases) {
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 2) << (args.empty() ? "" : args.back());
    EXPECT_NE(o.err.find("quillark-cli search: "), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
  }
  EXPECT_TRUE(market_.RequestsTo(HostRole::TaobaoSearchHost).empty());
}

// Pages that gave nothing are warned about; a run that reached no page at
// all fails and writes nothing, one that reached some keeps exit status 0
// and its empty rows.
TEST_F(CliSearch, PagesThatGaveNothingAreWarnedAbout) {
  struct Case {
    const char* name;
    testing::Response page1, page2;
    int status;
    std::vector<std::string> warnings;  // UTF-8, in order
    long lines;                         // on standard output
  };
  const auto noItems = testing::Ok("<html><body>new layout</body></html>");
  const auto failed = testing::Status(500, "");
  const auto good = testing::Ok(Fixture("taobaosearchhost/search_all_s0.html"));
  const Case cases[] = {
      {"every page refused", failed, failed, 1,
       {"第1页未能获取（无回应或服务器出错）", "第2页未能获取（无回应或服务器出错）", "所有页面均未能获取",
        "no page could be fetched"},
       0},
      // The prepared rows are written as always: header plus two pages of slots.
      {"a page in a new layout", good, noItems, 0, {"第2页有回应但未解析到商品，网页格式可能已改变"}, 1 + 44 + 44},
      {"one page refused", good, failed, 0, {"第2页未能获取（无回应或服务器出错）"}, 1 + 44 + 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // By value: the server may still be answering when the case table goes.
    market_.Handle(HostRole::TaobaoSearchHost, "/search", [page1 = c.page1, page2 = c.page2](const RecordedRequest& r) {
      return r.target.ends_with("&s=0") ? page1 : page2;
    });
    const Outcome o = Run({"连衣裙", "--pages", "2", "--sort", "sales"});
    EXPECT_EQ(o.status, c.status);
    std::size_t from = 0;
    for (const std::string& w : c.warnings) {
      const std::size_t at = o.err.find(w, from);
      EXPECT_NE(at, std::string::npos) << w << "\n" << o.err;
      if (at != std::string::npos) from = at;
    }
    EXPECT_EQ(o.err.find("数据采集完毕"), std::string::npos);
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), c.lines);
  }
}

}  // namespace
}  // namespace quillark
