// quillark-cli against hostile input, failing outputs and stop signals: each
// case ends with a message and a status, never by hanging, aborting or
// replacing a good file with a cut-off one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/lists/csv.h"
#include "core/lists/list_operations.h"
#include "core/lists/search_list.h"
#include "core/model/text_table.h"
#include "core/text/charset.h"
#include "core/text/text.h"
#include "tests/cli/child_process.h"
#include "tests/cli/cli_process.h"
#include "tests/support/demo_keywords.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::ChildResult;
using testing::ChildSpec;
using testing::FakeMarketplace;
using testing::Fixture;
using testing::ReadFile;
using testing::RecordedRequest;

constexpr auto kDeadline = std::chrono::seconds(60);

ChildSpec Spec(std::vector<std::string> args, std::vector<std::string> env = {}, std::string stdoutPath = {},
               long long fileSizeLimit = -1) {
  ChildSpec spec;
  spec.args = std::move(args);
  spec.env = std::move(env);
  spec.stdoutPath = std::move(stdoutPath);
  spec.fileSizeLimit = fileSizeLimit;
  return spec;
}

class CliHostile : public ::testing::Test {
 protected:
  CliHostile() : dir_(testing::PrivateTempDir() + "/hostile") {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    hosts_ = market_.WriteHostsFile(dir_ + "/hosts.txt");
    market_.ServeFixture(HostRole::MakerSiteHost, "/zhengzhe.txt", "makersitehost/zhengzhe.txt", "text/plain");
    // Page 1 answers at once; later pages wait, so a test can act while the
    // collection holds page 1's rows and is still running.
    market_.Handle(HostRole::TaobaoSearchHost, "/search", [this](const RecordedRequest& r) {
      if (r.target.ends_with("&s=0")) return testing::Ok(Fixture("taobaosearchhost/search_all_s0.html"));
      {
        std::lock_guard lock(mutex_);
        ++laterPages_;
      }
      changed_.notify_all();
      testing::Response slow = testing::Ok(Fixture("taobaosearchhost/search_all_s88.html"));
      slow.delayMs = laterPageDelayMs_;
      return slow;
    });
  }

  ChildResult Run(ChildSpec spec) {
    spec.env.push_back("QUILLARK_HOSTS=" + hosts_);
    // Saved collections go to this test's own folder, not one that parallel tests share.
    spec.env.push_back("QUILLARK_DATA_DIR=" + dir_ + "/data");
    Child child(QUILLARK_CLI, spec);
    return child.Wait(kDeadline);
  }

  // A small search list as the window's export writes it.
  std::string ListFile() {
    TextTable list(kSearchColumnCount);
    for (int i = 1; i <= 3; ++i) {
      TextTable::Row row(kSearchColumnCount);
      row[kColItemId] = std::to_string(1000 + i);
      row[kColSalePrice] = std::to_string(10 * i);
      row[kColSales] = std::to_string(i);
      row[kColListingEnd] = "2016/8/5 9:30:00";
      list.AppendRow(row);
    }
    const std::string path = dir_ + "/list.csv";
    std::ofstream(path, std::ios::binary) << ExportListCsvText(SearchListCsvHeader(), list);
    return path;
  }

  // Waits until a page after the first was asked for: page 1's rows are
  // then written.
  bool WaitForLaterPage(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return laterPages_ >= count; });
  }

  std::string dir_, hosts_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int laterPages_ = 0;
  int laterPageDelayMs_ = 0;
  FakeMarketplace market_;
};

