// Runs the built quillark-cli as a process over search lists exported as CSV.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/lists/list_operations.h"
#include "core/lists/search_list.h"
#include "core/model/text_table.h"
#include "core/text/charset.h"
#include "tests/cli/cli_process.h"
#include "tests/cli/temp_files.h"

namespace quillark {
namespace {

using testing::ReadFile;

// Every file goes under the analysis temp folder, and a name reused by two tests names the same
// file.
std::string Temp(const std::string& name) { return testing::AnalysisTempFile(name); }

// status stays -1 when popen fails.
struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Single-quotes an argument for the shell. Each quote inside becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string Quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the CLI through the shell. Standard output is read from the popen pipe. Standard error goes
// to stderr.txt, which is read back after pclose and overwritten on each run.
CliRun Cli(const std::vector<std::string>& args) {
  const std::string errPath = Temp("stderr.txt");
  std::string command = Quoted(QUILLARK_CLI);
  for (const auto& a : args) command += " " + Quoted(a);
  command += " 2>" + Quoted(errPath);
  CliRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  const int raw = pclose(pipe);
  // pclose returns a raw wait status, and ExitStatus turns it into the plain exit code.
  run.status = testing::ExitStatus(raw);
  run.err = ReadFile(errPath);
  return run;
}

// A row of the full search-list width with only the id, sale price, sales, listing end and title
// filled in. Every other column stays empty.
TextTable::Row Item(const std::string& id, const std::string& price, const std::string& sales,
                    const std::string& end, const std::string& title = "") {
  TextTable::Row row(kSearchColumnCount);
  row[kColItemId] = id;
  row[kColSalePrice] = price;
  row[kColSales] = sales;
  row[kColListingEnd] = end;
  row[kColTitle] = title;
  return row;
}

// A search list as the window's 导出 writes it: one title holds a comma and
// quotes, one row is an unfilled page slot.
std::string WriteListCsv() {
  TextTable list(kSearchColumnCount);
  list.AppendRow(Item("1", "10", "4", "2016/8/5 9:30:00", G("连衣裙,夏 \"新款\"")));
  list.AppendRow(Item("2", "20", "6", "2016/8/12 9:05:00"));
  list.AppendRow(Item("3", "30", "1", "2016/8/6 23:59:00"));
  list.AppendRow(Item("4", "40", "3", "2016/8/13 9:00:00"));
  // Item 5's 3721 sales are far above the rest and set the price-bands axis maximum of 4000 below.
  list.AppendRow(Item("5", "60", "3721", "2016/8/5 9:59:00"));
  const std::string path = Temp("list.csv");
  // Binary mode keeps the export's CR LF line ends exactly as written.
  std::ofstream(path, std::ios::binary) << ExportListCsvText(SearchListCsvHeader(), list);
  return path;
}

// Line `n` (0-based) of a CR LF text.
std::string Line(const std::string& text, int n) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) {
    start = text.find("\r\n", start);
    if (start == std::string::npos) return "<none>";
    start += 2;
  }
  return text.substr(start, text.find("\r\n", start) - start);
}

