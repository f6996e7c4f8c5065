// QUILLARK_LOG: one whole line per request or note, seven TAB-separated
// fields, and never a cookie or a request body.
#include "core/web/request_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "core/web/http.h"
#include "tests/cli/cli_process.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/wait_until.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::Ok;
using testing::WaitUntil;

// Splits a line on every TAB and keeps empty fields, so "a\t\tb" gives "a", "", "b" and a line
// with no TAB gives one field; a TAB left inside a value would show up as an extra field and fail
// the count of seven.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    const auto tab = line.find('\t', pos);
    out.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
    if (tab == std::string::npos) return out;
    pos = tab + 1;
  }
}

// Points QUILLARK_LOG at a fresh file for each test and removes it afterwards, so Text() and
// Lines() see only what that test logged.
class RequestLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test binaries that run at the same time from writing into
    // one log file.
    path_ = (std::filesystem::temp_directory_path() / ("quillark_log_" + std::to_string(::getpid()) + ".tsv")).string();
    // A leftover file from an earlier run would add lines to every count below.
    std::filesystem::remove(path_);
    ::setenv("QUILLARK_LOG", path_.c_str(), 1);
    // Called after setenv so that the reset takes the new path into account.
    ResetRequestLogForTests();
  }
  void TearDown() override {
    ::unsetenv("QUILLARK_LOG");
    // Called after unsetenv so that later tests in this binary start with logging off.
    ResetRequestLogForTests();
    std::filesystem::remove(path_);
  }
  // Binary mode returns the bytes as written, with no newline translation; a missing file gives an
  // empty string.
  std::string Text() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // getline drops the final newline without adding an empty entry, so the size equals the number
  // of whole lines.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    std::istringstream in(Text());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::string path_;
};

TEST_F(RequestLog, EveryRoutineAndNoteWritesOneLine) {
  FakeMarketplace m;
  // The bodies are 10 and 4 bytes long, which is where the "10" and "4" in the bytes column come
  // from.
  m.Serve(HostRole::TaobaoSearchHost, "/search", Ok("0123456789"));
  m.Serve(HostRole::TaobaoSearchHost, "/missing", testing::Status(404, "gone"));
  // The URL is passed with a raw space, but every routine except HttpInetRequest is expected to
  // log it as asRequested, with the space written as %20.
  const std::string url = m.Url(HostRole::TaobaoSearchHost, "/search?q=a b");
  const std::string asRequested = m.Url(HostRole::TaobaoSearchHost, "/search?q=a%20b");
  // HttpInetRequest's line is expected to carry this URL built from the bare host, not the form
  // m.Url returns.
  const std::string inetUrl = "http://" + m.Host(HostRole::TaobaoSearchHost) + "/search?q=a%20b";
  HttpComRequest(url, HttpMethod::Post, "x=1");
  HttpApiRequest(url);
  HttpInetRequest(url);
  PlainGet(m.Url(HostRole::TaobaoSearchHost, "/missing"));
  // A HEAD answer has no body, so its line expects status 200 and 0 bytes.
  HttpComRequest(url, HttpMethod::Head);
  // No answer is expected from port 1, so this line should show status 0, 0 bytes and an error
  // text.
  PlainGet("http://127.0.0.1:1/");
  // The TAB and newline in this note would split the line or add a field unless both are written
  // as spaces, as the last check expects.
  LogRequestNote(url, "page 1 answered\tbut\nyielded no items");

  struct Expected {
    std::string method, url, status, bytes;
    bool error;
  };
  // One row per call above, in the same order; error says whether field 6 must be non-empty.
  const Expected expected[] = {
      {"POST", asRequested, "200", "10", false},
      {"GET", asRequested, "200", "10", false},
      {"GET", inetUrl, "200", "10", false},
      {"GET", m.Url(HostRole::TaobaoSearchHost, "/missing"), "404", "4", false},
      {"HEAD", asRequested, "200", "0", false},
      {"GET", "http://127.0.0.1:1/", "0", "0", true},
      {"NOTE", asRequested, "", "", true},
  };
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), std::size(expected)) << Text();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto f = Fields(lines[i]);
    ASSERT_EQ(f.size(), 7u) << lines[i];
    EXPECT_EQ(f[0].size(), 23u) << lines[i];  // "2024-05-01 13:45:07.123"
    EXPECT_EQ(f[1], expected[i].method) << lines[i];
    EXPECT_EQ(f[2], expected[i].url) << lines[i];
    EXPECT_EQ(f[3], expected[i].status) << lines[i];
    EXPECT_EQ(f[4], expected[i].bytes) << lines[i];
    // Notes leave field 5 empty, while every request must put a non-empty run of digits there.
    if (f[1] == "NOTE") {
      EXPECT_EQ(f[5], "") << lines[i];
    } else {
      EXPECT_FALSE(f[5].empty()) << lines[i];
      EXPECT_EQ(f[5].find_first_not_of("0123456789"), std::string::npos) << lines[i];
    }
    EXPECT_EQ(!f[6].empty(), expected[i].error) << lines[i];
  }
  EXPECT_EQ(Fields(lines[5])[6].substr(0, 8), "curl 7: ");
  EXPECT_EQ(Fields(lines[6])[6], "page 1 answered but yielded no items");
}