TEST_F(CliHostile, InputThatIsNoRegularFileIsRefusedAtOnce) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer ever opens it
  const std::string sparse = dir_ + "/huge.csv";
  { std::ofstream(sparse, std::ios::binary) << SearchListCsvHeader() << "\r\n"; }
  fs::resize_file(sparse, std::uintmax_t{3} << 30);  // 3 GB, nearly all holes
  const struct {
    std::string path;
    const char* says;
  } cases[] = {
      {dir_, "it is a directory, not a regular file"},
      {fifo, "it is a FIFO, not a regular file"},
      {"/dev/zero", "it is a device, not a regular file"},
      {"/proc/self/mem", "it is a file of the kernel"},
      {sparse, "it is larger than 2 GB"},
  };
  for (const char* command : {"price-bands", "listing-end-grid"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command) + " " + c.path);
      const ChildResult r = Run(Spec({command, "--in", c.path}));
      ASSERT_FALSE(r.timedOut);
      EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find(std::string("quillark-cli ") + command + ": cannot read " + c.path + ": " + c.says),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST_F(CliHostile, HostFileThatIsNoSmallRegularFileStopsTheProgram) {
  const std::string list = ListFile();
  const std::string fifo = dir_ + "/hosts.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir_ + "/hosts.big";
  {
    std::ofstream out(big, std::ios::binary);
    out << ReadFile(hosts_);
    out << std::string(2 << 20, '#');  // 2 MB: one long comment after good lines
  }
  const std::string odd = dir_ + "/hosts\x1b[2J\x07";
  fs::create_directories(odd);
  const struct {
    std::string path, shown;
    const char* says;
  } cases[] = {
      {dir_, dir_, "it is a directory, not a regular file"},
      {fifo, fifo, "it is a FIFO, not a regular file"},
      {"/dev/zero", "/dev/zero", "it is a device, not a regular file"},
      {big, big, "it is larger than 1 MB"},
      {odd, dir_ + "/hosts\\x1b[2J\\x07", "it is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const ChildSpec spec = Spec({"price-bands", "--in", list}, {"QUILLARK_HOSTS=" + c.path});
    Child child(QUILLARK_CLI, spec);  // QUILLARK_HOSTS as given, not the fixture's
    const ChildResult r = child.Wait(kDeadline);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("quillark-cli: cannot use the host file " + c.shown + ": " + c.says), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
}

// A request log that is no regular file (a FIFO nobody reads, a device)
// is warned about once and not used; the command runs as without a log.
TEST_F(CliHostile, RequestLogThatIsNoRegularFileIsWarnedAboutOnce) {
  testing::ServeKeywordRoutes(market_, 0, 1);
  const std::string fifo = dir_ + "/log.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string source = dir_ + "/page.html";
  std::ofstream(source, std::ios::binary) << "<html></html>";
  const struct {
    std::string log;
    const char* says;
  } logs[] = {{fifo, "it is a FIFO, not a regular file"}, {"/dev/null", "it is a device, not a regular file"}};
  for (const auto& l : logs) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"best-category", "连衣裙"}, {"page-source", "tmall-shop", "--in", source}}) {
      SCOPED_TRACE(args[0] + " " + l.log);
      const ChildResult r = Run(Spec(args, {"QUILLARK_LOG=" + l.log}));
      ASSERT_FALSE(r.timedOut);
      EXPECT_EQ(r.status, 0) << r.err;
      const std::string warning = "quillark-cli: warning: QUILLARK_LOG: " + l.log + ": " + l.says;
      const std::size_t at = r.err.find(warning);
      EXPECT_NE(at, std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("QUILLARK_LOG", at + warning.size()), std::string::npos) << r.err;
    }
  }
}

TEST_F(CliHostile, FailingStandardOutputIsReported) {
  const std::string list = ListFile();
  const std::vector<std::vector<std::string>> cases = {
      {"search", "连衣裙", "--pages", "1"},
      {"listing-end-grid", "--in", list},
      {"price-bands", "--in", list},
      {"--help"},
      {"search", "--help"},
      {"--version"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const ChildResult r = Run(Spec(args, {}, "/dev/full"));
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write standard output: No space left on device"), std::string::npos) << r.err;
  }
}

TEST_F(CliHostile, FailedExportLeavesThePreviousFile) {
  const std::string list = ListFile();
  const std::string good = "a good earlier export\r\n" + std::string(40000, 'g');
  const struct {
    std::vector<std::string> args;
    std::string target;
    long long limit;
    const char* says;
  } cases[] = {
      // A size limit, as `ulimit -f` sets it: the export is larger.
      {{"search", "连衣裙", "--pages", "1", "--csv"}, dir_ + "/search.csv", 256, "File too large"},
      {{"listing-end-grid", "--in", list, "--now", "2016-08-05 08:00:00", "--csv"}, dir_ + "/grid.csv", 256,
       "File too large"},
      {{"listing-end-grid", "--in", list, "--csv"}, dir_ + "/no/such/folder/grid.csv", -1,
       "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    if (c.limit >= 0) std::ofstream(c.target, std::ios::binary) << good;
    std::vector<std::string> args = c.args;
    args.push_back(c.target);
    const ChildResult r = Run(Spec(args, {}, {}, c.limit));
    ASSERT_FALSE(r.timedOut);
    EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + c.target + ": " + c.says), std::string::npos) << r.err;
    if (c.limit >= 0) {
      EXPECT_EQ(ReadFile(c.target), good);
    }
  }
  // No temporary file is left beside the targets.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".quillark-")) << entry.path();
}

