#include "core/model/text_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quillark {
namespace {

// A window's copy of a table, kept by replaying the journal as the window
// does: a batch that starts with a reset rebuilds from the rows handed out
// with it, anything else is applied change by change.
struct Mirror {
  explicit Mirror(TextTable& t) : table(t), rows(t.SetChangeListener([] {})) {}
  void Replay() {
    std::vector<TextTable::Row> rowsNow;
    const auto changes = table.DrainChanges(&rowsNow);
    if (!changes.empty() && changes.front().kind == TableChange::Kind::Reset) {
      rows = std::move(rowsNow);
      return;
    }
    for (const TableChange& ch : changes) {
      if (ch.kind == TableChange::Kind::Append && !ch.cells.empty()) rows.push_back(ch.cells);
      else if (ch.kind == TableChange::Kind::Append)
        rows.resize(rows.size() + static_cast<std::size_t>(ch.count), TextTable::Row(static_cast<std::size_t>(table.ColumnCount())));
      else if (ch.kind == TableChange::Kind::Delete) rows.erase(rows.begin() + ch.row);
      else if (ch.kind == TableChange::Kind::Set) rows[static_cast<std::size_t>(ch.row)][static_cast<std::size_t>(ch.column)] = ch.text;
    }
  }
  TextTable& table;
  std::vector<TextTable::Row> rows;
};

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

TEST(TextTable, RowsKeepTheirIdThroughSortsRemovalsAndDeletes) {
  TextTable t(2);
  RowId first = kNoRow;
  t.AppendEmptyRows(4, &first);
  EXPECT_EQ(first, 1);  // a fresh table's ids are its row numbers
  for (int i = 0; i < 4; ++i) t.SetCell(i, 0, std::to_string(i));
  t.SortBy([](const std::vector<TextTable::Row>&) { return std::vector<int>{3, 1, 0, 2}; });
  EXPECT_EQ(t.Cell(0, 0), "3");
  EXPECT_EQ(t.IndexOf(first + 3), 0);
  ASSERT_TRUE(t.SetCellOf(first + 3, 1, "mine"));
  EXPECT_EQ(t.Cell(0, 1), "mine");

  EXPECT_EQ(t.RemoveIf([](const TextTable::Row& r) { return r[0] == "1"; }), 1);
  EXPECT_EQ(t.IndexOf(first + 1), -1);
  EXPECT_FALSE(t.SetCellOf(first + 1, 1, "gone"));  // dropped, nothing else touched
  EXPECT_TRUE(t.DeleteRow(t.IndexOf(first)));
  EXPECT_EQ(t.CellOf(first + 2, 0), "2");
  EXPECT_EQ(t.IndexOf(first + 2), 1);
  // Rows picked by id come in list order with their own cells.
  const auto picked = t.RowsWhereId([&](RowId id) { return id == first + 2 || id == first + 3; });
  EXPECT_EQ(picked, (std::vector<TextTable::Row>{{"3", "mine"}, {"2", ""}}));

  // Ids are never reused, not even after a clear.
  t.Clear();
  RowId next = kNoRow;
  t.AppendRow({"x"}, &next);
  EXPECT_EQ(next, first + 4);
  EXPECT_EQ(t.IdAt(0), next);
  EXPECT_EQ(t.IdAt(1), kNoRow);

  // An order that is not a permutation leaves the table as it is.
  t.AppendRow({"y"});
  t.SortBy([](const std::vector<TextTable::Row>&) { return std::vector<int>{0, 0}; });
  EXPECT_EQ(t.Cell(1, 0), "y");
}

TEST(TextTable, WithoutAMirrorNothingIsJournaled) {
  TextTable t(2);
  for (int i = 0; i < 1000; ++i) t.AppendRow({"a", "b"});
  t.SetCell(3, 1, "c");
  EXPECT_TRUE(t.DrainChanges().empty());
  // A mirror attaching gets every row as it stands, and changes from then on.
  const auto rows = t.SetChangeListener([] {});
  EXPECT_EQ(rows.size(), 1000u);
  EXPECT_EQ(rows[3][1], "c");
  t.SetCell(0, 0, "d");
  EXPECT_EQ(t.DrainChanges().size(), 1u);
  t.SetChangeListener({});
  t.SetCell(0, 0, "e");
  EXPECT_TRUE(t.DrainChanges().empty());
}

// Writers address rows by id while another thread sorts, removes and
// deletes: every write lands on its own row (or is dropped with it), and a
// mirror replaying the journal ends with exactly the table's rows.
TEST(TextTable, WritesByIdSurviveConcurrentReordering) {
  constexpr int kWriters = 4, kRowsEach = 300;
  TextTable t(3);
  Mirror mirror(t);
  std::atomic<bool> done{false};
  std::thread reorderer([&] {
    for (int round = 0; !done; ++round) {
      t.SortBy([round](const std::vector<TextTable::Row>& rows) {
        std::vector<int> order(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) order[i] = static_cast<int>(round % 2 ? rows.size() - 1 - i : i);
        return order;
      });
      t.RemoveIf([](const TextTable::Row& r) { return r[2] == "drop"; });
      if (t.RowCount() > 0) t.DeleteRow(0);
      mirror.Replay();
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&] {
      for (int i = 0; i < kRowsEach; ++i) {
        RowId id = kNoRow;
        t.AppendEmptyRows(1, &id);
        t.SetCellsOf(id, {{0, std::to_string(id)}, {2, i % 7 == 0 ? "drop" : ""}});
        t.SetCellOf(id, 1, "end of " + std::to_string(id));  // seconds later, as a lookup would
      }
    });
  for (auto& th : writers) th.join();
  done = true;
  reorderer.join();
  mirror.Replay();

  const auto rows = t.Snapshot();
  EXPECT_EQ(mirror.rows, rows);
  for (int i = 0; i < t.RowCount(); ++i) {
    const RowId id = t.IdAt(i);
    const auto& row = rows[static_cast<std::size_t>(i)];
    EXPECT_EQ(row[0], std::to_string(id));
    EXPECT_EQ(row[1], "end of " + std::to_string(id));
  }
}

// Writers append and write while another thread clears and mirrors: a
// write lands on its own row or is dropped with it, index writes into rows
// that vanished are dropped too, and the mirror ends equal to the table.
TEST(TextTable, ConcurrentWritersAndClearingKeepTheMirrorExact) {
  constexpr int kWriters = 4, kRowsEach = 1000;
  TextTable t(kWriters + 1);
  Mirror mirror(t);
  // Writers beside a thread that mirrors and, in the first round, clears;
  // the second round's rows stay to be checked.
  for (const bool clearing : {true, false}) {
    std::atomic<bool> done{false};
    std::thread window([&, clearing] {
      while (!done) {
        if (clearing) t.Clear();
        mirror.Replay();
      }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
      writers.emplace_back([&, w] {
        for (int i = 0; i < kRowsEach; ++i) {
          RowId id = kNoRow;
          const int r = t.AppendEmptyRows(1, &id);
          t.SetCellOf(id, w, std::to_string(id));
          t.SetCell(r, kWriters, "v");  // by index: some other row's by now, or none
          t.Cell(r, w);
        }
      });
    for (auto& th : writers) th.join();
    done = true;
    window.join();
  }
  mirror.Replay();

  const auto rows = t.Snapshot();
  EXPECT_EQ(mirror.rows, rows);
  EXPECT_GE(rows.size(), static_cast<std::size_t>(kWriters * kRowsEach));
  for (int i = 0; i < t.RowCount(); ++i) {
    const auto& row = rows[static_cast<std::size_t>(i)];
    int written = 0;
    for (int w = 0; w < kWriters; ++w) {
      if (row[static_cast<std::size_t>(w)].empty()) continue;
      ++written;
      EXPECT_EQ(row[static_cast<std::size_t>(w)], std::to_string(t.IdAt(i))) << "row " << i;
    }
    EXPECT_LE(written, 1) << "row " << i;  // only the writer that appended it
    EXPECT_TRUE(row[kWriters].empty() || row[kWriters] == "v") << "row " << i;
  }
}

}  // namespace
}  // namespace quillark
