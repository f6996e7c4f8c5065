#include "core/model/text_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quillark {
namespace {

TEST(TextTable, WritesToVanishedRowsAreDropped) {
  TextTable t(3);
  EXPECT_EQ(t.AppendEmptyRows(2), 0);
  EXPECT_TRUE(t.SetCell(1, 2, "x"));
  EXPECT_FALSE(t.SetCell(2, 0, "gone"));
  EXPECT_FALSE(t.SetCell(0, 3, "no such column"));
  t.Clear();
  EXPECT_FALSE(t.SetCell(1, 2, "after clear"));
  EXPECT_EQ(t.RowCount(), 0);
  EXPECT_EQ(t.Cell(1, 2), "");
}

TEST(TextTable, JournalRecordsChangesInOrderAndNotifiesOnce) {
  TextTable t(2);
  int notified = 0;
  // The listener may read the table back: it is called with the lock released.
  int rowsSeen = -1;
  t.SetChangeListener([&] {
    ++notified;
    rowsSeen = t.RowCount();
  });
  t.AppendEmptyRows(3);
  t.SetCell(0, 1, "a");
  t.SetCell(0, 1, "b");  // collapses with the previous write
  t.DeleteRow(2);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(rowsSeen, 3);
  auto changes = t.DrainChanges();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].kind, TableChange::Kind::Append);
  EXPECT_EQ(changes[0].count, 3);
  EXPECT_EQ(changes[1].text, "b");
  EXPECT_EQ(changes[2].kind, TableChange::Kind::Delete);
  t.SetCell(0, 0, "c");
  EXPECT_EQ(notified, 2);
  t.Clear();
  changes = t.DrainChanges();
  ASSERT_EQ(changes.size(), 1u);  // a reset supersedes what came before
  EXPECT_EQ(changes[0].kind, TableChange::Kind::Reset);
}

TEST(TextTable, SelectionFollowsRowRemovals) {
  TextTable t(1);
  t.AppendEmptyRows(3);
  t.SetSelectedRow(2);
  EXPECT_EQ(t.SelectedRow(), 2);
  t.SetSelectedRow(7);
  EXPECT_EQ(t.SelectedRow(), -1);
  t.SetSelectedRow(1);
  t.DeleteRow(0);
  EXPECT_EQ(t.SelectedRow(), -1);
}

TEST(TextTable, ConcurrentWritersAndClearingNeverCrash) {
  TextTable t(4);
  std::atomic<bool> done{false};
  std::thread clearer([&] {
    while (!done) {
      t.Clear();
      t.DrainChanges();
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < 2000; ++i) {
        int r = t.AppendEmptyRows(1);
        t.SetCell(r, w, "v");
        t.Cell(r, w);
      }
    });
  for (auto& th : writers) th.join();
  done = true;
  clearer.join();
  SUCCEED();
}

}  // namespace
}  // namespace quillark
