// quillark-cli page-source as a process: the bytes tab 4's 导出 writes for
// each kind of pasted page, the patterns the window would use, the source's
// charset and line ends, and the exit statuses.
#include <gtest/gtest.h>

#include <fstream>

#include "core/lists/list_operations.h"
#include "core/model/surface.h"
#include "core/page_source/page_kinds.h"
#include "core/page_source/page_source_list.h"
#include "core/search/pattern_table.h"
#include "core/text/charset.h"
#include "tests/cli/child_process.h"
#include "tests/cli/cli_process.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

using testing::Child;
using testing::ChildResult;
using testing::ChildSpec;

// Fixture pages live in the page_source folder under the build-supplied QUILLARK_FIXTURE_DIR. They
// are stored in UTF-8 and converted with Utf8ToGbk wherever the tab's own parse is needed.
std::string SamplePath(const std::string& name) { return std::string(QUILLARK_FIXTURE_DIR) + "/page_source/" + name; }
// Names go into this process's own temporary directory, so two builds running these tests at once
// never share the files.
std::string Temp(const std::string& name) { return testing::PrivateTempDir() + "/" + name; }

// Binary mode writes a zero byte or a CR LF pair exactly as given. The temporary stream is closed
// at the end of the statement, so the file is complete before a child opens it.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The fake marketplace stands in for the maker's site, so the pattern file
// comes from loopback.
class PageSourceCli : public ::testing::Test {
 protected:
  // Each test starts with the maker site serving the stock pattern file, and with a hosts file
  // that sends the child's requests to the fake marketplace. A test may serve a different
  // /zhengzhe.txt afterwards, because the child fetches it only when it runs.
  void SetUp() override {
    market.ServeFixture(HostRole::MakerSiteHost, "/zhengzhe.txt", "makersitehost/zhengzhe.txt", "text/plain");
    hosts = market.WriteHostsFile(Temp("hosts"));
  }
  // Puts the page-source subcommand in front of the given arguments and passes the hosts file
  // through QUILLARK_HOSTS. It waits up to 60 seconds, so a child that hangs shows up as not
  // exited rather than stalling the suite.
  ChildResult Cli(std::vector<std::string> args) {
    ChildSpec spec;
    spec.args = std::move(args);
    spec.args.insert(spec.args.begin(), "page-source");
    spec.env = {"QUILLARK_HOSTS=" + hosts};
    Child child(QUILLARK_CLI, spec);
    return child.Wait(std::chrono::seconds(60));
  }
  // What the tab's 导出 writes after one parse of the sample on an empty list.
  static std::string Exported(PageKind kind, const std::string& gbkSource) {
    PageSourceList list;
    RecordingSurface surface;
    // Runs the same parse the command runs, on a fresh list, with the default table's pattern for
    // the kind. The parse's messages go to a RecordingSurface rather than a window.
    RunPageSource(kind, gbkSource, PatternFor(kind, DefaultPatternTable()), list, surface, nullptr);
    // The kind's own columns build the schema, so the header and the cells match what the tab's
    // export writes. The returned bytes are compared as they are with the child's standard output.
    return ExportListCsvText(ManualListSchema(PageKindOf(kind).columns), list.rows);
  }

  testing::FakeMarketplace market;
  std::string hosts;
};

TEST_F(PageSourceCli, EveryKindWritesWhatTheTabExports) {
  // taobao-shop reuses the Tmall shop sample, so two kind names are checked against one page.
  const std::vector<std::pair<const char*, const char*>> kinds = {
      {"tmall-shop", "tmall-shop.html"},         {"taobao-shop", "tmall-shop.html"},
      {"customer-loss", "customer-loss.html"},   {"taobao-category", "taobao-category.html"},
      {"taobao-search", "taobao-search.html"},   {"tmall-category", "tmall-category.html"},
      {"tmall-search", "tmall-search.html"},     {"tmall-shop-name", "tmall-shop-name.html"},
      {"promotion", "promotion.html"},
  };
  for (const auto& [name, sample] : kinds) {
    SCOPED_TRACE(name);
    // No --charset is passed, so the child reads the UTF-8 sample as it is. The tab's parse gets
    // the GBK conversion of the same page, and both must end in the same bytes.
    const ChildResult r = Cli({name, "--in", SamplePath(sample)});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.err;
    const PageKind kind = FindPageKind(name)->kind;
    const std::string expected = Exported(kind, Utf8ToGbk(testing::ReadFile(SamplePath(sample))));
    EXPECT_GT(expected.find("\r\n"), 0u);
    EXPECT_EQ(r.out, expected);
  }
}

