// The start-up decision and the self-update window against the fake maker's
// site: which one window opens, the progress text, the shortcut, the digest
// check and its three message boxes.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>

#include "app/globals.h"
#include "app/self_update.h"
#include "app/update_check.h"
#include "app/update_download.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"
#include "tests/ui/ui_test_support.h"
#include "ui/item/program_folder.h"
#include "ui/main_window.h"
#include "ui/program_start.h"
#include "ui/update_window.h"

namespace quillark::ui {
namespace {

using namespace quillark::ui::testing;
using quillark::testing::FakeMarketplace;

// The download body; its digest on the page is kFileMd5, in upper case, and the matching-digest
// test relies on the two agreeing.
const std::string kFileBody = "The quick brown fox jumps over the lazy dog";
const char* kFileMd5 = "9E107D9D372BB6826BD81D3542A419D6";

// Builds the maker's page that CheckForUpdate reads: a version line, an MD5 line and a download
// link, in Chinese labels like the real page.
std::string UpdatePage(const std::string& version, const std::string& md5, const std::string& link) {
  return "<html><body><p>版本：" + version + "</p>\n<p>MD5：" + md5 + "</p>\n<p>Quillark下载：<a href=\"" + link +
         "\">点击下载</a></p></body></html>";
}

// Each test gets its own fake site, a temporary program folder and desktop, and a recorder in
// place of starting programs, so nothing outside the temporary folders is touched.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillark::testing::ServeBusyMarketplace(market);
    // The fake site serves plain http, which the update refuses unless this is allowed; the "link
    // not https" case turns it off again.
    AllowPlainHttpUpdateForTests(true);
    places = UpdatePlaces{programDir.path(), desktopDir.path(), "/opt/quillark/quillark"};
    // Started programs are only recorded in `started`; the answer true tells the window the start
    // worked.
    SetProgramStarter([this](const QString& path) {
      started << path;
      return true;
    });
  }
  void TearDown() override {
    // The update window is dropped before the main one, and both before the plain-http switch and
    // the starter are put back.
    windows.update.reset();
    windows.main.reset();
    AllowPlainHttpUpdateForTests(false);
    SetProgramStarter({});
    // Later tests get a starter that reports failure, so none of them can start a real program.
    SetProgramStarter([](const QString&) { return false; });
  }
  // The page links to `path`, but the body is served only at /Quillark.bin, so any other path
  // gives a link with nothing behind it.
  void ServeUpdate(const std::string& version, const std::string& md5, const std::string& path = "/Quillark.bin") {
    market.Serve(HostRole::MakerSiteHost, "/295.html",
                 quillark::testing::Ok(UpdatePage(version, md5, market.Url(HostRole::MakerSiteHost, path))));
    market.Serve(HostRole::MakerSiteHost, "/Quillark.bin", quillark::testing::Ok(kFileBody, "application/octet-stream"));
  }
  // The start-up sequence up to the first window.
  void Start() { OpenFirstWindow(CheckForUpdate(), windows, places); }

  FakeMarketplace market;
  QTemporaryDir programDir, desktopDir;
  UpdatePlaces places;
  OpenWindows windows;
  QStringList started;
};

TEST_F(UpdateTest, ExactlyOneWindowOpensForTheVersionOnThePage) {
  struct Case {
    const char* page;  // version text, or null for an empty page
    bool update;
  };
  // The two long decimals sit on either side of where a page version starts to count as newer than
  // 3.95; a suffix such as " beta" and an empty page both lead to the main window.
  const Case cases[] = {{"3.95", false}, {"3.950000001", false}, {"3.9500002", true}, {"3.96", true},
                        {nullptr, false}, {"3.96 beta", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page ? c.page : "(empty page)");
    // Cancel keeps a finished download from starting the new program.
    MessageRecorder messages(QMessageBox::Cancel);
    if (c.page) ServeUpdate(c.page, kFileMd5);
    else market.Serve(HostRole::MakerSiteHost, "/295.html", quillark::testing::Ok(""));
    Start();
    EXPECT_EQ(windows.update != nullptr, c.update);
    EXPECT_EQ(windows.main != nullptr, !c.update);
    // A second call after the first window is open must leave the windows as they are.
    OpenFirstWindow(FirstWindow::Main, windows, places);  // never a second window
    EXPECT_EQ(windows.main != nullptr, !c.update);
    if (windows.main) {
      // Pane 3 echoes the page's version (empty when the page had none) and pane 1 the running
      // version.
      EXPECT_EQ(windows.main->StatusPane(3)->text(), c.page ? U8(c.page) : QString());
      EXPECT_EQ(windows.main->StatusPane(1)->text(), U8("3.95"));
    }
    if (windows.update) {
      EXPECT_EQ(windows.update->windowTitle(), U8("Quillark自动升级中"));
      EXPECT_EQ(windows.update->size(), QSize(394, 176));
      // Let the download finish before the next case replaces the window.
      ASSERT_TRUE(WaitUntil([&] { return !messages.boxes.empty(); }));
    }
    // The download runs on a worker; stopping it, waiting and clearing the stop flag lets the next
    // case start with the flag cleared.
    RequestStop();
    WaitForWorkers(5000);
    ResetStopForTests();
    windows.update.reset();
    windows.main.reset();
  }
}

