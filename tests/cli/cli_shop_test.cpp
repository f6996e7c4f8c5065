// quillark-cli shop as a process against the fake marketplace: the export
// bytes, the option flags, thumbnails as files, the address checks and the
// stop signals.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/shop_session.h"
#include "core/lists/list_operations.h"
#include "core/lists/shop_list.h"
#include "core/model/surface.h"
#include "core/shop/shop_collection.h"
#include "core/text/charset.h"
#include "core/text/text.h"
#include "tests/cli/child_process.h"
#include "tests/cli/cli_process.h"
#include "tests/support/demo_shop.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

using testing::Child;
using testing::ChildResult;
using testing::ChildSpec;
using testing::FakeMarketplace;

// The longest any one CLI process may run; past it, Wait reports timedOut.
constexpr auto kDeadline = std::chrono::seconds(60);

// Runs go through Child, which starts the CLI without a shell, passes arguments and environment
// directly, and can signal the process or close its output reader.
class CliShop : public ::testing::Test {
 protected:
  // Must be called before Run, which passes the hosts file written here. Calling it again serves
  // the demo's changed pages and writes the file anew.
  void Serve(testing::ShopDemo demo) {
    testing::ServeShop(market_, demo);
    hosts_ = market_.WriteHostsFile(testing::PrivateTempDir() + "/shop_hosts.txt");
  }
  ChildResult Run(std::vector<std::string> args) {
    ChildSpec spec;
    spec.args = std::move(args);
    spec.env = {"QUILLARK_HOSTS=" + hosts_, "QUILLARK_DATA_DIR=" + DataDir()};
    Child child(QUILLARK_CLI, spec);
    return child.Wait(kDeadline);
  }
  // A history folder of each case's own.
  static std::string DataDir() {
    return testing::PrivateTempDir() + "/data_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  FakeMarketplace market_;
  std::string hosts_;
};

// The CLI's standard output must equal, byte for byte, what the window's export gives for the same
// shop with the same options.
TEST_F(CliShop, WritesTheBytesTheTabExportsWithTheFlaggedDetails) {
  testing::ShopDemo demo;
  demo.items = 30;
  Serve(demo);
  const ChildResult r = Run({"shop", "http://myshop.tmall.com", "--category", "--rating"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.status, 0) << r.err;

  // The same collection in this process, as the window runs it.
  RecordingSurface surface;
  ShopSession session(surface);
  session.collection.stockWaitMs = 0;
  session.collection.revealPaceMs = -1;
  // These two match the --category and --rating flags passed to the CLI above.
  session.options.category = true;
  session.options.rating = true;
  ASSERT_EQ(StartShopCollection(session.collection, "http://myshop.tmall.com"), ShopStart::Started);
  ASSERT_TRUE(session.collection.CurrentRun()->WaitFinished(30000));
  // Compared as whole strings, so any difference in header, order, quoting or encoding fails.
  EXPECT_EQ(r.out, ExportListCsvText(ShopListSchema(), session.list));
  EXPECT_NE(r.out.find(G("女装/女士精品/")), std::string::npos);
  // Stock lookups go to TmallSkipHost; without --stock, no request may reach it.
  EXPECT_TRUE(market_.RequestsTo(HostRole::TmallSkipHost).empty());  // --stock not given
  EXPECT_NE(r.err.find("page 2 of 2"), std::string::npos) << r.err;
}

// Thumbnails are named by row number, 1.jpg onwards, in a folder this test does not create.
TEST_F(CliShop, ThumbnailsLandAsSerialNumberedFiles) {
  testing::ShopDemo demo;
  demo.items = 3;
  Serve(demo);
  const std::string dir = testing::PrivateTempDir() + "/thumbs/new";
  const std::string csv = testing::PrivateTempDir() + "/shop.csv";
  // An address without a scheme is accepted. With --csv the rows go to the file, so standard
  // output stays empty.
  const ChildResult r = Run({"shop", "myshop.tmall.com", "--thumbnails", dir, "--csv", csv});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(testing::ReadFile(csv).starts_with(ShopListSchema().csvHeader + "\r\n"));
  // k is the zero-based item index and the file number is k + 1, so item 0 lands in 1.jpg.
  for (int k = 0; k < 3; ++k)
    EXPECT_TRUE(testing::ReadFile(dir + "/" + std::to_string(k + 1) + ".jpg") ==
                testing::ShopItemThumbnail(testing::ShopItemId(k)));
}

// A thumbnail that answers with an error must not be written over an existing file, and its row
// number must be reported.
TEST_F(CliShop, AThumbnailAnsweredWithAnErrorIsNamedAndNoFile) {
  testing::ShopDemo demo;
  demo.items = 3;
  Serve(demo);
  // The second item's thumbnail answers with an error page.
  market_.Serve(HostRole::TmallItemHost, "/pic/" + std::to_string(testing::ShopItemId(1)) + ".jpg_100x100q100.jpg",
                testing::Status(500, "<html>500 ERROR PAGE</html>"));
  // The folder already holds a 2.jpg, so the check below can tell whether the 500 answer's HTML
  // body replaced it.
  const std::string dir = testing::PrivateTempDir() + "/thumbs/error";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/2.jpg", std::ios::binary) << "GOOD JPEG";
  const ChildResult r = Run({"shop", "myshop.tmall.com", "--thumbnails", dir, "--no-history"});
  ASSERT_TRUE(r.exited);
  // The single failure makes the exit status 1 even though the other two thumbnails are saved;
  // "(2)" is the failed row's number.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("quillark-cli shop: 1 thumbnail could not be fetched (2)"), std::string::npos) << r.err;
  EXPECT_EQ(testing::ReadFile(dir + "/2.jpg"), "GOOD JPEG");
  for (int k : {0, 2})
    EXPECT_TRUE(testing::ReadFile(dir + "/" + std::to_string(k + 1) + ".jpg") ==
                testing::ShopItemThumbnail(testing::ShopItemId(k)));
}

// One run saves to history and writes a CSV; a second writes a workbook without history. History
// export of the saved run must match the first CSV.
TEST_F(CliShop, SavedInTheHistoryAndWrittenAsAWorkbook) {
  testing::ShopDemo demo;
  demo.items = 30;
  Serve(demo);
  const std::string csv = DataDir() + ".csv", book = DataDir() + ".xlsx";
  ChildResult r = Run({"shop", "http://myshop.tmall.com", "--csv", csv});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Run({"shop", "myshop.tmall.com/", "--xlsx", book, "--no-history"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");  // a workbook and no --csv: nothing on standard output

  // Saved once (the second run said --no-history), under the shop's label.
  r = Run({"history", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // One saved collection gives one line of six tab-separated fields. The last field keeps the
  // line's newline, hence "finished\n", and field 0 is the id passed to history export.
  const auto fields = SplitText(r.out, "\t");
  ASSERT_EQ(fields.size(), 6u) << r.out;
  EXPECT_EQ(fields[2], "shop");
  EXPECT_EQ(fields[3], "myshop");
  EXPECT_EQ(fields[4], "30");
  EXPECT_EQ(fields[5], "finished\n");
  r = Run({"history", "export", std::string(fields[0])});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == testing::ReadFile(csv)) << "the saved shop exports other bytes";

  // The workbook: the tab's sheet, the frozen header, the id as text, the
  // sale price (item 0: 49.00) as a number, the item address as a link.
  const std::string sheet = testing::Unzipped(book, "xl/worksheets/sheet1.xml");
  ASSERT_FALSE(sheet.empty());
  EXPECT_NE(testing::Unzipped(book, "xl/workbook.xml").find("name=\"天猫店铺商品采集\""), std::string::npos);
  EXPECT_NE(sheet.find("state=\"frozen\""), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"C2\" t=\"inlineStr\""), std::string::npos);
  // Column E of row 2 holds item 0's sale price: 49.00 written as the number 49, with no type
  // attribute.
  EXPECT_NE(sheet.find("<c r=\"E2\"><v>49</v></c>"), std::string::npos);
  EXPECT_NE(sheet.find("<hyperlink ref=\"N2\""), std::string::npos);
  // Header row 1 plus 30 item rows ends at row 31; a row 32 would be an extra row.
  EXPECT_NE(sheet.find("<row r=\"31\""), std::string::npos);
  EXPECT_EQ(sheet.find("<row r=\"32\""), std::string::npos);
}

// A run that reaches no listing page must exit 1, print nothing, leave earlier exports untouched
// and still be saved in history as failed.
TEST_F(CliShop, NoListingPageReachedLeavesEarlierExportsAndIsSavedAsFailed) {
  testing::ShopDemo demo;
  demo.items = 3;
  Serve(demo);
  const std::string csv = DataDir() + ".csv", book = DataDir() + ".xlsx";
  ChildResult r = Run({"shop", "http://myshop.tmall.com", "--csv", csv, "--xlsx", book});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string goodCsv = testing::ReadFile(csv), goodBook = testing::ReadFile(book);

  // Page 1 now fails. Serving again changes the handlers and writes the hosts file anew.
  demo.failingPages = {1};
  Serve(demo);
  // Run once with file outputs and once with standard output only, so both ways of writing are
  // checked.
  const std::vector<std::vector<std::string>> outputsOfEachRun = {{"--csv", csv, "--xlsx", book}, {}};
  for (const std::vector<std::string>& outputs : outputsOfEachRun) {
    std::vector<std::string> args = {"shop", "http://myshop.tmall.com"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    r = Run(args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");  // not even a header on standard output
    EXPECT_NE(r.err.find("no page could be fetched"), std::string::npos) << r.err;
  }
  // These byte comparisons show that the failed runs neither truncated nor replaced either file.
  EXPECT_TRUE(testing::ReadFile(csv) == goodCsv) << "the CSV was replaced";
  EXPECT_TRUE(testing::ReadFile(book) == goodBook) << "the workbook was replaced";

  // Both attempts are in the history, as failed, beside the good collection.
  r = Run({"history", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> states;
  // The state is the last tab-separated field of each non-empty line; the expected list is two
  // failed runs, then the finished one.
  for (std::string_view line : SplitText(r.out, "\n"))
    if (!line.empty()) states.emplace_back(SplitText(line, "\t").back());
  EXPECT_EQ(states, (std::vector<std::string>{"failed", "failed", "finished"}));
}

// With the output reader gone, writing the rows fails. The process must still exit normally with
// status 1, and the collection is saved anyway.
TEST_F(CliShop, AClosedStandardOutputIsAFailedWriteAndTheCollectionIsStillSaved) {
  testing::ShopDemo demo;
  demo.items = 30;
  Serve(demo);
  ChildSpec spec;
  spec.args = {"shop", "http://myshop.tmall.com"};
  spec.env = {"QUILLARK_HOSTS=" + hosts_, "QUILLARK_DATA_DIR=" + DataDir()};
  spec.stdoutReaderGone = true;
  const ChildResult r = Child(QUILLARK_CLI, spec).Wait(kDeadline);
  // If the process ended by a signal instead of exiting, the assertion names that signal.
  ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write standard output"), std::string::npos) << r.err;

  const ChildResult listed = Run({"history", "list"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const auto fields = SplitText(listed.out, "\t");
  ASSERT_EQ(fields.size(), 6u) << listed.out;
  EXPECT_EQ(fields[4], "30");
  EXPECT_EQ(fields[5], "finished\n");
}

// Each bad address must exit with status 2 and its message before anything is fetched.
TEST_F(CliShop, AddressChecksExitTwoWithTheirMessage) {
  Serve({});
  // An empty address, a Taobao shop, and a host label containing ';'.
  const struct {
    const char* address;
    const char* message;
  } cases[] = {
      {"", "请输入要采集的首页！"},
      {"http://x.taobao.com", "抱歉，暂时不支持淘宝店铺！"},
      {"http://a;b.tmall.com", "must be 1 to 63 of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const ChildResult r = Run({"shop", c.address});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Requests() covers every host, so this shows that none of the checks made a request.
  EXPECT_TRUE(market_.Requests().empty());
}

TEST_F(CliShop, AnUnwritableOutputExitsOne) {
  testing::ShopDemo demo;
  demo.items = 2;
  Serve(demo);
  // A folder that does not exist makes the write fail after the collection, with exit status 1.
  const ChildResult r = Run({"shop", "http://myshop.tmall.com", "--csv", "/nonexistent-dir/x.csv"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write"), std::string::npos);
}

// SIGINT and SIGTERM must end the run within 20 s with 128 plus the signal number (130 and 143),
// writing the rows gathered so far to standard output.
TEST_F(CliShop, StopSignalsWriteTheRowsCollectedSoFar) {
  testing::ShopDemo demo;
  demo.items = 240;
  demo.latencyMs = 10;
  // Detail answers are held back for 120 s, so finishing in under 20 s shows that the stop cancels
  // pending requests instead of waiting for them.
  demo.detailLatencyMs = 120000;  // the stop must end the requests, not their answers
  for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    SCOPED_TRACE(status);
    // A server of each round's own: the rating requests of a stopped run
    // keep holding their server's workers until their delay is over.
    FakeMarketplace market;
    testing::ServeShop(market, demo);
    ChildSpec spec;
    spec.args = {"shop", "http://myshop.tmall.com", "--rating"};
    spec.env = {"QUILLARK_HOSTS=" +
                    market.WriteHostsFile(testing::PrivateTempDir() + "/shop_hosts_" + std::to_string(status) + ".txt"),
                "QUILLARK_DATA_DIR=" + DataDir()};
    // Before signalling, the test waits up to 30 s for at least 5 requests, so page 1 has been
    // answered and its rating requests have gone out.
    Child child(QUILLARK_CLI, spec);
    // Page 1 answered once its items' rating requests arrive (they hold
    // the server's workers, so later pages may wait).
    ASSERT_TRUE(market.WaitForRequests(5, 30000));
    // Timed from the signal, so only the shutdown counts toward the 20 s.
    const auto sent = std::chrono::steady_clock::now();
    child.Signal(signal);
    const ChildResult r = child.Wait(kDeadline);
    ASSERT_FALSE(r.timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(20));
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.status, status) << r.err;
    EXPECT_NE(r.err.find("collection stopped by"), std::string::npos);
    // The header comes first, then item 0's row, because page 1 was answered before the stop.
    EXPECT_TRUE(r.out.starts_with(ShopListSchema().csvHeader + "\r\n"));
    EXPECT_NE(r.out.find(std::to_string(testing::ShopItemId(0))), std::string::npos);
  }
}

}  // namespace
}  // namespace quillark
