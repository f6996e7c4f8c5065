// DownloadToFile: the target is replaced only by a whole answer; every
// failure leaves the earlier file byte for byte and no temporary file behind.
#include "core/web/download.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::Ok;
using testing::Response;
namespace fs = std::filesystem;

// Each case works in a folder holding only picture.jpg with kGood in it, so FilesInDir can tell
// whether a download left a temporary file beside the target.
class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named by process id so concurrent test processes keep apart; it is cleared
    // first in case an earlier run left it.
    dir_ = fs::temp_directory_path() / ("quillark_download_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    target_ = (dir_ / "picture.jpg").string();
    // The unnamed ofstream is flushed and closed at the end of this statement, so the good file is
    // on disk before the test body runs.
    std::ofstream(target_, std::ios::binary) << kGood;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Counts every entry in the folder: 1 means only the target is there.
  std::size_t FilesInDir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  // The bytes every failing case must leave in the target unchanged.
  static constexpr const char* kGood = "the good file that was here before";
  fs::path dir_;
  std::string target_;
};

TEST_F(Download, WholeAnswerReplacesTheFileAndProgressIsReported) {
  FakeMarketplace m;
  const std::string body(300000, 'd');
  m.Serve(HostRole::TaobaoItemHost, "/p.jpg", Ok(body, "image/jpeg"));
  std::int64_t lastReceived = -1, lastTotal = -1;
  DownloadOptions options;
  options.allowPlainHttp = true;
  // Checks that the received count never goes down; returning true lets the download go on.
  options.progress = [&](std::int64_t received, std::int64_t total) {
    EXPECT_GE(received, lastReceived);
    lastReceived = received;
    lastTotal = total;
    return true;
  };
  RequestResult result;
  ASSERT_TRUE(DownloadToFile(m.Url(HostRole::TaobaoItemHost, "/p.jpg"), target_, options, &result));
  EXPECT_EQ(Read(target_), body);
  // After a whole answer the last report gives the body size both as received and as total.
  EXPECT_EQ(lastReceived, 300000);
  EXPECT_EQ(lastTotal, 300000);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.bytes, body.size());
  EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(Download, FailuresLeaveTheEarlierFileAsItWas) {
  FakeMarketplace m;
  const std::string body(200000, 'b');
  Response reset = Ok(body);
  reset.fault = Response::Fault::ResetMidBody;
  m.Serve(HostRole::TaobaoItemHost, "/reset.jpg", reset);
  m.Serve(HostRole::TaobaoItemHost, "/gone.jpg", testing::Status(404, "not found page"));
  Response huge = Ok("x");
  huge.fault = Response::Fault::Large;
  huge.largeBytes = 5 * 1024 * 1024;
  m.Serve(HostRole::TaobaoItemHost, "/huge.jpg", huge);
  Response slow = Ok(std::string(100000, 's'));
  slow.fault = Response::Fault::Trickle;
  slow.trickleBytesPerChunk = 1000;
  slow.trickleDelayMs = 20;
  m.Serve(HostRole::TaobaoItemHost, "/slow.jpg", slow);

  // path empty means the target; curlCode -1 accepts any code but CURLE_OK, for the reset case;
  // requested says whether the fake server should see a request at all.
  struct Case {
    const char* name;
    std::string url;
    bool allowPlainHttp;
    std::string path;  // empty: the good file
    int curlCode;
    bool cancelled;
    bool requested;
  };
  const auto url = [&](const char* p) { return m.Url(HostRole::TaobaoItemHost, p); };
  // The plain-http, other-scheme and missing-folder cases expect no request, so the download must
  // refuse before anything is sent.
  const Case cases[] = {
      {"cut off midway", url("/reset.jpg"), true, "", -1, false, true},
      {"error status", url("/gone.jpg"), true, "", CURLE_HTTP_RETURNED_ERROR, false, true},
      {"larger than allowed", url("/huge.jpg"), true, "", CURLE_FILESIZE_EXCEEDED, false, true},
      {"cancelled by the caller", url("/slow.jpg"), true, "", CURLE_ABORTED_BY_CALLBACK, true, true},
      {"plain http not allowed", url("/gone.jpg"), false, "", CURLE_UNSUPPORTED_PROTOCOL, false, false},
      {"other scheme", "file:///etc/passwd", true, "", CURLE_UNSUPPORTED_PROTOCOL, false, false},
      {"folder missing", url("/gone.jpg"), true, (dir_ / "missing" / "p.jpg").string(), CURLE_WRITE_ERROR, false,
       false},
  };
  for (const Case& c : cases) {
    // Requests are cleared per case so the requested check sees only this case's traffic.
    m.ClearRequests();
    DownloadOptions options;
    options.allowPlainHttp = c.allowPlainHttp;
    // 1 MiB is below the 5 MiB huge answer, so that case must end with CURLE_FILESIZE_EXCEEDED.
    options.maxBytes = 1024 * 1024;
    int calls = 0;
    options.progress = [&](std::int64_t received, std::int64_t) {
      ++calls;
      // Returning false asks the download to stop; the slow answer sends 1000 bytes per 20 ms, so
      // 3000 bytes arrive after three chunks, long before its 100000 bytes end.
      return !(c.cancelled && received >= 3000);  // cancel once the answer is under way
    };
    RequestResult result;
    EXPECT_FALSE(DownloadToFile(c.url, c.path.empty() ? target_ : c.path, options, &result)) << c.name;
    // The target is read even when c.path names another file, to show it kept kGood.
    EXPECT_EQ(Read(target_), kGood) << c.name;
    EXPECT_EQ(FilesInDir(), 1u) << c.name;  // no temporary file left behind
    if (c.curlCode >= 0) {
      EXPECT_EQ(result.curlCode, c.curlCode) << c.name << ": " << result.curlError;
    } else {
      EXPECT_NE(result.curlCode, CURLE_OK) << c.name;
    }
    // Every failure must come with an error text, not just a code.
    EXPECT_FALSE(result.curlError.empty()) << c.name;
    EXPECT_EQ(result.cancelled, c.cancelled) << c.name;
    EXPECT_EQ(!m.Requests().empty(), c.requested) << c.name;
  }
}

}  // namespace
}  // namespace quillark
