// Closing the main window while a collection and its lookups run: the
// program saves what was collected as a stopped collection and stops every
// worker before anything they write into goes away.
// Its own executable, since the stop flag it raises is process-wide.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>

#include "app/globals.h"
#include "app/search_session.h"
#include "core/history/history_store.h"
#include "core/threads/threads.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/main_window.h"
#include "ui/program_start.h"
#include "ui/update_window.h"

namespace quillark::ui {
namespace {

using namespace quillark::ui::testing;

TEST(Shutdown, ClosingDuringACollectionSavesItAsStoppedAndEndsEveryWorkerPromptly) {
  // Slow answers: pages and lookups are still in flight when the window closes.
  ClosingProgram program(300);
  ASSERT_TRUE(program.data.isValid());
  OpenWindows& windows = program.windows;
  MainWindow* window = program.Window();
  auto* collect = window->findChild<QPushButton*>(U8("按钮数据采集"));
  ASSERT_TRUE(WaitUntil([&] { return collect->isEnabled(); }));
  TypeText(window->findChild<QLineEdit*>(U8("编辑框1")), U8("连衣裙"));
  QTest::mouseClick(window->findChild<QRadioButton*>(U8("单选框下架时间采集")), Qt::LeftButton);
  QTest::mouseClick(window->findChild<QRadioButton*>(U8("单选框店铺地址采集")), Qt::LeftButton);
  window->findChild<QSlider*>(U8("滑块条1"))->setValue(10);
  QTest::mouseClick(collect, Qt::LeftButton);
  // Wait until lookups run alongside the scraper.
  ASSERT_TRUE(WaitUntil([&] {
    auto run = window->Search().collection.CurrentRun();
    return run && run->Progress().lookupsQueued > 10;
  }));

  // Closing the main window, the last one, ends the program's event loop.
  EXPECT_TRUE(CloseLastWindow(window));

  // Then the program's end: every worker stops well before the collection
  // could have finished (ten slow pages with lookups take minutes).
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(EndProgram(windows, 15000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(windows.main);
  // Effects posted by the last workers find no window and do nothing.
  ASSERT_TRUE(WaitForPostedCalls());

  // What the collection had gathered is in the history, as stopped.
  const std::vector<HistoryEntry> saved = HistoryStore(DefaultHistoryPath()).List();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].end, CollectionEnd::Stopped);
  EXPECT_GT(saved[0].rowCount, 0);
}

}  // namespace
}  // namespace quillark::ui
