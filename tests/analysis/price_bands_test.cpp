/*
 * Checks how search rows are grouped into price bands and how each band becomes a bar and a
 * summary line. ComputePriceBands takes the rows and a PriceBandChoices (band count, optionally a
 * typed low and high) and returns bands with row count and sales sum, bars whose value is the mean
 * sales, an axis maximum from ChartScaleMax, and a summary of one line per band. PriceBandAnalysis
 * reads the current choices from PriceBandOptions, publishes into a chart and a summary, and
 * reports messages to a surface; PriceBandAnalysisReady is its entry check.
 */
#include "core/analysis/price_bands.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/lists/search_list.h"
#include "core/text/charset.h"

namespace quillark {
namespace {

// Sets only the sale price and sales cells; every other column stays empty.
TextTable::Row Priced(const std::string& price, const std::string& sales) {
  TextTable::Row row(kSearchColumnCount);
  row[kColSalePrice] = price;
  row[kColSales] = sales;
  return row;
}

// Choices without a custom range, so the range comes from the rows' prices.
PriceBandChoices Bands(int n) {
  PriceBandChoices c;
  c.bandCount = n;
  return c;
}

// Bounds are kept as typed texts, which matters because the last band label reuses the high text
// exactly.
PriceBandChoices Custom(const std::string& low, const std::string& high, int n = 5) {
  PriceBandChoices c;
  c.customRange = true;
  c.low = low;
  c.high = high;
  c.bandCount = n;
  return c;
}

// Sum is text and stays empty for a band with no rows; value is the bar's mean sales per row.
struct Expected {
  const char* label;
  int count;
  const char* sum;
  double value;
};

// Bands and bars must line up one to one, so both lengths are asserted before indexing.
void ExpectBands(const PriceBandResult& r, const std::vector<Expected>& expected) {
  ASSERT_EQ(r.bands.size(), expected.size());
  ASSERT_EQ(r.chart.bars.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("band " + std::to_string(i + 1));
    EXPECT_EQ(r.chart.bars[i].label, expected[i].label);
    EXPECT_EQ(r.bands[i].count, expected[i].count);
    EXPECT_EQ(r.bands[i].sum, expected[i].sum);
    EXPECT_DOUBLE_EQ(r.chart.bars[i].value, expected[i].value);
  }
}

// Prices 10 to 60 give a step of 10; the axis maximum 4000 comes from the top sales 3721, and
// summaryHeight is 16 per band, 80 for five.
TEST(PriceBands, FiveRowsGiveFiveBandsWithTheTopPriceInTheLast) {
  const auto r = ComputePriceBands(
      {Priced("10", "4"), Priced("20", "6"), Priced("30", "1"), Priced("40", "3"), Priced("60", "3721")}, Bands(5));
  ExpectBands(r, {{"10-20", 1, "4", 4}, {"20-30", 1, "6", 6}, {"30-40", 1, "1", 1}, {"40-50", 1, "3", 3},
                  {"50-60", 1, "3721", 3721}});
  EXPECT_EQ(r.chart.axisMaximum, 4000);
  EXPECT_EQ(r.chart.categoriesCaption, G("价格区间"));
  EXPECT_EQ(r.chart.valuesCaption, G("销售量均值"));
  EXPECT_EQ(r.summaryHeight, 80);
  EXPECT_EQ(r.summary, G("  图形1：有1家共销售4件；\r\n  图形2：有1家共销售6件；\r\n  图形3：有1家共销售1件；\r\n"
                         "  图形4：有1家共销售3件；\r\n  图形5：有1家共销售3721件；\r\n"));
  EXPECT_TRUE(r.message.empty());
}

TEST(PriceBands, BoundaryPricesBelongToTheBandAbove) {
  // Low 0 (first row), High 100, Step 20.
  const auto r = ComputePriceBands({Priced("0", "1"), Priced("20", "2"), Priced("19.99999999", "4"),
                                    Priced("39.9", "8"), Priced("80", "16"), Priced("100", "32")},
                                   Bands(5));
  // Lower bounds are inclusive and the last band keeps its upper bound: 20, 19.99999999 and 39.9
  // land in 20-40 with 2 + 4 + 8 = 14 sales, mean 14 / 3, while 80 and 100 share the last band
  // with mean 24.
  ExpectBands(r, {{"0-20", 1, "1", 1}, {"20-40", 3, "14", 14.0 / 3}, {"40-60", 0, "", 0}, {"60-80", 0, "", 0},
                  {"80-100", 2, "48", 24}});
}

TEST(PriceBands, PricesAboveTenThousandStartAtTenThousand) {
  // The range starts at 10000 here, so five bands over 10000 to 15000 are 1000 wide.
  const auto r = ComputePriceBands({Priced("12000", "3"), Priced("15000", "5")}, Bands(5));
  ExpectBands(r, {{"10000-11000", 0, "", 0}, {"11000-12000", 0, "", 0}, {"12000-13000", 1, "3", 3},
                  {"13000-14000", 0, "", 0}, {"14000-15000", 1, "5", 5}});
}

TEST(PriceBands, EmptyRowsStartTheRangeAtZeroAndCountInTheFirstBand) {
  // The empty row reads as price 0 and sales 0, pulling the range down to 0 and counting in the
  // first band with a sum of "0".
  const auto r = ComputePriceBands({Priced("10", "5"), TextTable::Row(kSearchColumnCount), Priced("50", "7")}, Bands(5));
  ExpectBands(r, {{"0-10", 1, "0", 0}, {"10-20", 1, "5", 5}, {"20-30", 0, "", 0}, {"30-40", 0, "", 0},
                  {"40-50", 1, "7", 7}});
}

TEST(PriceBands, EmptyBandShowsNothingBetweenItsWordsAndAZeroBar) {
  const auto r = ComputePriceBands({Priced("10", "1"), Priced("60", "1")}, Bands(5));
  ASSERT_EQ(r.bands.size(), 5u);
  EXPECT_EQ(r.bands[2].count, 0);
  EXPECT_EQ(r.chart.bars[2].value, 0);  // not 0 / 0
  EXPECT_NE(r.summary.find(G("  图形3：有0家共销售件；\r\n")), std::string::npos);
}

// The step is the whole part of (53 − 50) / 5, so 0: the first four bands are 50-50 and hold
// nothing, and the last takes 50, 51.5 and 53 for 1 + 2 + 4 = 7. 49.9 and 53.1 fall outside.
TEST(PriceBands, CustomRangeWithStepZero) {
  const auto r = ComputePriceBands({Priced("49.9", "100"), Priced("50", "1"), Priced("51.5", "2"), Priced("53", "4"),
                                    Priced("53.1", "100")},
                                   Custom("50", "53"));
  ExpectBands(r, {{"50-50", 0, "", 0}, {"50-50", 0, "", 0}, {"50-50", 0, "", 0}, {"50-50", 0, "", 0},
                  {"50-53", 3, "7", 7.0 / 3}});
  EXPECT_EQ(r.chart.axisMaximum, 150);  // TopSales comes from every row, not only the range
}

TEST(PriceBands, CustomBoundsKeepTheirTextsAndTenBands) {
  // The step is the whole part of 99.5 / 10, so 9; ten bands give a summary height of 160.
  const auto r = ComputePriceBands({Priced("5", "1"), Priced("99.5", "2")}, Custom("0", "99.50", 10));
  ASSERT_EQ(r.bands.size(), 10u);
  EXPECT_EQ(r.summaryHeight, 160);
  EXPECT_EQ(r.chart.bars[0].label, "0-9");
  EXPECT_EQ(r.chart.bars[9].label, "81-99.50");  // the last upper is the typed text itself
  EXPECT_EQ(r.bands[0].count, 1);
  EXPECT_EQ(r.bands[9].count, 1);
}

TEST(PriceBands, CustomRangeWithAnEmptyBoundStopsWithItsMessage) {
  for (const auto& choices : {Custom("", "53"), Custom("50", "")}) {
    // The chart frame and axis (15 from the top sales 12) are set even though the bands are not
    // computed.
    const auto r = ComputePriceBands({Priced("50", "12")}, choices);
    EXPECT_EQ(r.message, G("自定义区间不能为空！"));
    EXPECT_TRUE(r.bands.empty());
    EXPECT_TRUE(r.summary.empty());
    EXPECT_EQ(r.chart.bars.size(), 5u);  // the frame is set before the check
    EXPECT_EQ(r.chart.axisMaximum, 15);
    EXPECT_EQ(r.chart.valuesCaption, G("销售量均值"));
  }
}

TEST(PriceBands, EmptyListStillGivesASoundChart) {
  // With no rows the axis falls back to its least maximum, 10, and every bar is 0.
  const auto r = ComputePriceBands({}, Bands(5));
  ASSERT_EQ(r.chart.bars.size(), 5u);
  EXPECT_EQ(r.chart.axisMaximum, 10);
  for (const Bar& bar : r.chart.bars) EXPECT_EQ(bar.value, 0);
}

TEST(PriceBands, ReversedRangesAndHugeNumbersStayBounded) {
  // A custom range typed the wrong way round leaves every band empty.
  auto r = ComputePriceBands({Priced("60", "1"), Priced("80", "2")}, Custom("100", "50"));
  ASSERT_EQ(r.bands.size(), 5u);
  EXPECT_EQ(r.chart.bars[0].label, "100-90");
  for (const PriceBand& band : r.bands) EXPECT_EQ(band.count, 0);
  // Numbers beyond double range neither crash nor hang.
  r = ComputePriceBands({Priced("1e400", "1e400"), Priced("-1e400", "5")}, Bands(10));
  ASSERT_EQ(r.chart.bars.size(), 10u);
  EXPECT_EQ(r.chart.axisMaximum, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(r.summary.empty(), false);
}

// The whole part's first two digits decide: 3721 has a 7 after the 3 and rises to 4000, 3421 rises
// to 3500, and 10 or 5000 already on a step still rise to the next, 15 and 5500. Leading blanks
// are skipped, as in "  42" to 45.
TEST(ChartScaleMax, NextHalfOrWholeStepOfTheLeadingDigit) {
  const struct {
    const char* text;
    std::int64_t expected;
  } cases[] = {
      {"3721", 4000}, {"3421", 3500}, {"95", 100}, {"12", 15}, {"35", 40}, {"10", 15}, {"99999", 100000},
      {"5000", 5500},
      // Fewer than two digits: the least maximum.
      {"", 10}, {"0", 10}, {"7", 10}, {"9.9", 10}, {"abc", 10}, {"-50", 10},
      // Only the whole part counts.
      {"12.5", 15}, {"19.7", 20}, {"1.2万", 10}, {"  42", 45},
  };
  for (const auto& c : cases) EXPECT_EQ(ChartScaleMax(G(c.text)), c.expected) << c.text;
  EXPECT_EQ(ChartScaleMax("1e30"), std::numeric_limits<std::int64_t>::max());
}

// A byte above 0x80 joins the byte after it into one character; a lone lead byte at the end stays
// alone.
TEST(ChartScaleMax, SplitCharactersKeepsDoubleByteCharactersWhole) {
  EXPECT_EQ(SplitCharacters(G("a中1")), (std::vector<std::string>{"a", G("中"), "1"}));
  EXPECT_EQ(SplitCharacters(""), std::vector<std::string>{});
  EXPECT_EQ(SplitCharacters("\x80" "a"), (std::vector<std::string>{"\x80", "a"}));  // 0x80 is one byte
  EXPECT_EQ(SplitCharacters("a\xD6"), (std::vector<std::string>{"a", "\xD6"}));     // cut-off lead byte
}

TEST(PriceBandAnalysis, PublishesChartAndSummaryFromTheCurrentChoices) {
  TextTable list(kSearchColumnCount);
  list.AppendRow(Priced("10", "4"));
  list.AppendRow(Priced("20", "6"));
  PriceBandOptions options;
  options.SetBandCount(10);
  BarChart chart;
  PriceBandSummary summary;
  RecordingSurface surface;
  // Ten bands come from the options, giving ten bars and a summary 160 high; no message is raised.
  PriceBandAnalysis(list, options, chart, summary, surface);
  EXPECT_EQ(chart.Snapshot().bars.size(), 10u);
  EXPECT_EQ(summary.Height(), 160);
  EXPECT_EQ(summary.Text().substr(0, G("  图形1：有1家共销售4件；").size()), G("  图形1：有1家共销售4件；"));
  EXPECT_TRUE(surface.Messages().empty());

  // Typing a lower bound selects the custom range; the empty upper bound stops it.
  options.SetLowText("15");
  EXPECT_TRUE(options.Choices().customRange);
  options.SetCustomRange(false);
  options.SetHighText("30");
  EXPECT_FALSE(options.Choices().customRange);
  options.SetHighText("");
  options.SetLowText("15");
  // The message goes to the surface and the summary is cleared; the axis still follows top sales
  // 6, so its least maximum, 10.
  PriceBandAnalysis(list, options, chart, summary, surface);
  EXPECT_EQ(surface.Messages(), std::vector<std::string>{G("自定义区间不能为空！")});
  EXPECT_EQ(summary.Text(), "");
  EXPECT_EQ(chart.Snapshot().axisMaximum, 10);
}

TEST(PriceBandAnalysis, EntryCheckWantsPriceAndSalesInTheSecondRow) {
  TextTable list(kSearchColumnCount);
  RecordingSurface surface;
  list.AppendRow(Priced("10", "1"));
  list.AppendRow(Priced("10", ""));
  // Only the second row is checked; its empty sales cell fails the check and raises one message.
  EXPECT_FALSE(PriceBandAnalysisReady(list, surface));
  list.SetCell(1, kColSales, "3");
  EXPECT_TRUE(PriceBandAnalysisReady(list, surface));
  EXPECT_EQ(surface.Messages(), std::vector<std::string>{G("采集的数据部不完整！")});
}

}  // namespace
}  // namespace quillark