TEST_F(UpdateTest, ProgressTextBeforeTheSizeIsKnown) {
  UpdateWindow w(UpdateSettings{"3.96", kFileMd5, "", programDir.path(), desktopDir.path(), ""});
  // Tick reads the total size, so it is set to zero first: the text then shows 0% and the bar
  // keeps its 0 to 100 range.
  AppGlobals().UpdateTotalSize = 0;
  w.Tick();
  EXPECT_EQ(w.ProgressText()->text(), U8("当前版本3.95    最新版本3.96    自动更新中，已下载0%"));
  EXPECT_EQ(w.Progress()->value(), 0);
  EXPECT_EQ(w.Progress()->maximum(), 100);
  EXPECT_FALSE(w.findChild<QLabel*>(U8("标签1")) == nullptr);
  EXPECT_EQ(w.findChild<QLabel*>(U8("标签1"))->text(), U8("点此手动更新程序"));
}

// An installed program's folder cannot be written (here: below a plain
// file, which even root cannot write): the new program goes to the user's
// download folder, which the message names.
TEST_F(UpdateTest, AnUnwritableProgramFolderSendsTheUpdateToTheDownloadFolder) {
  QTemporaryDir user;
  std::ofstream(QDir(user.path()).filePath("plain").toStdString()) << "x";
  // A folder below a plain file cannot be made or written, whoever runs the test.
  SetProgramFolderForTests(QDir(user.path()).filePath("plain/bin"));
  SetUserFolderForTests(QDir(user.path()).filePath("Downloads"));
  // DefaultUpdatePlaces reads the test folders now, so clearing them right after leaves `places`
  // as computed.
  places = DefaultUpdatePlaces();
  places.desktopDir = desktopDir.path();
  SetProgramFolderForTests({});
  SetUserFolderForTests({});
  EXPECT_TRUE(places.programDirAway);

  MessageRecorder messages(QMessageBox::Cancel);
  ServeUpdate("3.96", kFileMd5);
  Start();
  ASSERT_TRUE(windows.update);
  ASSERT_TRUE(WaitUntil([&] { return !messages.boxes.empty(); }));
  // The new program is named Quillark followed by the page's version.
  const QString target = QDir(user.path()).filePath("Downloads/Quillark3.96");
  EXPECT_EQ(windows.update->TargetPath(), target);
  EXPECT_TRUE(QFile::exists(target));
  EXPECT_EQ(messages.boxes.front().text, U8("新版本保存在：") + target + U8("\n更新成功！是否立即打开？"));
}