TEST_F(CliHostile, StopSignalsEndTheSearchWithTheRowsCollected) {
  laterPageDelayMs_ = 120000;  // the stop must end the request, not the answer
  const struct {
    int signal;
    const char* name;
    int status;
    bool toFile;
  } cases[] = {
      {SIGINT, "SIGINT", 130, true},
      {SIGTERM, "SIGTERM", 143, false},
      {SIGHUP, "SIGHUP", 129, true},
  };
  int laterPages = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string csv = dir_ + "/stopped_" + c.name + ".csv";
    ChildSpec spec = Spec({"search", "连衣裙", "--pages", "3"}, {"QUILLARK_HOSTS=" + hosts_, "QUILLARK_DATA_DIR=" + dir_ + "/data"});
    if (c.toFile) {
      spec.args.push_back("--csv");
      spec.args.push_back(csv);
    }
    Child child(QUILLARK_CLI, spec);
    ASSERT_TRUE(WaitForLaterPage(++laterPages)) << "page 2 was never asked for";
    const auto sent = std::chrono::steady_clock::now();
    child.Signal(c.signal);
    const ChildResult r = child.Wait(kDeadline);
    ASSERT_FALSE(r.timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(20));
    EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(std::string("collection stopped by ") + c.name), std::string::npos) << r.err;
    const std::string written = c.toFile ? ReadFile(csv) : r.out;
    EXPECT_TRUE(written.starts_with(SearchListCsvHeader() + "\r\n")) << written.substr(0, 200);
    EXPECT_NE(written.find(G("2016夏季新款雪纺连衣裙女")), std::string::npos);  // an item of page 1
    // Every item of page 1 (48 in its page) is in the file.
    const CsvParseResult parsed = ParseCsv(written);
    ASSERT_EQ(parsed.error, "");
    int items = 0;
    for (std::size_t i = 1; i < parsed.records.size(); ++i)
      if (parsed.records[i].size() > kColItemId && !parsed.records[i][kColItemId].empty()) ++items;
    EXPECT_EQ(items, 48);
    if (c.toFile) {
      EXPECT_EQ(r.out, "");
    }
  }
}

// Rows saved in the history, as `history list` shows them.
std::size_t HistoryLines(const std::string& out) {
  std::size_t lines = 0;
  for (char c : out) lines += c == '\n';
  return lines;
}

// An output named by --csv or --xlsx that is a FIFO: with no reader the
// command says so at once; with a reader that never reads, a stop signal
// ends the write. Either way the collection is in the history.
TEST_F(CliHostile, AFifoOutputNeverHoldsTheCommand) {
  const std::string fifo = dir_ + "/out.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto historyList = [this] {
    return Run(Spec({"history", "list"}));
  };
  for (const char* option : {"--csv", "--xlsx"}) {
    SCOPED_TRACE(option);
    const ChildResult r = Run(Spec({"search", "连衣裙", "--pages", "1", option, fifo}));
    ASSERT_FALSE(r.timedOut) << "the command waited for a reader";
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + fifo + ": no process reads the FIFO"), std::string::npos) << r.err;
  }
  EXPECT_EQ(HistoryLines(historyList().out), 2u);

  // A reader that never reads, its pipe made small so the list fills it.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  ChildSpec spec = Spec({"search", "连衣裙", "--pages", "1", "--csv", fifo},
                        {"QUILLARK_HOSTS=" + hosts_, "QUILLARK_DATA_DIR=" + dir_ + "/data"});
  Child child(QUILLARK_CLI, spec);
  int queued = 0;
  for (int i = 0; i < 600 && queued < 4096; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::ioctl(reader, FIONREAD, &queued);
  }
  ASSERT_GE(queued, 4096) << "the list never filled the pipe";
  child.Signal(SIGTERM);
  const ChildResult r = child.Wait(std::chrono::seconds(20));
  ::close(reader);
  ASSERT_FALSE(r.timedOut) << "the stop signal did not end the write";
  EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(r.status, 143) << r.err;
  EXPECT_NE(r.err.find("cannot write " + fifo + ": stopped by SIGTERM"), std::string::npos) << r.err;
  EXPECT_EQ(HistoryLines(historyList().out), 3u);
}

// CSV on standard output: a terminal gets every cell's control characters
// replaced (in UTF-8, as other printed server text); a pipe gets the bytes
// as exported.
TEST_F(CliHostile, CsvOnATerminalCarriesNoControlCharacters) {
  const std::string hostile = "\x1b]0;owned\x07\x1b[2J连衣裙";
  market_.Handle(HostRole::TaobaoSearchHost, "/search", [hostile](const RecordedRequest&) {
    return testing::Ok(ReplaceExact(Fixture("taobaosearchhost/search_all_s0.html"), "2016夏季新款雪纺连衣裙女", hostile));
  });

  const ChildResult piped = Run(Spec({"search", "连衣裙", "--pages", "1", "--no-history"}));
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.out.find(Utf8ToGbk(hostile)), std::string::npos);

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  std::string shown;
  // Read as it comes: a terminal holds only so much unread.
  std::thread reader([master, &shown] {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
      else if (n < 0 && errno == EINTR) continue;
      else break;  // EIO once the command closed the terminal
    }
  });
  const ChildResult r = Run(Spec({"search", "连衣裙", "--pages", "1", "--no-history"}, {}, terminal));
  reader.join();
  ::close(master);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  EXPECT_EQ(shown.find('\x07'), std::string::npos);
  EXPECT_NE(shown.find("?]0;owned??[2J连衣裙"), std::string::npos) << shown.substr(0, 400);
  EXPECT_NE(shown.find("商品ID"), std::string::npos);  // the header, in UTF-8
}

}  // namespace
}  // namespace quillark
