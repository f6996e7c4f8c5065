/*
 * Tests the listing-end analysis. ComputeListingEndGrid builds a 25-by-8 grid, with weekday
 * columns and hour rows, whose filled cells read item count/summed sales for items ending within
 * the seven days from `now`. ComputeFiveMinuteDetail spreads one grid cell's items over
 * five-minute slot columns. The grid objects from NewListingEndGrid and NewFiveMinuteDetailGrid
 * are refilled by ListingEndAnalysis and FiveMinuteDetail. Also covered are the entry check,
 * concurrent runs over a growing list, copying an item link, and CSV export to a string, stream or
 * file. `now` is always passed in, so results do not depend on the clock.
 */
#include "core/analysis/listing_end.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "core/lists/search_list.h"
#include "core/text/charset.h"
#include "core/web/hosts.h"

namespace quillark {
namespace {

// A search list row with what the analysis reads: id, sales, listing end.
TextTable::Row Item(const std::string& id, const std::string& sales, const std::string& end) {
  // Other columns stay empty, which shows the analysis needs only these three.
  TextTable::Row row(kSearchColumnCount);
  row[kColItemId] = id;
  row[kColSales] = sales;
  row[kColListingEnd] = end;
  return row;
}

// Returns a marker instead of indexing past the last row, so a grid with too few rows fails the
// comparison rather than crashing. The column is not range-checked.
std::string Cell(const TextGrid::Cells& cells, int row, int column) {
  if (row >= static_cast<int>(cells.size())) return "<no row>";
  return cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

// Friday 2016/08/05; items below are placed relative to it.
const LocalDateTime kFriday0800{2016, 8, 5, 8, 0, 0};

TEST(ListingEndGrid, HeadersNameTheSevenDaysAndTheHours) {
  // With no rows every data cell is empty. Column 1 names both today and the same weekday a week
  // later, since both fold into it. Row r covers hour r-1.
  const auto cells = ComputeListingEndGrid({}, false, {2016, 8, 5, 14, 3, 0});
  ASSERT_EQ(cells.size(), 25u);
  ASSERT_EQ(cells[0].size(), 8u);
  EXPECT_EQ(Cell(cells, 0, 0), "");
  EXPECT_EQ(Cell(cells, 0, 1), G("星期五/08/05或08/12"));
  EXPECT_EQ(Cell(cells, 0, 2), G("星期六/08/06"));
  EXPECT_EQ(Cell(cells, 0, 7), G("星期四/08/11"));
  EXPECT_EQ(Cell(cells, 1, 0), G("00点-01点"));
  EXPECT_EQ(Cell(cells, 10, 0), G("09点-10点"));
  EXPECT_EQ(Cell(cells, 24, 0), G("23点-24点"));
  for (int r = 1; r < 25; ++r)
    for (int c = 1; c < 8; ++c) EXPECT_EQ(Cell(cells, r, c), "") << r << "," << c;
}

TEST(ListingEndGrid, DayHeadersCrossTheMonthEnd) {
  // Headers roll over the year: three columns after Thursday the 29th comes Sunday the 1st.
  const auto cells = ComputeListingEndGrid({}, false, {2016, 12, 29, 0, 0, 0});
  EXPECT_EQ(Cell(cells, 0, 1), G("星期四/12/29或01/05"));
  EXPECT_EQ(Cell(cells, 0, 4), G("星期日/01/01"));
}

TEST(ListingEndGrid, PlacesItemsByDayAndHour) {
  const std::vector<TextTable::Row> rows = {
      Item("1", "4", "2016/8/5 9:30:00"),     // today 09:30
      Item("2", "6", "2016/8/12 9:05:00"),    // seven days out: folds into column 1
      Item("3", "1", "2016/8/6 23:59:00"),    // tomorrow 23:59
      Item("4", "1", "2016/8/13 9:00:00"),    // eight days out: not counted
      Item("5", "1", "2016/8/4 9:00:00"),     // yesterday: not counted
      Item("6", "1", G("已结束")),             // no date: far past
      Item("7", "1", ""),
      Item("8", "2", "2016-08-05 00:10:00"),  // today, an hour already over: still column 1
      Item("9", "3", "2016/8/11 00:00:00"),   // six days out: last column
  };
  // Items 1 (sales 4) and 2 (sales 6) share hour 9 of column 1, giving 2/10 in row 10. Item 8
  // alone fills hour 0 of column 1, even though that hour is before `now`. Items 4 to 7 land
  // nowhere, so exactly four cells are filled.
  const auto cells = ComputeListingEndGrid(rows, false, kFriday0800);
  EXPECT_EQ(Cell(cells, 10, 1), "2/10");
  EXPECT_EQ(Cell(cells, 24, 2), "1/1");
  EXPECT_EQ(Cell(cells, 1, 1), "1/2");
  EXPECT_EQ(Cell(cells, 1, 7), "1/3");
  int filled = 0;
  for (int r = 1; r < 25; ++r)
    for (int c = 1; c < 8; ++c) filled += Cell(cells, r, c).empty() ? 0 : 1;
  EXPECT_EQ(filled, 4);
}

TEST(ListingEndGrid, CellSumsSalesAsNumbers) {
  const std::vector<TextTable::Row> rows = {
      Item("1", "10", "2016/8/6 10:00:00"),
      Item("2", "0", "2016/8/6 10:20:00"),
      Item("3", "2.5", "2016/8/6 10:59:59"),
      Item("4", "", "2016/8/7 10:00:00"),       // no number: adds 0, still counts
      Item("5", G("1.2万"), "2016/8/7 10:00:00"),
  };
  // Hour 10 of the next day sums 10 + 0 + 2.5 = 12.5 over three items. The day after pairs an
  // empty sales cell, which adds 0, with the 万 value, which adds just its number, 1.2.
  const auto cells = ComputeListingEndGrid(rows, false, kFriday0800);
  EXPECT_EQ(Cell(cells, 11, 2), "3/12.5");
  EXPECT_EQ(Cell(cells, 11, 3), "2/1.2");
}

TEST(ListingEndGrid, FirstThreeRowsSkippedOnlyForPcSearchesByPopularityOrDefault) {
  const struct {
    SearchSource source;
    SearchSort sort;
    const char* expected;
  } cases[] = {
      {SearchSource::PcAll, SearchSort::Popularity, "1/4"},
      {SearchSource::PcAll, SearchSort::Default, "1/4"},
      {SearchSource::PcTmallCard, SearchSort::Popularity, "1/4"},
      {SearchSource::PcAll, SearchSort::Sales, "4/10"},
      {SearchSource::PcTmallCard, SearchSort::Sales, "4/10"},
      {SearchSource::AppTaobao, SearchSort::Default, "4/10"},
      {SearchSource::AppTmall, SearchSort::Popularity, "4/10"},
  };
  // Four items with sales 1 to 4 all end at today's noon, which is row 13, column 1. Skipping the
  // first three rows leaves only item 4 (1/4); otherwise all four count (4/10).
  TextTable list(kSearchColumnCount);
  for (int i = 1; i <= 4; ++i) list.AppendRow(Item(std::to_string(i), std::to_string(i), "2016/8/5 12:00:00"));
  for (const auto& c : cases) {
    SearchOptions options;
    options.SetRequest({"kw", 3, c.source, c.sort});
    // A fresh grid for each case, so no earlier case's cells carry over.
    auto grid = NewListingEndGrid();
    ListingEndAnalysis(list, options, *grid, kFriday0800);
    EXPECT_EQ(grid->Cell(13, 1), c.expected) << static_cast<int>(c.source) << "/" << static_cast<int>(c.sort);
  }
}

TEST(ListingEndGrid, EachRunRebuildsTheWholeGridAndWidensColumnOne) {
  TextTable list(kSearchColumnCount);
  list.AppendRow(Item("1", "5", "2016/8/5 12:00:00"));
  SearchOptions options;
  options.SetRequest({"kw", 3, SearchSource::PcAll, SearchSort::Sales});
  auto grid = NewListingEndGrid();
  // A new grid starts with column 1 at width 100 and row height 19. A run widens only column 1, to
  // 150.
  EXPECT_EQ(grid->ColumnWidth(1), 100);
  EXPECT_EQ(grid->RowHeight(), 19);
  ListingEndAnalysis(list, options, *grid, kFriday0800);
  ListingEndAnalysis(list, options, *grid, kFriday0800);
  EXPECT_EQ(grid->Cell(13, 1), "1/5");  // not 2/10: the second run starts empty
  EXPECT_EQ(grid->ColumnWidth(1), 150);
  EXPECT_EQ(grid->ColumnWidth(2), 100);

  // A day later the headers move and today's noon item is in the past.
  ListingEndAnalysis(list, options, *grid, {2016, 8, 6, 0, 0, 0});
  EXPECT_EQ(grid->Cell(0, 1), G("星期六/08/06或08/13"));
  EXPECT_EQ(grid->Cell(13, 1), "");
}

TEST(ListingEndGrid, EntryCheckWantsAListingEndInTheSecondRow) {
  TextTable list(kSearchColumnCount);
  RecordingSurface surface;
  // Each failed check posts one message to the surface and a passing one posts none. The second
  // failure shows that only the second row's listing end is examined, since the first row has one.
  EXPECT_FALSE(ListingEndAnalysisReady(list, surface));
  list.AppendRow(Item("1", "1", "2016/8/5 12:00:00"));
  list.AppendRow(Item("2", "1", ""));
  EXPECT_FALSE(ListingEndAnalysisReady(list, surface));
  ASSERT_EQ(surface.Messages().size(), 2u);
  EXPECT_EQ(surface.Messages()[0], G("采集下架时间忘记采集了吧！"));
  list.SetCell(1, kColListingEnd, "2016/8/5 12:00:00");
  EXPECT_TRUE(ListingEndAnalysisReady(list, surface));
  EXPECT_EQ(surface.Messages().size(), 2u);
}

TEST(ListingEndGrid, OverlappingRunsWhileTheListGrowsEachPublishAWholeGrid) {
  TextTable list(kSearchColumnCount);
  SearchOptions options;
  options.SetRequest({"kw", 3, SearchSource::PcAll, SearchSort::Sales});
  auto grid = NewListingEndGrid();
  // A run over an empty list publishes an empty cell, so the first row is in
  // before the runs start; from then on every run sees a whole prefix.
  list.AppendRow(Item("0", "1", "2016/8/6 10:00:00"));
  // The writer appends while two runs read repeatedly, so each run may see any prefix of the list.
  // Every item falls in the same cell with sales 1, so a run that read n rows writes n/n.
  std::thread writer([&] {
    for (int i = 1; i < 300; ++i) list.AppendRow(Item(std::to_string(i), "1", "2016/8/6 10:00:00"));
  });
  auto runs = [&] {
    for (int i = 0; i < 20; ++i) ListingEndAnalysis(list, options, *grid, kFriday0800);
  };
  std::thread runA(runs);
  std::thread runB(runs);
  writer.join();
  runA.join();
  runB.join();
  // Whatever a run saw, its cell is a whole count of the rows it read.
  const std::string cell = grid->Cell(11, 2);
  ASSERT_NE(cell.find('/'), std::string::npos);
  EXPECT_EQ(cell.substr(0, cell.find('/')), cell.substr(cell.find('/') + 1));
  // With the writer finished, a last run sees all 300 rows.
  ListingEndAnalysis(list, options, *grid, kFriday0800);
  EXPECT_EQ(grid->Cell(11, 2), "300/300");
}

// Ids of the detail's item cells, row by row.
std::vector<std::string> DetailIds(const TextGrid::Cells& cells) {
  // Item cells end in /id, so the text after the last slash is the id. Ids are collected row by
  // row, then slot by slot within a row.
  std::vector<std::string> ids;
  for (std::size_t r = 1; r < cells.size(); ++r)
    for (std::size_t s = 1; s < cells[r].size(); ++s)
      if (!cells[r][s].empty()) ids.push_back(cells[r][s].substr(cells[r][s].rfind('/') + 1));
  return ids;
}

// The second and third arguments are a listing-end grid row (hour plus one) and column. Hour 0 of
// column 1 is row 1; hour 14 is row 15.
TEST(FiveMinuteDetail, ColumnOneShowsNextWeekOnceTheHourIsOver) {
  const std::vector<TextTable::Row> rows = {
      Item("ended-today", "1", "2016/8/5 00:10:00"),
      Item("next-week", "1", "2016/8/12 00:20:00"),
      Item("tomorrow", "1", "2016/8/6 00:30:00"),
      Item("next-week-1am", "1", "2016/8/12 01:00:00"),
      Item("today-14", "1", "2016/8/5 14:05:00"),
      Item("next-week-14", "1", "2016/8/12 14:10:00"),
  };
  // At 14:00 hour 0 is over: the target is next week, and today's 00:xx
  // items join through the seven-day rule.
  EXPECT_EQ(DetailIds(ComputeFiveMinuteDetail(rows, 1, 1, {2016, 8, 5, 14, 0, 0})),
            (std::vector<std::string>{"ended-today", "next-week"}));
  // At 09:00 hour 14 is still ahead: only today's items.
  EXPECT_EQ(DetailIds(ComputeFiveMinuteDetail(rows, 15, 1, {2016, 8, 5, 9, 0, 0})),
            (std::vector<std::string>{"today-14"}));
  // During hour 14 itself it is not over yet: still today.
  EXPECT_EQ(DetailIds(ComputeFiveMinuteDetail(rows, 15, 1, {2016, 8, 5, 14, 59, 59})),
            (std::vector<std::string>{"today-14"}));
  // From 15:00 on it is next week's hour 14, and today's items join it.
  EXPECT_EQ(DetailIds(ComputeFiveMinuteDetail(rows, 15, 1, {2016, 8, 5, 15, 0, 0})),
            (std::vector<std::string>{"today-14", "next-week-14"}));
}

TEST(FiveMinuteDetail, LaterColumnsAlsoTakeItemsAWeekBefore) {
  const std::vector<TextTable::Row> rows = {
      Item("in-two-days", "1", "2016/8/7 10:00:00"),
      Item("five-days-ago", "1", "2016/7/31 10:30:00"),
      Item("other-hour", "1", "2016/8/7 11:00:00"),
  };
  // Column 3 is two days out, and row 11 is hour 10. The item from five days before now is seven
  // days before that column's day, so it joins too; the 11:00 item does not.
  EXPECT_EQ(DetailIds(ComputeFiveMinuteDetail(rows, 11, 3, kFriday0800)),
            (std::vector<std::string>{"in-two-days", "five-days-ago"}));
}

TEST(FiveMinuteDetail, SlotRowAndCellText) {
  const std::vector<TextTable::Row> rows = {
      Item("123", "7", "2016/8/5 12:05:30"),
      Item("124", G("1.2万"), "2016/8/5 12:09:59"),
      Item("125", "3", "2016/8/5 12:55:00"),
      Item("126", "4", "2016/8/5 12:00:00"),
  };
  // An item goes to column minute/5 + 1: minute 05 goes to column 2, 55 to column 12, 00 to column
  // 1. A second item in the same slot takes the next row. A cell reads sales/mm:ss, then five
  // slashes, then the id.
  const auto cells = ComputeFiveMinuteDetail(rows, 13, 1, kFriday0800);
  // One header row plus 19 item rows.
  ASSERT_EQ(cells.size(), 20u);
  ASSERT_EQ(cells[0].size(), 13u);
  EXPECT_EQ(Cell(cells, 1, 2), "7/05:30/////123");
  EXPECT_EQ(Cell(cells, 2, 2), G("1.2万") + "/09:59/////124");
  EXPECT_EQ(Cell(cells, 1, 12), "3/55:00/////125");
  EXPECT_EQ(Cell(cells, 1, 1), "4/00:00/////126");
  EXPECT_EQ(Cell(cells, 0, 1), G("00-05分"));
  EXPECT_EQ(Cell(cells, 0, 2), G("05-10分"));
  EXPECT_EQ(Cell(cells, 0, 12), G("55-60分"));
  EXPECT_EQ(Cell(cells, 1, 0), G("第1家"));
  EXPECT_EQ(Cell(cells, 19, 0), G("第19家"));
}

TEST(FiveMinuteDetail, AFullSlotGrowsTheGridInsteadOfDroppingItems) {
  std::vector<TextTable::Row> rows;
  for (int i = 1; i <= 21; ++i) rows.push_back(Item(std::to_string(i), "1", "2016/8/6 10:01:00"));
  // 21 items in one slot need item rows 1 to 21, so the grid grows from 20 to 22 rows and the new
  // row gets its own label.
  const auto cells = ComputeFiveMinuteDetail(rows, 11, 2, kFriday0800);
  ASSERT_EQ(cells.size(), 22u);
  EXPECT_EQ(Cell(cells, 21, 0), G("第21家"));
  EXPECT_EQ(Cell(cells, 20, 1), "1/01:00/////20");
  EXPECT_EQ(Cell(cells, 21, 1), "1/01:00/////21");
  EXPECT_EQ(DetailIds(cells).size(), 21u);
}

TEST(FiveMinuteDetail, HeaderClicksDoNothingAndEachClickRefills) {
  TextTable list(kSearchColumnCount);
  for (int i = 1; i <= 25; ++i) list.AppendRow(Item(std::to_string(i), "1", "2016/8/6 10:01:00"));
  auto detail = NewFiveMinuteDetailGrid();
  EXPECT_EQ(detail->RowCount(), 20);
  EXPECT_EQ(detail->Cell(0, 3), G("10-15分"));
  EXPECT_EQ(detail->Cell(7, 0), G("第7家"));
  EXPECT_EQ(detail->ColumnWidth(5), 80);

  // Row 0 and column 0 are headers, so clicks there return false. A click on a data cell refills
  // the grid, which grows to 26 rows for 25 items in one slot.
  EXPECT_FALSE(FiveMinuteDetail(list, 0, 3, *detail, kFriday0800));
  EXPECT_FALSE(FiveMinuteDetail(list, 5, 0, *detail, kFriday0800));
  EXPECT_TRUE(FiveMinuteDetail(list, 11, 2, *detail, kFriday0800));
  EXPECT_EQ(detail->RowCount(), 26);
  EXPECT_EQ(detail->Cell(25, 1), "1/01:00/////25");
  // Another hour with nothing in it empties the item cells and the grown rows.
  EXPECT_TRUE(FiveMinuteDetail(list, 12, 2, *detail, kFriday0800));
  EXPECT_EQ(detail->RowCount(), 20);
  EXPECT_EQ(detail->Cell(1, 1), "");
  EXPECT_EQ(detail->Cell(0, 1), G("00-05分"));
}

TEST(FiveMinuteDetail, CopyLinkTakesTheIdAfterTheLastSlash) {
  OverrideHost(HostRole::TaobaoItemHost, "item.example");
  auto detail = NewFiveMinuteDetailGrid();
  // Only the text after the last slash is taken as the id.
  detail->SetCell(1, 2, "7/05:30/////5234567890");
  RecordingSurface surface;
  CopyDetailItemLink(*detail, 1, 2, surface);
  // The host override is undone before any assertion, so an early ASSERT return cannot leave it
  // set for later tests.
  ResetHostOverrides();
  ASSERT_EQ(surface.Events().size(), 1u);
  EXPECT_EQ(surface.Events()[0].kind, "clipboard");
  EXPECT_EQ(surface.Events()[0].text, "http://item.example/item.htm?&id=5234567890");
}

TEST(ExportGridCsv, UntouchedGridIsAnEmptyLineAndTwentyFiveEmptyRows) {
  auto grid = NewListingEndGrid();
  std::ostringstream out;
  ExportGridCsv("", *grid, out);
  // An empty title line, then 25 rows of eight empty cells (seven commas each), every line ending
  // in CRLF.
  std::string expected = "\r\n";
  for (int i = 0; i < 25; ++i) expected += ",,,,,,,\r\n";
  EXPECT_EQ(out.str(), expected);
}

TEST(ExportGridCsv, FilledGridKeepsCellsAndQuotesOnlyWhatWouldBreakALine) {
  // The one item, at 00:30 with sales 2.5, gives 1/2.5 in hour 0 of column 1. The first argument
  // to ExportGridCsv becomes the first line.
  const auto cells = ComputeListingEndGrid({Item("1", "2.5", "2016/8/5 0:30:00")}, false, kFriday0800);
  const std::string csv = ExportGridCsv("", cells);
  const std::string firstLines = "\r\n," + G("星期五/08/05或08/12") + "," + G("星期六/08/06") + "," +
                                 G("星期日/08/07") + "," + G("星期一/08/08") + "," + G("星期二/08/09") + "," +
                                 G("星期三/08/10") + "," + G("星期四/08/11") + "\r\n" + G("00点-01点") +
                                 ",1/2.5,,,,,,\r\n";
  EXPECT_EQ(csv.substr(0, firstLines.size()), firstLines);

  // Cells holding a comma, a quote or a line break are quoted, with inner quotes doubled; plain
  // cells stay bare.
  TextGrid::Cells hostile = {{"a,b", "say \"hi\"", "two\r\nlines", "plain"}};
  EXPECT_EQ(ExportGridCsv("h", hostile), "h\r\n\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\",plain\r\n");
}

TEST(ExportGridCsv, FileExportReplacesALongerFile) {
  // Named per process: another build's suite may run this test at the same time.
  const std::string path = ::testing::TempDir() + "grid_export_" + std::to_string(::getpid()) + ".csv";
  {
    // A longer file is written first, so the test shows the export truncates it instead of
    // overwriting in place.
    std::ofstream old(path, std::ios::binary);
    old << std::string(5000, 'x');
  }
  auto grid = NewListingEndGrid();
  ASSERT_TRUE(ExportGridCsvToFile("", *grid, path));
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 2 bytes for the empty title line, plus 25 lines of seven commas and CRLF at 9 bytes each.
  EXPECT_EQ(bytes.size(), 2u + 25u * 9u);
  EXPECT_EQ(bytes.find('x'), std::string::npos);
  std::remove(path.c_str());
  // A path under a missing folder makes the export return false.
  EXPECT_FALSE(ExportGridCsvToFile("", *grid, ::testing::TempDir() + "no/such/dir/x.csv"));
}

TEST(ListingEndTexts, LabelAndDetailTitle) {
  // Only the second line of the explanation and the opening sentence of the detail title are
  // pinned.
  const auto label = ListingEndExplanation();
  ASSERT_EQ(label.size(), 2u);
  EXPECT_EQ(label[1], G("一句话：找到竞争程度低（数字小）的热卖时间段下架。"));
  EXPECT_EQ(FiveMinuteDetailTitle().substr(0, G("表格内数据为 销售量/下架时间。").size()),
            G("表格内数据为 销售量/下架时间。"));
}

}  // namespace
}  // namespace quillark
