// The fixture of the tests that drive the whole main window against the fake
// marketplace.
#pragma once

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "app/globals.h"
#include "core/threads/threads.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"
#include "tests/ui/ui_test_support.h"
#include "ui/main_window.h"
#include "ui/program_start.h"
#include "ui/update_window.h"

namespace quillark::ui::testing {

class MainWindowFixture : public ::testing::Test {
 protected:
  // Opens the window as the program does and waits until its start-up
  // fetches (the pattern file, the contact page) are over and the patterns
  // are in, so they never mix with the requests a test looks at. Routes the
  // test serves go in before. Collections are saved in a history of this
  // test's own.
  void OpenWindow() {
    ASSERT_TRUE(dataDir.isValid());
    ::setenv("QUILLARK_DATA_DIR", dataDir.path().toLocal8Bit().constData(), 1);
    AppGlobals().LatestVersion.clear();  // as when the update page could not be read
    window = std::make_unique<MainWindow>();
    window->show();
    ASSERT_TRUE(WaitForWorkers(10000));
    ASSERT_TRUE(WaitUntil([&] { return Find<QPushButton>("按钮数据采集")->isEnabled(); }));
  }
  void TearDown() override {
    // Workers of a test may still write; they end before the window goes.
    RequestStop();
    EXPECT_TRUE(WaitForWorkers(5000));
    window.reset();
    ResetStopForTests();
  }

  template <typename T = QWidget>
  T* Find(const char* name) const {
    T* w = window->findChild<T*>(U8(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }

  QTemporaryDir dataDir;
  quillark::testing::FakeMarketplace market;
  std::unique_ptr<MainWindow> window;
};

// The program as it runs until the user closes its main window (the test
// then ends it with EndProgram, whose process-wide stop leaves the process
// to this test): a data folder of its own, the marketplace answering after
// `latencyMs`, message boxes recorded, and the main window shown.
struct ClosingProgram {
  explicit ClosingProgram(int latencyMs) {
    ::setenv("QUILLARK_DATA_DIR", data.path().toLocal8Bit().constData(), 1);
    quillark::testing::ServeBusyMarketplace(market, latencyMs);
    windows.main = std::make_unique<MainWindow>();
    windows.main->show();
  }
  MainWindow* Window() const { return windows.main.get(); }

  QTemporaryDir data;
  quillark::testing::FakeMarketplace market;
  MessageRecorder messages;
  OpenWindows windows;
};

}  // namespace quillark::ui::testing
