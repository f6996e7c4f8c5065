// quillark-cli history, and the saving of search collections, run as
// processes against the fake marketplace with a history folder per case.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/history/history_store.h"
#include "core/lists/csv.h"
#include "core/lists/rank_list.h"
#include "core/lists/search_list.h"
#include "core/text/charset.h"
#include "core/text/text.h"
#include "tests/cli/child_process.h"
#include "tests/cli/cli_process.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

using testing::Child;
using testing::ChildResult;
using testing::ChildSpec;
using testing::FakeMarketplace;
using testing::Fixture;
using testing::ReadFile;
using testing::RecordedRequest;
using testing::Unzipped;

// Bounds every child wait and every wait on the condition variable, so a hung process or a page
// that is never requested fails the test after 60 s.
constexpr std::chrono::milliseconds kDeadline{60000};

// Only the first occurrence is replaced. A fixture that lacks the text throws, instead of leaving
// the day-2 page silently unchanged.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("fixture lacks " + from);
  return text.replace(at, from.size(), to);
}

// Each test gets its own case folder for the hosts file and the data folder, so histories never
// mix between tests. The search handler serves the first page at once and holds every later page
// until releaseLater_ is set.
class CliHistory : public ::testing::Test {
 protected:
  CliHistory() {
    dir_ = testing::CaseDir("history_");
    hosts_ = market_.WriteHostsFile(dir_ + "/hosts.txt");
    market_.ServeFixture(HostRole::MakerSiteHost, "/zhengzhe.txt", "makersitehost/zhengzhe.txt", "text/plain");
    market_.Handle(HostRole::TaobaoSearchHost, "/search", [this](const RecordedRequest& r) {
      // A target ending in &s=0 is the first page. FirstPage reads moved_ when the request
      // arrives, so the same handler serves day 1 or day 2.
      if (r.target.ends_with("&s=0")) return testing::Ok(FirstPage());
      // Later pages wait until the test lets them go (a collection to stop).
      std::unique_lock lock(mutex_);
      // Counted and signalled under the mutex, so a test waiting for laterPages_ > 0 wakes as soon
      // as the CLI asks for a later page.
      ++laterPages_;
      changed_.notify_all();
      // The wait ends after kDeadline at most; the page is then served even if the test never
      // released it.
      changed_.wait_for(lock, kDeadline, [this] { return releaseLater_; });
      return testing::Ok(Fixture("taobaosearchhost/search_all_s44.html"));
    });
  }
  // Lets any handler still waiting return. market_ is declared last, so it is destroyed first,
  // while mutex_ and changed_ still exist for that handler.
  ~CliHistory() override {
    {
      std::lock_guard lock(mutex_);
      releaseLater_ = true;
    }
    changed_.notify_all();
  }

  // The first search page as it stands on day 1, or after the market moved:
  // item 1 cheaper (and titled like a formula, its seller's name all
  // digits), item 2 with sales written in 万, item 3 gone and another in its place.
  std::string FirstPage() const {
    std::string page = Fixture("taobaosearchhost/search_all_s0.html");
    // Before moved_ is set, the fixture page is served unchanged.
    if (!moved_) return page;
    page = Replace(page, "\"view_price\":\"59.00\"", "\"view_price\":\"49.00\"");
    page = Replace(page, "\"raw_title\":\"2016夏季新款雪纺连衣裙女\"", "\"raw_title\":\"=1+1\"");
    page = Replace(page, "\"nick\":\"韩都衣舍旗舰店\"", "\"nick\":\"138001380001\"");
    page = Replace(page, "\"view_sales\":\"137人付款\"", "\"view_sales\":\"1.2万人付款\"");
    // Item 523000003 is swapped for the new id 523999999. In the diff this gives one row marked
    // gone and one marked new.
    page = Replace(page, "\"nid\":\"523000003\"", "\"nid\":\"523999999\"");
    return page;
  }

  // Adds the hosts file and the case's data folder to this process's environment. The child is
  // waited on for at most kDeadline and killed if it is still running.
  ChildResult Cli(std::vector<std::string> args) {
    ChildSpec spec;
    spec.args = std::move(args);
    spec.env = {"QUILLARK_HOSTS=" + hosts_, "QUILLARK_DATA_DIR=" + dir_ + "/data"};
    return Child(QUILLARK_CLI, spec).Wait(kDeadline);
  }