TEST(CliListingEndGrid, WritesTheGridExportForAFixedNow) {
  const std::string in = WriteListCsv();
  const std::string out = Temp("grid.csv");
  // Removing the output first keeps a file left by an earlier run from passing the checks.
  std::remove(out.c_str());
  // 销量 order: the first three rows count too.
  CliRun run = Cli({"listing-end-grid", "--in", in, "--now", "2016-08-05 08:00:00", "--sort", "sales", "--csv", out});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string grid = ReadFile(out);
  EXPECT_EQ(Line(grid, 0), "");
  EXPECT_EQ(Line(grid, 1), "," + G("星期五/08/05或08/12") + "," + G("星期六/08/06") + "," + G("星期日/08/07") + "," +
                               G("星期一/08/08") + "," + G("星期二/08/09") + "," + G("星期三/08/10") + "," +
                               G("星期四/08/11"));
  // Friday 09: item 1 (9:30, 4 sold), item 2 (8/12 9:05, 6 sold, in the same column a week later)
  // and item 5 (9:59, 3721 sold) give 3 items and 4+6+3721=3731. Item 3, Saturday 23:59, gives
  // 1/1.
  EXPECT_EQ(Line(grid, 11), G("09点-10点") + ",3/3731,,,,,,");
  EXPECT_EQ(Line(grid, 25), G("23点-24点") + ",,1/1,,,,,");
  EXPECT_EQ(Line(grid, 26), "");
  // The text ends with CR LF, with nothing after it.
  EXPECT_EQ(grid.size(), grid.rfind("\r\n") + 2);

  // Without --csv the same bytes go to standard output; the window's default
  // choices (PC, 人气) leave out the first three rows.
  run = Cli({"listing-end-grid", "--in", in, "--now", "2016-08-05 08:00:00"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Of the two rows that remain, only item 5 falls in Friday 09, and Saturday 23 is empty.
  EXPECT_EQ(Line(run.out, 11), G("09点-10点") + ",1/3721,,,,,,");
  EXPECT_EQ(Line(run.out, 25), G("23点-24点") + ",,,,,,,");
}

TEST(CliPriceBands, PrintsSummaryBarsAndAxisMaximum) {
  const std::string in = WriteListCsv();
  CliRun run = Cli({"price-bands", "--in", in});
  ASSERT_EQ(run.status, 0) << run.err;
  // With the default range, the five bands of width 10 run from the lowest price (10) to the
  // highest (60). Each bar is the sales of its one item, and the axis maximum 4000 lies above the
  // top sales, 3721.
  EXPECT_EQ(run.out,
            "  图形1：有1家共销售4件；\n  图形2：有1家共销售6件；\n  图形3：有1家共销售1件；\n"
            "  图形4：有1家共销售3件；\n  图形5：有1家共销售3721件；\n"
            "10-20\t4\n20-30\t6\n30-40\t1\n40-50\t3\n50-60\t3721\n"
            "axis-maximum\t4000\n");

  // Ten bands over 0 to 45. Item 4 (price 40, 3 sold) lands in band 10, labelled 36-45, and item 5
  // at 60 is above the range.
  run = Cli({"price-bands", "--in", in, "--bands", "10", "--low", "0", "--high", "45"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("  图形10：有1家共销售3件；\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("36-45\t3\n"), std::string::npos) << run.out;
}

// Every case must exit with status 2, print its message on standard error, and write nothing to
// standard output.
TEST(CliAnalyses, BadArgumentsAndUnreadableInputExitWithStatusTwo) {
  const std::string in = WriteListCsv();
  const std::string notAList = Temp("not_a_list.csv");
  std::ofstream(notAList, std::ios::binary) << "a,b,c\r\n1,2,3\r\n";
  const std::string openQuote = Temp("open_quote.csv");
  // A valid header followed by a row whose quoted cell never closes.
  std::ofstream(openQuote, std::ios::binary) << SearchListCsvHeader() << "\r\n1,\"unterminated\r\n";
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"listing-end-grid"}, "--in FILE is required"},
      {{"listing-end-grid", "--in", Temp("missing.csv")}, "cannot read"},
      {{"listing-end-grid", "--in", notAList}, "not a search list export"},
      {{"price-bands", "--in", openQuote}, "unterminated quoted cell"},
      {{"listing-end-grid", "--in", in, "--now", "tomorrow"}, "--now must be"},
      {{"listing-end-grid", "--in", in, "--source", "jd"}, "--source must be"},
      {{"price-bands", "--in", in, "--bands", "7"}, "--bands must be 5 or 10"},
      {{"price-bands", "--in", in, "--sort"}, "--sort needs a value"},
      {{"price-bands", "--in", in, "--pages", "3"}, "unknown argument '--pages'"},
      {{"price-bands", "--in", in, "--low", "50"}, "自定义区间不能为空！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace quillark
