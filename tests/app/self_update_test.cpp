/*
 * Checks the self-update pieces: where the new program file goes, how download progress turns into
 * a bar position and text, how a downloaded file's MD5 is compared, and the desktop shortcut
 * written afterwards. UpdateDownload runs a transfer after Start and reports through a callback,
 * first a TotalSize notification and then either Finished or Error; destroying the object cancels
 * it. Plain http links are refused unless AllowPlainHttpUpdateForTests is switched on, which only
 * the DownloadTest fixture does and undoes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "app/self_update.h"
#include "app/update_download.h"
#include "core/text/charset.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::Response;
namespace fs = std::filesystem;

// The process id keeps parallel runs apart, and the folder is wiped first so files left by an
// earlier run cannot affect a test.
fs::path TempDir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("quillark_app_test_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Reads the whole file as bytes, so contents compare exactly.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SelfUpdate, TargetFileSitsBesideTheProgram) {
#ifdef _WIN32
  // The folder and name are joined with '/', even after a Windows folder.
  EXPECT_EQ(UpdateTargetPath("C:\\apps", "3.96"), "C:\\apps/Quillark3.96.exe");
#else
  EXPECT_EQ(UpdateTargetPath("/opt/quillark", "3.96"), "/opt/quillark/Quillark3.96");
  // A trailing slash on the folder is not doubled.
  EXPECT_EQ(UpdateTargetPath("/opt/quillark/", "4.0"), "/opt/quillark/Quillark4.0");
#endif
}

// Position is done / total × 100 rounded to nearest and held at 100; with no total yet it stays 0,
// so 5000 bytes over 0 still show 0.
TEST(SelfUpdate, ProgressFollowsTheReportedTotal) {
  struct Case {
    double done, total;
    int position;
  };
  const Case cases[] = {
      {0, 0, 0},           // total not reported yet
      {5000, 0, 0},        // bytes arrive before the total: still 0
      {0, 1000, 0},
      {4, 1000, 0},        // 0.4 rounds down
      {5, 1000, 1},        // 0.5 rounds up
      {333, 1000, 33},
      {995, 1000, 100},    // rounding reaches the maximum
      {1000, 1000, 100},
      {2000, 1000, 100},   // never past the bar's maximum
  };
  for (const Case& c : cases) {
    const UpdateProgress p = ComputeUpdateProgress(c.done, c.total);
    EXPECT_EQ(p.position, c.position) << c.done << "/" << c.total;
    EXPECT_EQ(p.percentage, c.position);
  }
}

TEST(SelfUpdate, ProgressTextBeforeTheSizeIsKnownEndsInZeroPercent) {
  // A transfer whose total is still unknown reports 0%, which is what the text ends in.
  const std::string text = UpdateProgressText("3.96", ComputeUpdateProgress(12345, 0).percentage);
  EXPECT_EQ(GbkToUtf8(text), "当前版本3.95    最新版本3.96    自动更新中，已下载0%");
}

TEST(SelfUpdate, DigestComparisonIgnoresLetterCase) {
  const fs::path dir = TempDir("digest");
  const fs::path file = dir / "Quillark3.96";
  std::ofstream(file, std::ios::binary) << "The quick brown fox jumps over the lazy dog";
  // The digest text is uppercase hex, so the comparison must ignore case to accept a lowercase
  // expected value.
  EXPECT_EQ(Md5HexUpper("The quick brown fox jumps over the lazy dog"), "9E107D9D372BB6826BD81D3542A419D6");
  struct Case {
    const char* expected;
    bool matches;
  };
  const Case cases[] = {
      {"9E107D9D372BB6826BD81D3542A419D6", true},
      {"9e107d9d372bb6826bd81d3542a419d6", true},
      {"9E107D9D372BB6826BD81D3542A419D7", false},
      {"9E107D9D372BB6826BD81D3542A419D", false},
      {"", false},
  };
  // A digest one character short or empty never matches, even as a prefix.
  for (const Case& c : cases) EXPECT_EQ(FileDigestMatches(file.string(), c.expected), c.matches) << c.expected;
  // A file that cannot be read does not match any digest.
  EXPECT_FALSE(FileDigestMatches((dir / "missing").string(), "D41D8CD98F00B204E9800998ECF8427E"));
  fs::remove_all(dir);
}

TEST(SelfUpdate, DesktopShortcutPointsAtTheNewFile) {
  const fs::path dir = TempDir("shortcut");
  const std::string target = "/opt/my apps/Quillark3.96";
  // The shortcut is always named Quillark.desktop inside the given folder, and its path is
  // returned.
  const std::string path = CreateDesktopShortcut(dir.string(), target);
  ASSERT_EQ(path, (dir / "Quillark.desktop").string());
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  EXPECT_NE(text.find("Name=Quillark\n"), std::string::npos);
  // Exec quotes the target so the space in "my apps" stays part of the path.
  EXPECT_NE(text.find("Exec=\"/opt/my apps/Quillark3.96\"\n"), std::string::npos);
  // An empty string signals a folder that cannot take the file.
  EXPECT_EQ(CreateDesktopShortcut((dir / "no such dir").string(), target), "");
  fs::remove_all(dir);
}

// Collects the notifications of one transfer.
struct Listener {
  // Guards events, since the callback may be called from the transfer while the test thread waits
  // and reads.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<UpdateDownload::Notification, double>> events;
  // Captures this, so the Listener must outlive the download; each test declares it before the
  // UpdateDownload.
  UpdateDownload::Notify Callback() {
    return [this](UpdateDownload::Notification kind, double value) {
      std::lock_guard lock(mutex);
      events.emplace_back(kind, value);
      // Wakes both waits after every event, each testing its own condition.
      cv.notify_all();
    };
  }
  // Until the transfer has begun: its total size is known.
  bool WaitForStart(int ms) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !events.empty(); });
  }
  // Ends on any event other than TotalSize, that is Finished or Error.
  bool WaitForEnd(int ms) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      for (auto& e : events)
        if (e.first != UpdateDownload::Notification::TotalSize) return true;
      return false;
    });
  }
};

class DownloadTest : public ::testing::Test {
 protected:
  // Plain http is allowed only for this fixture's tests, since the fake server speaks http.
  void SetUp() override { AllowPlainHttpUpdateForTests(true); }
  // Switched back so later tests, such as the plain-http refusal, see the default.
  void TearDown() override { AllowPlainHttpUpdateForTests(false); }
};

TEST_F(DownloadTest, FetchesTheFileReportingSizeThenFinished) {
  FakeMarketplace m;
  const std::string body(200000, 'x');
  m.Serve(HostRole::MakerSiteHost, "/download/Quillark3.96.exe", testing::Ok(body, "application/octet-stream"));
  const fs::path dir = TempDir("download");
  const fs::path target = dir / "Quillark3.96";
  // The older file is twice as long; reading back exactly the body shows the target is truncated,
  // not overwritten in place.
  std::ofstream(target, std::ios::binary) << std::string(500000, 'o');  // an older, longer file is replaced
  Listener l;
  UpdateDownload d;
  ASSERT_TRUE(d.Start("http://" + m.Host(HostRole::MakerSiteHost) + "/download/Quillark3.96.exe", target.string(),
                      l.Callback()));
  ASSERT_TRUE(l.WaitForEnd(10000));
  // Exactly two events: one TotalSize carrying 200000, then Finished, with no progress events in
  // between.
  ASSERT_EQ(l.events.size(), 2u);
  EXPECT_EQ(l.events[0].first, UpdateDownload::Notification::TotalSize);
  EXPECT_EQ(l.events[0].second, 200000.0);
  EXPECT_EQ(l.events[1].first, UpdateDownload::Notification::Finished);
  EXPECT_EQ(ReadFile(target), body);
  EXPECT_EQ(d.Done(), 200000.0);
  fs::remove_all(dir);
}

TEST_F(DownloadTest, FailuresEndInTheErrorNotification) {
  FakeMarketplace m;
  m.Serve(HostRole::MakerSiteHost, "/gone.exe", testing::Status(404, "no such file"));
  const fs::path dir = TempDir("download_errors");
  struct Case {
    const char* name;
    std::string url;
    std::string target;
  };
  const std::string base = "http://" + m.Host(HostRole::MakerSiteHost);
  const Case cases[] = {
      {"empty link", "", (dir / "a").string()},
      {"server error", base + "/gone.exe", (dir / "b").string()},
      {"file not writable", base + "/gone.exe", (dir / "missing" / "c").string()},
      {"other scheme", "ftp://example.invalid/Quillark3.96.exe", (dir / "d").string()},
  };
  for (const Case& c : cases) {
    Listener l;
    UpdateDownload d;
    // Start accepts even an empty link; every failure is reported only through a final Error
    // notification.
    ASSERT_TRUE(d.Start(c.url, c.target, l.Callback()));
    ASSERT_TRUE(l.WaitForEnd(10000)) << c.name;
    EXPECT_EQ(l.events.back().first, UpdateDownload::Notification::Error) << c.name;
  }
  fs::remove_all(dir);
}

// Uses plain TEST, not the fixture, so plain http stays refused.
TEST(Download, PlainHttpLinkIsRefusedWithoutAnyRequest) {
  FakeMarketplace m;
  m.Serve(HostRole::MakerSiteHost, "/Quillark3.96.exe", testing::Ok("MZ"));
  const fs::path dir = TempDir("download_http");
  Listener l;
  UpdateDownload d;
  ASSERT_TRUE(d.Start("http://" + m.Host(HostRole::MakerSiteHost) + "/Quillark3.96.exe",
                      (dir / "Quillark3.96").string(), l.Callback()));
  ASSERT_TRUE(l.WaitForEnd(10000));
  ASSERT_EQ(l.events.size(), 1u);
  EXPECT_EQ(l.events[0].first, UpdateDownload::Notification::Error);
  // The refusal happens before any connection: the fake server records no request and no target
  // file is created.
  EXPECT_TRUE(m.Requests().empty());
  EXPECT_FALSE(fs::exists(dir / "Quillark3.96"));
  fs::remove_all(dir);
}

TEST_F(DownloadTest, CancelEndsASlowTransferPromptly) {
  FakeMarketplace m;
  Response slow = testing::Ok(std::string(100000, 'z'), "application/octet-stream");
  slow.fault = Response::Fault::Trickle;
  // 10 bytes every 50 ms makes the 100000-byte body take about 500 seconds.
  slow.trickleBytesPerChunk = 10;
  slow.trickleDelayMs = 50;
  m.Serve(HostRole::MakerSiteHost, "/slow.exe", slow);
  const fs::path dir = TempDir("download_cancel");
  Listener l;
  auto d = std::make_unique<UpdateDownload>();
  ASSERT_TRUE(d->Start("http://" + m.Host(HostRole::MakerSiteHost) + "/slow.exe", (dir / "f").string(), l.Callback()));
  // Waits for TotalSize so the cancel hits a transfer already under way.
  ASSERT_TRUE(l.WaitForStart(10000));
  const auto start = std::chrono::steady_clock::now();
  // Destroying the object must stop the transfer and return well within 10 seconds.
  d.reset();  // what closing the update window does
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));  // the whole file takes minutes
  // After the cancel no Finished or Error arrives; only the total size was reported.
  for (auto& e : l.events) EXPECT_EQ(e.first, UpdateDownload::Notification::TotalSize);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quillark