TEST_F(RequestLog, NeverHoldsCookiesOrRequestBodies) {
  FakeMarketplace m;
  testing::Response setsCookies = Ok("page");
  // The two spellings of the header name check that the filter does not depend on case.
  setsCookies.headers = {{"Set-Cookie", "answered=SETCOOKIEVALUE; Path=/"}, {"set-cookie", "lower=LOWERSETVALUE"}};
  m.Serve(HostRole::ItemModuleHost, "/set", setsCookies);
  m.Serve(HostRole::ItemModuleHost, "/next", Ok("next"));
  const std::string setUrl = m.Url(HostRole::ItemModuleHost, "/set");
  const std::string nextUrl = m.Url(HostRole::ItemModuleHost, "/next");

  std::string jar = "jarred=JARVALUE";
  std::string headers = "Cookie: HEADERCOOKIEVALUE\r\nX-Other: 1";
  HttpComRequest(setUrl, HttpMethod::Post, "password=POSTBODYVALUE", &jar, &headers);
  HttpComRequest(nextUrl, HttpMethod::Get, {}, &jar);  // sends the merged jar
  HttpInetRequest(setUrl);
  HttpInetRequest(nextUrl);  // the process store sends what the answer set
  HttpApiRequest(setUrl);
  PlainGet(setUrl);
  // These asserts prove the secrets really travelled in requests and answers, so their absence
  // from the log shows they were kept out of it.
  const auto reqs = m.Requests();
  ASSERT_EQ(reqs.size(), 6u);
  ASSERT_NE(reqs[1].Header("Cookie").find("SETCOOKIEVALUE"), std::string::npos);  // the values did travel
  ASSERT_NE(reqs[3].Header("Cookie").find("SETCOOKIEVALUE"), std::string::npos);
  ASSERT_EQ(reqs[0].body, "password=POSTBODYVALUE");

  const std::string text = Text();
  EXPECT_EQ(Lines().size(), 6u) << text;
  // "ookie" catches any header name spelled Cookie or cookie, in either case of the first letter.
  for (const char* secret :
       {"SETCOOKIEVALUE", "LOWERSETVALUE", "JARVALUE", "HEADERCOOKIEVALUE", "POSTBODYVALUE", "ookie"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;

  // The process store outlives the test: expire what it took.
  testing::Response clears = Ok("cleared");
  // Max-Age=0 expires the two cookies the shared store kept from /set, so later tests in this
  // process do not send them.
  clears.headers = {{"Set-Cookie", "answered=; Max-Age=0; Path=/"}, {"Set-Cookie", "lower=; Max-Age=0; Path=/"}};
  m.Serve(HostRole::ItemModuleHost, "/clear", clears);
  HttpInetRequest(m.Url(HostRole::ItemModuleHost, "/clear"));
}

TEST_F(RequestLog, LinesFromManyThreadsStayWhole) {
  constexpr int kThreads = 8, kNotes = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kNotes; ++i)
        LogRequestNote("http://x.localhost/" + std::to_string(t), std::string(200, static_cast<char>('a' + t)));
    });
  for (auto& th : threads) th.join();
  const auto lines = Lines();
  // 8 × 100 = 800 lines exactly, so no line was lost or split in two.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kNotes));
  for (const auto& line : lines) {
    const auto f = Fields(line);
    ASSERT_EQ(f.size(), 7u) << line;
    // For thread 3 the URL ends in '3', so the letter is 'a' + 3 = 'd', and field 6 must be 200 of
    // that letter only.
    const char letter = static_cast<char>('a' + (f[2].back() - '0'));
    EXPECT_EQ(f[6], std::string(200, letter)) << line;
  }
}