  // history list, one row of fields per line.
  std::vector<std::vector<std::string>> List(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"history", "list"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ChildResult r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<std::string>> lines;
    for (std::string_view line : SplitText(r.out, "\n")) {
      if (line.empty()) continue;
      std::vector<std::string> fields;
      for (std::string_view f : SplitText(line, "\t")) fields.emplace_back(f);
      lines.push_back(std::move(fields));
    }
    return lines;
  }

  std::string dir_, hosts_;
  // Atomic because the search handler reads it while the test body sets it between runs.
  std::atomic<bool> moved_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  // laterPages_ and releaseLater_ are only read or written while holding mutex_.
  int laterPages_ = 0;
  bool releaseLater_ = false;
  FakeMarketplace market_;
};


TEST_F(CliHistory, TwoDaysOfOneKeywordAreSavedExportedAndCompared) {
  // Before any collection: nothing listed, nothing to export, and nothing made on disk.
  EXPECT_TRUE(List().empty());
  EXPECT_EQ(Cli({"history", "export", "1"}).status, 2);
  // A list or a refused export must not create the data folder.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/data"));

  const std::string day1 = dir_ + "/day1.csv", day2 = dir_ + "/day2.csv", book = dir_ + "/day2.xlsx";
  ChildResult r = Cli({"search", "连衣裙", "--pages", "1", "--csv", day1});
  ASSERT_EQ(r.status, 0) << r.err;
  moved_ = true;
  r = Cli({"search", "连衣裙", "--pages", "1", "--csv", day2, "--xlsx", book});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");  // the files were named: nothing on standard output

  const auto lines = List();
  ASSERT_EQ(lines.size(), 2u);
  const std::string newId = lines[0][0], oldId = lines[1][0];
  const auto day1Rows = ParseCsv(ReadFile(day1)).records;
  for (const auto& line : lines) {
    // Fields: id, time, kind, query, row count and state. The row count is the day-1 CSV's records
    // minus its header line.
    ASSERT_EQ(line.size(), 6u);
    EXPECT_EQ(line[2], "search");
    EXPECT_EQ(line[3], "连衣裙");
    EXPECT_EQ(line[4], std::to_string(day1Rows.size() - 1));
    EXPECT_EQ(line[5], "finished");
  }
  // A partial query or another kind lists nothing.
  EXPECT_EQ(List({"--query", "连衣"}).size(), 0u);  // the query matches exactly
  EXPECT_EQ(List({"--kind", "shop"}).size(), 0u);

  // The saved collection exports the very bytes the search wrote.
  r = Cli({"history", "export", oldId});
  ASSERT_EQ(r.status, 0) << r.err;
  // Compares the whole export byte for byte with the file the day-1 search wrote.
  EXPECT_TRUE(r.out == ReadFile(day1)) << "export differs from the search's own CSV";

  r = Cli({"history", "diff", oldId, newId});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.out.starts_with(G("商品ID,变化,原促销价,现促销价,原销量,现销量,下架时间,商品标题") + "\r\n"));
  const auto diff = ParseCsv(r.out).records;
  std::map<std::string, std::vector<std::string>> byIdAndChange;
  // The key is the id plus the change text converted to UTF-8. The map orders the rows by id and
  // holds one row per change, which the size check below confirms.
  for (std::size_t i = 1; i < diff.size(); ++i) byIdAndChange[diff[i][0] + " " + GbkToUtf8(diff[i][1])] = diff[i];
  std::vector<std::string> keys;
  for (const auto& [key, row] : byIdAndChange) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"523000001 价格变化", "523000002 销量变化", "523000003 已消失",
                                            "523999999 新上架"}));
  EXPECT_EQ(byIdAndChange["523000001 价格变化"][2], "59.00");
  EXPECT_EQ(byIdAndChange["523000001 价格变化"][3], "49.00");
  EXPECT_EQ(GbkToUtf8(byIdAndChange["523000002 销量变化"][5]), "1.2万");  // 12000, not 1.2
  // A header plus four changed rows, so no item was reported twice.
  EXPECT_EQ(diff.size(), 5u);

  // The workbook: one sheet named after the list, header bold and frozen,
  // widths from the list, ids as text, prices as numbers, no formula, links.
  const std::string sheet = Unzipped(book, "xl/worksheets/sheet1.xml");
  ASSERT_FALSE(sheet.empty());
  EXPECT_NE(Unzipped(book, "xl/workbook.xml").find("name=\"数据采集\""), std::string::npos);
  EXPECT_NE(sheet.find("state=\"frozen\""), std::string::npos);
  EXPECT_NE(sheet.find("ySplit=\"1\""), std::string::npos);
  EXPECT_NE(sheet.find("<col min=\"3\" max=\"3\" width=\"11.42578125\""), std::string::npos);  // 80 pixels
  EXPECT_EQ(sheet.find("<f>"), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"C2\" t=\"inlineStr\""), std::string::npos);  // 商品ID: a string
  EXPECT_NE(sheet.find("<c r=\"K2\" t=\"inlineStr\""), std::string::npos);  // 卖家旺旺, all digits: a string too
  EXPECT_NE(sheet.find("<c r=\"E2\"><v>49</v></c>"), std::string::npos);  // 促销价: a number
  EXPECT_NE(sheet.find("<hyperlink ref=\"H2\""), std::string::npos);
  // The formula-like title is stored as plain text, and no <f> element appears anywhere in the
  // sheet.
  EXPECT_NE(sheet.find("<t>=1+1</t>"), std::string::npos);
  EXPECT_NE(Unzipped(book, "xl/styles.xml").find("<b/>"), std::string::npos);

  // Only --xlsx is given, so nothing is written to standard output, and the sheet takes the diff's
  // own name.
  r = Cli({"history", "diff", oldId, newId, "--xlsx", dir_ + "/diff.xlsx"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(Unzipped(dir_ + "/diff.xlsx", "xl/workbook.xml").find("name=\"对比\""), std::string::npos);

  // Another keyword cannot be compared; unknown ids are refused.
  ASSERT_EQ(Cli({"search", "衬衫", "--pages", "1", "--csv", dir_ + "/other.csv"}).status, 0);
  // The newest entry is the other keyword's collection.
  const std::string otherId = List()[0][0];
  const struct {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {
      {{"history", "diff", oldId, otherId}, "different queries"},
      {{"history", "export", "999"}, "no collection has the id 999"},
      {{"history", "diff", oldId, "999"}, "no collection has the id 999"},
      {{"history", "delete", "999"}, "no collection has the id 999"},
      {{"history", "export", "abc"}, "ID must be"},
      {{"history", "list", "--kind", "both"}, "--kind must be"},
  };
  for (const auto& c : refused) {
    r = Cli(c.args);
    // Each refusal exits 2 and names its reason on standard error.
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }

  ASSERT_EQ(Cli({"history", "delete", otherId}).status, 0);
  // Deleting the other keyword's entry leaves the two collections of the first keyword.
  EXPECT_EQ(List().size(), 2u);
}

// A query holding TAB, CR or LF stays one column of one line of the list,
// written with backslash escapes; other control characters show as "?".
TEST_F(CliHistory, ListShowsAQueryWithLineBreaksAsOneColumn) {
  // The query holds a TAB, a CR LF and an ESC that starts a terminal control sequence.
  const ChildResult r = Cli({"search", "a\tb\r\nc\x1b[2Jd", "--pages", "1", "--csv", dir_ + "/odd.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = List();
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 6u);
  // TAB, CR and LF become two-character backslash escapes and ESC becomes ?. The rest of the
  // sequence, [2J, stays as plain text.
  EXPECT_EQ(lines[0][3], "a\\tb\\r\\nc?[2Jd");
  EXPECT_EQ(lines[0][2], "search");
}

// Two pages: the first is answered at once and the second is held by the handler, so the
// collection is still running when the signal arrives.
TEST_F(CliHistory, StoppedCollectionIsSavedAsStoppedAndNoHistorySavesNothing) {
  ChildSpec spec;
  spec.args = {"search", "连衣裙", "--pages", "2", "--csv", dir_ + "/stopped.csv"};
  spec.env = {"QUILLARK_HOSTS=" + hosts_, "QUILLARK_DATA_DIR=" + dir_ + "/data"};
  Child child(QUILLARK_CLI, spec);
  {
    std::unique_lock lock(mutex_);
    // Waits until the CLI has asked for a later page, so SIGTERM lands during the collection.
    ASSERT_TRUE(changed_.wait_for(lock, kDeadline, [this] { return laterPages_ > 0; }));
  }
  child.Signal(SIGTERM);
  const ChildResult stopped = child.Wait(kDeadline);
  // Status counts only when the child exited, so 143 (128 + 15) means the CLI caught SIGTERM and
  // exited with that code itself.
  EXPECT_EQ(stopped.status, 143) << stopped.err;
  const auto lines = List();
  ASSERT_EQ(lines.size(), 1u);
  // The partial collection is still saved, marked stopped.
  EXPECT_EQ(lines[0][5], "stopped");

  {
    std::lock_guard lock(mutex_);
    // Frees the handler still holding the stopped run's later page.
    releaseLater_ = true;
  }
  changed_.notify_all();
  ASSERT_EQ(Cli({"search", "连衣裙", "--pages", "1", "--no-history", "--csv", dir_ + "/x.csv"}).status, 0);
  // With --no-history the list still holds only the stopped collection.
  EXPECT_EQ(List().size(), 1u);
}

TEST_F(CliHistory, SearchThatFetchedNoPageLeavesItsExportAndIsNeverCompared) {
  const std::string csv = dir_ + "/good.csv", book = dir_ + "/good.xlsx";
  ASSERT_EQ(Cli({"search", "连衣裙", "--pages", "1", "--csv", csv}).status, 0);
  const std::string good = ReadFile(csv);
  // From here on, every search request is answered with a 500.
  market_.Serve(HostRole::TaobaoSearchHost, "/search", testing::Status(500, "busy"));
  ChildResult r = Cli({"search", "连衣裙", "--pages", "1", "--csv", csv, "--xlsx", book});
  // Status 1 when no page was fetched. The earlier CSV keeps its bytes and no workbook is created.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("no page could be fetched"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFile(csv) == good) << "the CSV was replaced";
  EXPECT_FALSE(std::filesystem::exists(book));

  const auto lines = List();
  ASSERT_EQ(lines.size(), 2u);
  // The failed run is still recorded, newest first, marked failed.
  EXPECT_EQ(lines[0][5], "failed");
  EXPECT_EQ(lines[1][5], "finished");
  // A failed collection is no state of the market, on either side of a comparison.
  const std::string failedId = lines[0][0], goodId = lines[1][0];
  // Both orders are refused with status 2, the message names the failed id, and no diff file is
  // written.
  for (const auto& [older, newer] : {std::pair{goodId, failedId}, std::pair{failedId, goodId}}) {
    r = Cli({"history", "diff", older, newer, "--csv", dir_ + "/diff.csv"});
    EXPECT_EQ(r.status, 2) << older << " " << newer;
    EXPECT_NE(r.err.find("collection " + failedId + " failed"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/diff.csv"));
  }
}

TEST_F(CliHistory, OutputsThatWouldDestroyTheHistoryOrEachOtherAreRefused) {
  const std::string day1 = dir_ + "/day1.csv";
  ASSERT_EQ(Cli({"search", "连衣裙", "--pages", "1", "--csv", day1}).status, 0);
  const std::string id = List()[0][0];
  // The history database inside the data folder. The symlink gives a second path to the same file.
  const std::string db = dir_ + "/data/history.sqlite3";
  std::filesystem::create_symlink(db, dir_ + "/link.sqlite3");
  // Counted now, so the refused search below can be shown never to have reached the market.
  const std::size_t searchesBefore = market_.RequestsTo(HostRole::TaobaoSearchHost).size();
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"export onto the history", {"history", "export", id, "--csv", db}, "history's file"},
      {"another spelling of it", {"history", "export", id, "--xlsx", dir_ + "/data/../data/./history.sqlite3"},
       "history's file"},
      {"a link to it", {"history", "diff", id, id, "--csv", dir_ + "/link.sqlite3"}, "history's file"},
      {"its log", {"history", "export", id, "--csv", db + "-wal"}, "history's file"},
      {"a search onto it", {"search", "连衣裙", "--pages", "1", "--csv", db}, "history's file"},
      {"a shop onto it", {"shop", "http://myshop.tmall.com", "--xlsx", db, "--no-history"}, "history's file"},
      {"a grid onto it", {"listing-end-grid", "--in", day1, "--csv", db}, "history's file"},
      {"a rank query onto it", {"rank", "--item", "1001", "连衣裙", "--csv", db}, "history's file"},
      {"one existing file as both", {"history", "export", id, "--csv", day1, "--xlsx", day1}, "the same file"},
      {"one new file as both", {"history", "export", id, "--csv", dir_ + "/new.csv", "--xlsx", dir_ + "/../" +
           std::filesystem::path(dir_).filename().string() + "/new.csv"}, "the same file"},
      {"page source as both", {"page-source", "tmall-shop", "--in", day1, "--csv", day1, "--xlsx", day1},
       "the same file"},
      {"a search as both", {"search", "连衣裙", "--csv", dir_ + "/s.csv", "--xlsx", dir_ + "/s.csv"}, "the same file"},
      {"a rank query as both", {"rank", "--item", "1001", "连衣裙", "--csv", dir_ + "/r.csv", "--xlsx", dir_ + "/r.csv"},
       "the same file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult r = Cli(c.args);
    // Each case is refused with status 2 before anything is written to standard output.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(market_.RequestsTo(HostRole::TaobaoSearchHost).size(), searchesBefore);  // refused before collecting
  // None of the refused new output files were created.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/new.csv"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/s.csv"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/r.csv"));
  // The history is whole: the collection is listed and exports its bytes.
  ASSERT_EQ(List().size(), 1u);
  const ChildResult again = Cli({"history", "export", id});
  ASSERT_EQ(again.status, 0) << again.err;
  // The saved collection still exports exactly the day-1 bytes.
  EXPECT_TRUE(again.out == ReadFile(day1)) << "the saved collection changed";
}

TEST_F(CliHistory, HistoryThatCannotBeWrittenLeavesTheSearchAndItsExportIntact) {
  const struct {
    const char* name;
    std::string dataDir;
    const char* warning;
  } cases[] = {
      {"folder is a file", dir_ + "/plain-file", "历史记录不可用"},
      {"damaged file", dir_ + "/damaged", "已损坏"},
  };
  // A plain file stands where the data folder should be.
  std::ofstream(dir_ + "/plain-file") << "x";
  std::filesystem::create_directories(dir_ + "/damaged");
  // A file with the database's name whose content is 4096 'Q' bytes, not a database.
  std::ofstream(dir_ + "/damaged/history.sqlite3") << std::string(4096, 'Q');
  const std::string reference = dir_ + "/reference.csv";
  // A run with no history gives the bytes every later run must reproduce.
  ASSERT_EQ(Cli({"search", "连衣裙", "--pages", "1", "--no-history", "--csv", reference}).status, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildSpec spec;
    // No --csv, so the export goes to standard output and is compared with the reference.
    spec.args = {"search", "连衣裙", "--pages", "1"};
    spec.env = {"QUILLARK_HOSTS=" + hosts_, "QUILLARK_DATA_DIR=" + c.dataDir};
    const ChildResult r = Child(QUILLARK_CLI, spec).Wait(kDeadline);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == ReadFile(reference)) << "the export changed";
    // The search still exits 0 and only warns on standard error.
    EXPECT_NE(r.err.find(std::string("quillark-cli search: warning: ")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
  }
}

// history trend over two days of one keyword: the moved price, sales
// written in 万 as a number, a gone item's single point, and the refusals.
TEST_F(CliHistory, TrendFollowsOneItemAcrossTheSavedCollectionsOfItsKeyword) {
  auto trend = [this](std::vector<std::string> extra) {
    std::vector<std::string> args = {"history", "trend"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Cli(args);
  };
  // Before any collection: no lines, no file made.
  ChildResult r = trend({"--kind", "search", "--query", "连衣裙", "--item", "523000001"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/data"));

  ASSERT_EQ(Cli({"search", "连衣裙", "--pages", "1", "--csv", dir_ + "/day1.csv"}).status, 0);
  moved_ = true;
  ASSERT_EQ(Cli({"search", "连衣裙", "--pages", "1", "--csv", dir_ + "/day2.csv"}).status, 0);
  const auto lines = List();
  ASSERT_EQ(lines.size(), 2u);
  // Field 1 is the collection time, and the list is newest first, so lines[1] is day 1.
  const std::string day1 = lines[1][1], day2 = lines[0][1];

  const struct {
    const char* item;
    std::string expected;
  } cases[] = {
      {"523000001", day1 + "\t价格\t59\n" + day1 + "\t销量\t100\n" + day2 + "\t价格\t49\n" + day2 + "\t销量\t100\n"},
      {"523000002", day1 + "\t价格\t60\n" + day1 + "\t销量\t137\n" + day2 + "\t价格\t60\n" + day2 +
                        "\t销量\t12000\n"},
      {"523000003", day1 + "\t价格\t61\n" + day1 + "\t销量\t174\n"},  // gone on day 2: no point, not 0
      {"523999999", day2 + "\t价格\t61\n" + day2 + "\t销量\t174\n"},
      {"1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    r = trend({"--kind", "search", "--query", "连衣裙", "--item", c.item});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.expected);
  }
  r = trend({"--kind", "shop", "--query", "连衣裙", "--item", "523000001"});  // another kind: another query
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");

  const struct {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {
      {{"--kind", "search", "--query", "连衣裙"}, "--item is missing"},
      {{"--kind", "shop", "--query", "x"}, "--item is missing"},
      {{"--kind", "both", "--query", "x", "--item", "1"}, "--kind must be"},
      {{"--query", "x", "--item", "1"}, "--kind is missing"},
      {{"--kind", "search", "--item", "1"}, "--query is missing"},
      {{"--kind", "rank", "--query", "1", "--item", "1"}, "--item is for search and shop"},
      {{"--kind", "search", "--query", "x", "--item", "1", "--keyword", "k"}, "--keyword is for rank"},
  };
  for (const auto& c : refused) {
    r = trend(c.args);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Rank trends from a history file written here: one series per keyword and
// end, not-found and unfetched rows left out, a keyword holding a TAB kept
// in one column, --keyword choosing one; a history that cannot be opened is 1.
TEST_F(CliHistory, RankTrendPrintsOneSeriesPerKeywordAndEnd) {
  {
    // Writes the history directly into the file the child will read. The block closes the store
    // before any child runs.
    HistoryStore store(dir_ + "/data/history.sqlite3");
    // Only the keyword, end and overall-rank columns are filled in.
    auto row = [](const std::string& keyword, const char* end, const char* overall) {
      TextTable::Row r(kRankColumnCount);
      r[kRankColKeyword] = G(keyword.c_str());
      r[kRankColEnd] = G(end);
      r[kRankColOverall] = G(overall);
      return r;
    };
    HistoryEntry e;
    e.kind = CollectionKind::Rank;
    e.query = "590001";
    e.schema = "rank";
    // Times are in seconds: 1000 s prints as 00:16:40 and 2000 s as 00:33:20 under TZ=UTC.
    e.startedAt = 1000;
    // A zero returned by Save fails the test.
    ASSERT_NE(store.Save(e, {row("裙", "电脑端", "12"), row("裙", "手机端", "前3页未找到"), row("a\tb", "电脑端", "7")}), 0);
    e.startedAt = 2000;
    ASSERT_NE(store.Save(e, {row("裙", "电脑端", "8"), row("裙", "手机端", "30"), row("a\tb", "电脑端", "第1页未能获取")}), 0);
  }
  const std::vector<std::string> base = {"history", "trend", "--kind", "rank", "--query", "590001"};
  ChildSpec spec;
  spec.args = base;
  spec.env = {"QUILLARK_DATA_DIR=" + dir_ + "/data", "TZ=UTC"};
  ChildResult r = Child(QUILLARK_CLI, spec).Wait(kDeadline);
  EXPECT_EQ(r.status, 0) << r.err;
  // The not-found row and the unfetched row are left out. The keyword's TAB prints as \t, and each
  // series is named by keyword then end.
  EXPECT_EQ(r.out,
            "1970-01-01 00:16:40\t裙 电脑端\t12\n"
            "1970-01-01 00:16:40\ta\\tb 电脑端\t7\n"
            "1970-01-01 00:33:20\t裙 电脑端\t8\n"
            "1970-01-01 00:33:20\t裙 手机端\t30\n");
  // --keyword keeps only that keyword's series, across both collections.
  spec.args.insert(spec.args.end(), {"--keyword", "裙"});
  r = Child(QUILLARK_CLI, spec).Wait(kDeadline);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1970-01-01 00:16:40\t裙 电脑端\t12\n1970-01-01 00:33:20\t裙 电脑端\t8\n"
                   "1970-01-01 00:33:20\t裙 手机端\t30\n");

  // A history file that is a folder cannot be opened.
  std::filesystem::create_directories(dir_ + "/blocked/history.sqlite3");
  spec.args = base;
  spec.env = {"QUILLARK_DATA_DIR=" + dir_ + "/blocked"};
  r = Child(QUILLARK_CLI, spec).Wait(kDeadline);
  // An unopenable history gives status 1, not the 2 used for refused arguments.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("quillark-cli history: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quillark
