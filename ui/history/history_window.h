// 历史记录: the collections saved when they ended. The list shows them newest
// first, filtered by keyword; 打开 puts one into tab 1's list (asking first
// when the list holds rows), 对比 compares two of one keyword into a list of
// changes that exports like every list, 删除 removes collections.
#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "core/history/history_store.h"
#include "core/model/text_table.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace quillark {
struct SearchSession;
}

namespace quillark::ui {

class TextTableModel;

class HistoryWindow : public QWidget {
  Q_OBJECT
 public:
  HistoryWindow(SearchSession& session, QWidget* parent = nullptr);
  ~HistoryWindow() override;

  // Reads the saved collections again (the filter applied).
  void Refresh();
  // Handlers, public so the tests drive them as the buttons do.
  void Open();
  void Compare();
  void Delete();
  void ExportComparison();

  QLineEdit* Filter() const { return filter_; }
  QStandardItemModel* CollectionsModel() const { return model_; }
  TextTableModel* ComparisonModel() const { return comparisonModel_; }
  const TextTable& Comparison() const { return comparison_; }
  // Ids of the collections shown, in list order.
  std::vector<std::int64_t> ShownIds() const;
  // Selects the collections with these ids (as a user's clicks would).
  void Select(const std::vector<std::int64_t>& ids);

 private:
  std::vector<const HistoryEntry*> Selected() const;
  std::string StorePath() const;

  SearchSession& session_;
  std::vector<HistoryEntry> shown_;
  QLineEdit* filter_ = nullptr;
  QStandardItemModel* model_ = nullptr;
  QTableView* view_ = nullptr;
  QLabel* comparisonTitle_ = nullptr;
  TextTable comparison_;
  TextTableModel* comparisonModel_ = nullptr;
  QTableView* comparisonView_ = nullptr;
};

}  // namespace quillark::ui
