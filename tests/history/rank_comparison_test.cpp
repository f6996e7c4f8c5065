// Two rank queries of one item or seller compared keyword by keyword and end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/history/rank_comparison.h"
#include "core/lists/rank_list.h"
#include "core/text/charset.h"

namespace quillark {
namespace {

// A rank row (UTF-8 in, GBK out) with the cells the comparison reads.
TextTable::Row RankRow(const std::string& keyword, const std::string& end, const std::string& overall,
                       const std::string& id = "11", const std::string& title = "") {
  TextTable::Row row(kRankColumnCount);
  row[kRankColKeyword] = Utf8ToGbk(keyword);
  row[kRankColEnd] = Utf8ToGbk(end);
  row[kRankColOverall] = Utf8ToGbk(overall);
  row[kRankColItemId] = id;
  row[kRankColTitle] = Utf8ToGbk(title);
  return row;
}

std::vector<std::vector<std::string>> Utf8(const std::vector<TextTable::Row>& rows) {
  std::vector<std::vector<std::string>> out;
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    for (const auto& cell : row) cells.push_back(GbkToUtf8(cell));
    out.push_back(std::move(cells));
  }
  return out;
}

TEST(RankComparison, OneRowPerKeywordAndEndWhoseRankChanged) {
  const std::vector<TextTable::Row> older = {
      RankRow("连衣裙", "电脑端", "97", "11", "旧标题"),
      RankRow("连衣裙", "手机端", "26"),
      RankRow("吊带裙", "电脑端", "前20页未找到"),
      RankRow("吊带裙", "手机端", "5"),
      RankRow("短裙", "电脑端", "40"),
      RankRow("短裙", "手机端", "第3页未能获取"),
      RankRow("长裙", "电脑端", "8"),
      RankRow("旧词", "电脑端", "3"),
  };
  const std::vector<TextTable::Row> newer = {
      RankRow("连衣裙", "电脑端", "12", "11", "新标题"),  // rose
      RankRow("连衣裙", "手机端", "30"),                  // fell
      RankRow("吊带裙", "电脑端", "150"),                 // came in
      RankRow("吊带裙", "手机端", "前20页未找到"),        // dropped out
      RankRow("短裙", "电脑端", "第2页未能获取"),         // unknown now: no row
      RankRow("短裙", "手机端", "7"),                     // unknown before: no row
      RankRow("长裙", "电脑端", "8"),                     // same: no row
      RankRow("新词", "电脑端", "1"),                     // not asked before: no row
  };
  const std::vector<std::vector<std::string>> want = {
      {"连衣裙", "电脑端", "上升", "97", "12", "11", "新标题"},
      {"连衣裙", "手机端", "下降", "26", "30", "11", ""},
      {"吊带裙", "电脑端", "新进入", "前20页未找到", "150", "11", ""},
      {"吊带裙", "手机端", "跌出", "5", "前20页未找到", "11", ""},
  };
  EXPECT_EQ(Utf8(CompareRankQueries(older, newer)), want);
}

TEST(RankComparison, ASellerIsComparedAtItsBestPlace) {
  // A seller has one row per item in rank order: the first is its best.
  const std::vector<TextTable::Row> older = {RankRow("连衣裙", "电脑端", "40", "21"),
                                             RankRow("连衣裙", "电脑端", "90", "22")};
  const std::vector<TextTable::Row> newer = {RankRow("连衣裙", "电脑端", "35", "23"),
                                             RankRow("连衣裙", "电脑端", "41", "21")};
  const auto rows = Utf8(CompareRankQueries(older, newer));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"连衣裙", "电脑端", "上升", "40", "35", "23", ""}));
}

}  // namespace
}  // namespace quillark
