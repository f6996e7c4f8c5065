// The analyses over a list that `quillark-cli search` itself collected from
// the fake marketplace (with listing-end lookups) and exported.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/analysis/listing_end.h"
#include "core/analysis/price_bands.h"
#include "core/lists/csv.h"
#include "core/lists/search_list.h"
#include "core/lists/search_list_csv.h"
#include "core/text/charset.h"
#include "core/text/text.h"
#include "tests/cli/cli_process.h"
#include "tests/cli/temp_files.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

using testing::AnalysisTempFile;
using testing::FakeMarketplace;
using testing::Fixture;
using testing::ReadFile;
using testing::RecordedRequest;
using testing::RunShell;

// 2016/01/09 00:00:00 in UTC+8, the zone the command runs in below.
constexpr long long kSaturdayMidnightMs = 1452268800000LL;

class CliAnalysesOverSearch : public ::testing::Test {
 protected:
  CliAnalysesOverSearch() {
    hosts_ = market_.WriteHostsFile(AnalysisTempFile("hosts.txt"));
    market_.ServeFixture(HostRole::MakerSiteHost, "/zhengzhe.txt", "makersitehost/zhengzhe.txt", "text/plain");
    market_.Handle(HostRole::TaobaoSearchHost, "/search", [](const RecordedRequest&) {
      return testing::Ok(Fixture("taobaosearchhost/search_all_s0.html"));
    });
    // Each item ends on its own day and hour of the coming week.
    market_.Handle(HostRole::ItemModuleHost, "/modulet/jsonp.do", [](const RecordedRequest& r) {
      const std::size_t at = r.target.find("id=");
      const long long id = at == std::string::npos ? 0 : LeadingInteger(r.target.substr(at + 3));
      const long long ends = kSaturdayMidnightMs + (id % 7) * 86400000LL + (id % 24) * 3600000LL + (id % 60) * 61000LL;
      return testing::Ok("jsonp129({\"itemSalesProperties\":{\"itemId\":\"" + std::to_string(id) +
                             "\",\"itemEnds\":" + std::to_string(ends) + ",\"quantity\":9},\"success\":true})",
                         "application/javascript");
    });
  }

  int Cli(const std::string& args, const std::string& out) {
    // The listing-end times are local times: the zone is fixed here (UTC+8 as
    // a POSIX rule, which needs no zone database) so the items fall in the
    // week after kSaturdayMidnightMs on any machine.
    const std::string command = "TZ=CST-8 QUILLARK_HOSTS='" + hosts_ + "' '" + QUILLARK_CLI + "' " + args +
                                " >'" + out + "' 2>'" + err_ + "'";
    return RunShell(command);
  }

  const std::string err_ = AnalysisTempFile("search_err.txt");
  std::string hosts_;
  FakeMarketplace market_;
};

TEST_F(CliAnalysesOverSearch, GridAndBandsOfACollectedList) {
  const std::string list = AnalysisTempFile("search_list.csv");
  const std::string grid = AnalysisTempFile("search_grid.csv");
  const std::string bands = AnalysisTempFile("search_bands.txt");
  ASSERT_EQ(Cli("search '连衣裙' --pages 1 --sort sales --listing-end --csv '" + list + "'", "/dev/null"), 0)
      << ReadFile(err_);
  const SearchListCsv read = ReadSearchListCsv(list);
  ASSERT_EQ(read.error, "");
  std::vector<TextTable::Row> items;
  for (const auto& row : read.rows)
    if (!row[kColItemId].empty()) items.push_back(row);
  ASSERT_GE(items.size(), 5u);
  for (const auto& row : items) ASSERT_TRUE(row[kColListingEnd].starts_with("2016/1/")) << row[kColListingEnd];

  ASSERT_EQ(Cli("listing-end-grid --in '" + list + "' --now '2016-01-09 00:00:00' --sort sales --csv '" + grid + "'",
                "/dev/null"),
            0)
      << ReadFile(err_);
  const CsvParseResult cells = ParseCsv(ReadFile(grid));
  ASSERT_EQ(cells.error, "");
  ASSERT_EQ(cells.records.size(), 26u);  // the empty header line and 25 grid rows
  EXPECT_EQ(cells.records[1][1], G("星期六/01/09或01/16"));
  // Every collected item ends within the week, so every one is counted once,
  // with its sales.
  double count = 0, sales = 0, expectedSales = 0;
  for (std::size_t r = 2; r < cells.records.size(); ++r)
    for (std::size_t c = 1; c < cells.records[r].size(); ++c) {
      const std::string& cell = cells.records[r][c];
      if (cell.empty()) continue;
      count += LeadingNumber(cell);
      sales += LeadingNumber(cell.substr(cell.find('/') + 1));
    }
  for (const auto& row : items) expectedSales += LeadingNumber(row[kColSales]);
  EXPECT_EQ(count, static_cast<double>(items.size()));
  EXPECT_DOUBLE_EQ(sales, expectedSales);

  ASSERT_EQ(Cli("price-bands --in '" + list + "'", bands), 0) << ReadFile(err_);
  std::istringstream lines(ReadFile(bands));
  std::string line;
  int summaryCount = 0, bars = 0, axis = -1;
  while (std::getline(lines, line)) {
    const std::string head = "  图形";
    if (line.rfind(head, 0) == 0) {
      const std::size_t at = line.find("有");
      summaryCount += static_cast<int>(LeadingNumber(line.substr(at + std::string("有").size())));
    } else if (line.rfind("axis-maximum\t", 0) == 0) {
      axis = static_cast<int>(LeadingNumber(line.substr(13)));
    } else {
      ++bars;
    }
  }
  // Default range: every row of the list, empty page slots included, is in a band.
  EXPECT_EQ(summaryCount, static_cast<int>(read.rows.size()));
  EXPECT_EQ(bars, 5);
  std::string topSales;
  for (const auto& row : read.rows)
    if (LeadingNumber(row[kColSales]) > LeadingNumber(topSales)) topSales = row[kColSales];
  EXPECT_EQ(axis, ChartScaleMax(topSales));
  EXPECT_GE(axis, LeadingNumber(topSales));
}

}  // namespace
}  // namespace quillark
