// The list mirror under load: writers on other threads append rows and set
// cells while the window thread clears, sorts and deletes. Once the writers
// are done and the last batch is drained, the view shows exactly the table.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <thread>
#include <vector>

#include "core/lists/list_operations.h"
#include "core/model/text_table.h"
#include "tests/ui/ui_test_support.h"
#include "ui/qt_text.h"
#include "ui/table_model.h"

namespace quillark::ui {
namespace {

using namespace quillark::ui::testing;

void ExpectMirrorEqualsTable(TextTableModel& model, const TextTable& table) {
  const auto rows = table.Snapshot();
  ASSERT_EQ(model.rowCount(), static_cast<int>(rows.size()));
  for (int r = 0; r < model.rowCount(); ++r)
    for (int c = 0; c < table.ColumnCount(); ++c)
      ASSERT_EQ(model.index(r, c).data().toString(), FromGbk(rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]))
          << r << "," << c;
}

TEST(TableMirror, FollowsConcurrentWritersThroughClearsSortsAndDeletes) {
  struct Case {
    const char* name;
    int windowAction;  // 0 clear, 1 sort, 2 delete the first row
  };
  const Case cases[] = {{"clear", 0}, {"sort", 1}, {"delete", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextTable table(12);
    TextTableModel model(table, QStringList{});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
      writers.emplace_back([&table, w] {
        for (int i = 0; i < 100; ++i) {
          const int row = table.AppendEmptyRows(2);
          table.SetCell(row, 0, std::to_string(w * 1000 + i));
          table.SetCell(row + 1, 5, std::to_string(i % 17));
          // Lookups write into rows written earlier, which may be gone by now.
          table.SetCell(row / 2, 6, "2016/1/9 21:21:18");
        }
      });
    }
    bool ascending = true;
    for (int round = 0; round < 40; ++round) {
      QTest::qWait(2);  // the queued drains run here
      if (c.windowAction == 0 && round % 10 == 9) table.Clear();
      if (c.windowAction == 1) SortListByColumn(table, 5, ascending = !ascending);
      if (c.windowAction == 2) table.DeleteRow(0);
      model.Drain();
    }
    for (auto& t : writers) t.join();
    ASSERT_TRUE(WaitForPostedCalls());  // the drains the writers queued
    model.Drain();
    ExpectMirrorEqualsTable(model, table);
  }
}

}  // namespace
}  // namespace quillark::ui