// Only a regular file is the log. Anything else named by QUILLARK_LOG gives
// one warning and no log, and never blocks: a FIFO without a reader would
// hold the first request's open forever, one with a reader would get the lines.
TEST(RequestLogNotAFile, GivesOneWarningAndNoLog) {
  const std::string dir = testing::PrivateTempDir() + "/log_not_a_file";
  std::filesystem::create_directories(dir);
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool reader;  // a reader holds the FIFO open
    const char* why;
  } cases[] = {
      {fifo, false, "it is a FIFO, not a regular file"},
      {fifo, true, "it is a FIFO, not a regular file"},
      {dir, false, "it is a directory, not a regular file"},
      {"/dev/null", false, "it is a device, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.reader ? " with a reader" : ""));
    // A non-blocking read open succeeds with no writer present, so the FIFO has a reader before
    // the logger opens it.
    const int reader = c.reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    ::setenv("QUILLARK_LOG", c.path.c_str(), 1);
    ResetRequestLogForTests();
    std::atomic<bool> done{false};
    std::string warning;
    // The first note runs on its own thread, so an open that blocks shows up as a timeout instead
    // of hanging the test.
    std::thread first([&] {
      LogRequestNote("http://x.localhost/", "first");
      warning = CheckRequestLog();
      done = true;
    });
    const bool blocked = !WaitUntil([&] { return done.load(); }, 10000);
    // A blocked open ends once a reader comes, so the test always ends.
    const int unblock = blocked ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    first.join();
    EXPECT_FALSE(blocked) << "the first line's open blocked";
    EXPECT_NE(warning.find(c.why), std::string::npos) << warning;
    // The warning must name the variable and the path, then give the reason.
    EXPECT_NE(warning.find("QUILLARK_LOG: " + c.path + ": "), std::string::npos) << warning;
    // A second check returns nothing: the warning is given once.
    EXPECT_EQ(CheckRequestLog(), "") << "one warning";
    EXPECT_FALSE(RequestLogEnabled());
    LogRequestNote("http://x.localhost/", "second");
    for (int fd : {reader, unblock}) {
      if (fd < 0) continue;
      char buffer[64];
      // With no writer the non-blocking read returns 0 or -1; a positive count means logged bytes
      // reached the FIFO.
      EXPECT_LE(::read(fd, buffer, sizeof buffer), 0) << "a line reached the FIFO";
      ::close(fd);
    }
  }
  ::unsetenv("QUILLARK_LOG");
  ResetRequestLogForTests();
}

// With the variable unset, logging is reported as off and a note is dropped.
TEST(RequestLogOff, WritesNothingWithoutTheVariable) {
  ::unsetenv("QUILLARK_LOG");
  ResetRequestLogForTests();
  EXPECT_FALSE(RequestLogEnabled());
  LogRequestNote("http://x.localhost/", "nothing");  // must not fail or write anywhere
}

}  // namespace
}  // namespace quillark