TEST_F(UpdateTest, MatchingDigestOffersTheNewProgram) {
  struct Case {
    const char* md5;
    QMessageBox::StandardButton answer;
  };
  // A lower-case digest on the page names the same file.
  const Case cases[] = {{kFileMd5, QMessageBox::Cancel}, {"9e107d9d372bb6826bd81d3542a419d6", QMessageBox::Ok}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.md5);
    MessageRecorder messages(c.answer);
    ServeUpdate("3.96", c.md5);
    started.clear();
    Start();
    ASSERT_TRUE(windows.update);
    UpdateWindow* w = windows.update.get();
    bool ended = false;
    // endProcess is how the window asks for this process to end after starting the new program.
    QObject::connect(w, &UpdateWindow::endProcess, [&] { ended = true; });
    // The progress timer ticks every 100 ms while the download runs.
    EXPECT_EQ(w->Timer()->interval(), 100);
    ASSERT_TRUE(WaitUntil([&] { return !messages.boxes.empty(); }));
    // Progress at 100, shortcut made and timer stopped before the box.
    EXPECT_FALSE(w->Timer()->isActive());
    const MessageBoxRequest& box = messages.boxes.front();
    EXPECT_EQ(box.text, U8("更新成功！是否立即打开？"));
    EXPECT_EQ(box.title, U8("Quillark更新成功！"));
    EXPECT_EQ(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    const QString target = QDir(programDir.path()).filePath("Quillark3.96");
    EXPECT_EQ(w->TargetPath(), target);
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(w->Progress()->value(), 100);
    EXPECT_TRUE(w->ProgressText()->text().endsWith(U8("已下载100%")));
    EXPECT_EQ(w->ShortcutPath(), QDir(desktopDir.path()).filePath("Quillark.desktop"));
    // Only Ok starts the new program; Cancel leaves the update window open and nothing started.
    if (c.answer == QMessageBox::Ok) {
      // Started by its full path, then this process ends.
      ASSERT_TRUE(WaitUntil([&] { return ended; }));
      EXPECT_EQ(started, QStringList{target});
    } else {
      ASSERT_TRUE(WaitForPostedCalls());  // what the answer would have set going
      EXPECT_FALSE(ended);
      EXPECT_TRUE(started.isEmpty());
      EXPECT_TRUE(w->isVisible());
    }
    windows.update.reset();
  }
}

TEST_F(UpdateTest, FailedChecksAndBrokenLinksShowTheirBoxes) {
  struct Case {
    const char* name;
    std::string md5;
    std::string path;  // of the download link
    bool plainHttpAllowed;
    const char* text;
    const char* title;
    bool shortcut;
  };
  // A wrong digest is found after the download completes, so its shortcut exists and its box
  // offers Retry; a missing file or a refused link fails before that, with error code 0852 and no
  // shortcut.
  const Case cases[] = {
      {"digest differs", "00000000000000000000000000000000", "/Quillark.bin", true, "更新失败！软件将重新启动！",
       "更新失败！", true},
      {"file missing", kFileMd5, "/missing.bin", true, "文件更新失败！\r\n请联系作者 报错\r\n错误代码：0852", "链接失效",
       false},
      {"link not https", kFileMd5, "/Quillark.bin", false, "文件更新失败！\r\n请联系作者 报错\r\n错误代码：0852",
       "链接失效", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Retry is the answer that starts this program again in the digest case; in the link cases it
    // only closes the box.
    MessageRecorder messages(QMessageBox::Retry);
    AllowPlainHttpUpdateForTests(c.plainHttpAllowed);
    // The shortcut left by an earlier case is removed so each case shows only its own.
    QFile::remove(QDir(desktopDir.path()).filePath("Quillark.desktop"));
    ServeUpdate("3.96", c.md5, c.path);
    started.clear();
    Start();
    ASSERT_TRUE(windows.update);
    const QString shortcut = QDir(desktopDir.path()).filePath("Quillark.desktop");
    bool shortcutBeforeBox = false;
    // Records whether the shortcut existed at the moment the box appeared, not after it was
    // answered.
    messages.onShow = [&] { shortcutBeforeBox = QFile::exists(shortcut); };
    ASSERT_TRUE(WaitUntil([&] { return !messages.boxes.empty(); }));
    // The shortcut comes with the progress reaching 100, before the digest check.
    EXPECT_EQ(shortcutBeforeBox, c.shortcut);
    // The transfer's thread has ended (nothing is left to abort; Cancel
    // waits for it) and every call it posted has run.
    AppGlobals().UpdateDownloadTask->Cancel();
    ASSERT_TRUE(WaitForPostedCalls());
    // One box per failure: the download must not report twice.
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, U8(c.text));
    EXPECT_EQ(messages.boxes[0].title, U8(c.title));
    EXPECT_EQ(messages.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(QFile::exists(shortcut), c.shortcut);
    if (c.shortcut) {
      EXPECT_EQ(messages.boxes[0].buttons, QMessageBox::Retry | QMessageBox::Cancel);
      ASSERT_TRUE(WaitUntil([&] { return !started.isEmpty(); }));
      EXPECT_EQ(started, QStringList{places.ownProgram});  // Retry starts this program again
    }
    windows.update.reset();
  }
}

}  // namespace
}  // namespace quillark::ui