// A zero byte ends the source, in either charset: what follows it is not
// parsed, and standard error says at which byte (counted from 1) it stood.
TEST_F(PageSourceCli, AZeroByteEndsTheSourceAndIsReported) {
  const std::string page = testing::ReadFile(SamplePath("tmall-search.html"));
  const std::size_t cut = page.find('\n', page.size() / 2);  // between two characters in both charsets
  for (bool gbk : {false, true}) {
    SCOPED_TRACE(gbk ? "gbk" : "utf-8");
    const std::string whole = gbk ? Utf8ToGbk(page) : page;
    // The cut is counted in bytes of the charset actually written. Take a prefix of 10 ASCII bytes
    // and two Chinese characters: it is 16 bytes in UTF-8 but 14 in GBK. So for GBK the prefix is
    // converted and its length is taken.
    const std::size_t at = gbk ? Utf8ToGbk(page.substr(0, cut)).size() : cut;
    const std::string path = Temp(gbk ? "zero_gbk.html" : "zero_utf8.html");
    // The zero byte is inserted, not substituted, so everything after it is the untouched rest of
    // the page.
    WriteBytes(path, whole.substr(0, at) + std::string(1, '\0') + whole.substr(at));
    std::vector<std::string> args = {"tmall-search", "--in", path};
    // Only the GBK copy names its charset; the UTF-8 copy relies on the command's default.
    if (gbk) args.insert(args.end(), {"--charset", "gbk"});
    const ChildResult r = Cli(args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.err;
    // The message counts bytes from 1, so a zero byte at index 500 is reported as byte 501.
    EXPECT_NE(r.err.find("quillark-cli page-source: 输入在第" + std::to_string(at + 1) +
                         "字节处含零字节，其后内容未读取\n"),
              std::string::npos)
        << r.err;
    // In both charsets, the expected output is the parse of only the part before the zero byte,
    // converted to GBK as the tab takes it.
    const std::string before = Exported(PageKind::TmallSearch, Utf8ToGbk(page.substr(0, cut)));
    EXPECT_EQ(r.out, before);
    // This checks the test itself: if the cut fell after the last item, both exports would match
    // and the zero byte would prove nothing.
    EXPECT_NE(before, Exported(PageKind::TmallSearch, Utf8ToGbk(page))) << "the cut must drop some items";
  }
}

TEST_F(PageSourceCli, WorkbookBesideOrInsteadOfTheCsv) {
  const std::string book = Temp("tmall-shop.xlsx"), csv = Temp("tmall-shop.csv");
  ChildResult r = Cli({"tmall-shop", "--in", SamplePath("tmall-shop.html"), "--xlsx", book});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");  // a workbook and no --csv: nothing on standard output
  // This export is taken once and used twice: against the --csv file and for the workbook's first
  // cell.
  const std::string expected = Exported(PageKind::TmallShop, Utf8ToGbk(testing::ReadFile(SamplePath("tmall-shop.html"))));
  // With --csv and --xlsx together, the file gets the bytes standard output would have carried.
  // The second workbook's sheet must equal the first one's.
  r = Cli({"tmall-shop", "--in", SamplePath("tmall-shop.html"), "--csv", csv, "--xlsx", Temp("both.xlsx")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::ReadFile(csv), expected);
  EXPECT_EQ(testing::Unzipped(Temp("both.xlsx"), "xl/worksheets/sheet1.xml"),
            testing::Unzipped(book, "xl/worksheets/sheet1.xml"));

  // The tab's sheet with the export's header and both items, the header frozen.
  const std::string sheet = testing::Unzipped(book, "xl/worksheets/sheet1.xml");
  ASSERT_FALSE(sheet.empty());
  // The sheet name is read from the workbook part. The freeze and the row count are read from the
  // sheet part: a row 3 with no row 4 means a header row plus two items.
  EXPECT_NE(testing::Unzipped(book, "xl/workbook.xml").find("name=\"手动采集\""), std::string::npos);
  EXPECT_NE(sheet.find("state=\"frozen\""), std::string::npos);
  EXPECT_NE(sheet.find("<row r=\"3\""), std::string::npos);
  EXPECT_EQ(sheet.find("<row r=\"4\""), std::string::npos);
  // The first cell of the export runs up to the first comma or CR. It is GBK in the CSV, and it is
  // converted because the sheet's XML holds UTF-8 text.
  const std::string firstTitle = GbkToUtf8(expected.substr(0, expected.find_first_of(",\r")));
  EXPECT_NE(sheet.find("<t>" + firstTitle + "</t>"), std::string::npos)
      << firstTitle;
}

// Standard error is UTF-8 even though the CSV on standard output is GBK. The taobao-shop kind here
// reads the Tmall shop sample and reports its two items, then the end message.
TEST_F(PageSourceCli, SummaryAndEndMessageGoToStandardErrorInUtf8) {
  const ChildResult r = Cli({"taobao-shop", "--in", SamplePath("tmall-shop.html")});
  EXPECT_EQ(r.err, "该次采集到2件商品，累计月销15050件，月销售额约2986025元。\n店铺数据采集完毕\n");
  // The customer-loss report ends without a message.
  EXPECT_EQ(Cli({"customer-loss", "--in", SamplePath("customer-loss.html")}).err, "");
}

TEST_F(PageSourceCli, GbkSourceWithCrLfFromStandardInputReadsAsTheBoxHoldsIt) {
  std::string utf8 = testing::ReadFile(SamplePath("promotion.html"));
  std::string crlf;
  // Every LF becomes CR LF before the GBK conversion, so the file has the line ends of text pasted
  // into the box.
  for (char c : utf8) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string gbkFile = Temp("promotion-gbk.html");
  WriteBytes(gbkFile, Utf8ToGbk(crlf));
  const std::string out = Temp("promotion.csv");
  // The shell redirects the GBK file into standard input, which --in - reads. Standard error is
  // dropped, and the CSV goes to a file.
  const std::string command = "QUILLARK_HOSTS='" + hosts + "' '" + QUILLARK_CLI +
                              "' page-source promotion --charset gbk --in - --csv '" + out + "' < '" + gbkFile +
                              "' 2>/dev/null";
  ASSERT_EQ(testing::RunShell(command), 0);
  const std::string csv = testing::ReadFile(out);
  // The expected export parses the LF-only source, so equality shows that CR LF input yields the
  // same rows.
  EXPECT_EQ(csv, Exported(PageKind::PromotionDeclaration, Utf8ToGbk(utf8)));
  // The indented range cell lists as its lower bound, without line ends.
  EXPECT_NE(csv.find("\r\n3,1003,199.00,95.00,"), std::string::npos);
}

TEST_F(PageSourceCli, APatternFileWithoutTheKeyFindsNothing) {
  // Replaces the stock pattern file with one that holds only a category pattern, served in GBK.
  market.Serve(HostRole::MakerSiteHost, "/zhengzhe.txt",
               testing::Ok(Utf8ToGbk("淘宝类目匹配<strong>([0-9.]*)</strong>淘宝类目匹配"), "text/plain"));
  const ChildResult shop = Cli({"tmall-shop", "--in", SamplePath("tmall-shop.html")});
  EXPECT_EQ(shop.status, 0);
  // With no pattern for the shop kind nothing matches. The header is still written and the status
  // stays 0.
  EXPECT_EQ(shop.out, G("序号,ID,原价,促销价,销售量,标题,网址,首图地址"));
  EXPECT_EQ(shop.err, "该次采集到0件商品，累计月销0件，月销售额约0元。\n店铺数据采集完毕\n");
  // The file's own pattern is used where it has one: 促销价 from group 2 is empty,
  // the match order stays.
  const ChildResult category = Cli({"taobao-category", "--in", SamplePath("taobao-category.html")});
  EXPECT_NE(category.out.find("\r\n1,,,,,,"), std::string::npos) << category.out;
}

TEST_F(PageSourceCli, BadArgumentsAndUnreadableInputExitTwoAndAFailedWriteOne) {
  // says is a fragment searched for in standard error, not the whole message.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{}, 2, "KIND is missing"},
      {{"tmall"}, 2, "unknown KIND 'tmall'"},
      {{"promotion", "--charset", "latin1", "--in", SamplePath("promotion.html")}, 2, "--charset"},
      {{"promotion", "--in", Temp("no-such-file")}, 2, "No such file"},
      {{"promotion", "--in", testing::PrivateTempDir()}, 2, "directory"},
      {{"promotion", "--bogus"}, 2, "unknown option '--bogus'"},
      {{"promotion", "promotion"}, 2, "only one KIND"},
      {{"promotion", "--in", SamplePath("promotion.html"), "--csv", Temp("no-such-dir/out.csv")}, 1, "cannot write"},
  };
  // Status 2 cases must also leave standard output empty; the write failure with status 1 is not
  // held to that.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const ChildResult r = Cli(c.args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (c.status == 2) {
      EXPECT_EQ(r.out, "");
    }
  }
}

}  // namespace
}  // namespace quillark
