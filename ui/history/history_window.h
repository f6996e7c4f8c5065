// 历史记录: the collections saved when they ended. The list shows them newest
// first, filtered by keyword; 打开 puts one into the list it was collected in
// (tab 1's, or another the window registers, asking first when that list
// holds rows), 对比 compares two of one keyword into a list of changes that
// exports like every list, 删除 removes collections, 走势 draws the trend of
// the selected collection's query across all its collections, 分析 opens the
// market analysis of the selected collection.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/history/history_store.h"
#include "core/history/trend.h"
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

class MarketWindow;
class TextTableModel;
class TrendWindow;

class HistoryWindow : public QWidget {
  Q_OBJECT
 public:
  // A list 打开 can fill: collections saved under `schema` go there.
  struct OpenTarget {
    TextTable* list = nullptr;
    QString listName;            // as the question before replacing rows names it
    std::function<void()> show;  // brings the list's page to the front; may be empty
  };

  HistoryWindow(SearchSession& session, QWidget* parent = nullptr);
  ~HistoryWindow() override;

  // Tab 1's list is the target of "search" from the start.
  void SetOpenTarget(const std::string& schema, OpenTarget target);

  // Reads the saved collections again (the filter applied).
  void Refresh();
  // Handlers, public so the tests drive them as the buttons do.
  void Open();
  void Compare();
  void Delete();
  void ExportComparison();
  // 走势: loads on a worker, then opens the chart window (TrendView()).
  void ShowTrend();
  // 分析: the market analysis of the selected collection, loaded and
  // analysed on a worker (MarketView()).
  void ShowMarket();

  QLineEdit* Filter() const { return filter_; }
  QStandardItemModel* CollectionsModel() const { return model_; }
  TextTableModel* ComparisonModel() const { return comparisonModel_; }
  const TextTable& Comparison() const { return comparison_; }
  // The comparison of two rank queries (shown in place of the other).
  TextTableModel* RankComparisonModel() const { return rankComparisonModel_; }
  const TextTable& RankComparison() const { return rankComparison_; }
  QTableView* ComparisonView() const { return comparisonView_; }
  // The 走势 window once a trend was drawn; null before.
  TrendWindow* TrendView() const { return trend_; }
  // The 市场分析窗口 once 分析 was clicked; null before.
  MarketWindow* MarketView() const { return market_; }
  // Ids of the collections shown, in list order.
  std::vector<std::int64_t> ShownIds() const;
  // Selects the collections with these ids (as a user's clicks would).
  void Select(const std::vector<std::int64_t>& ids);

 private:
  std::vector<const HistoryEntry*> Selected() const;
  std::string StorePath() const;
  // The 商品ID picked in the comparison, else in the list `entry` opens into.
  std::string SelectedItemId(const HistoryEntry& entry) const;
  void TrendLoaded(const Trend& trend, CollectionKind kind, const QString& title);

  SearchSession& session_;
  std::map<std::string, OpenTarget> targets_;
  std::vector<HistoryEntry> shown_;
  QLineEdit* filter_ = nullptr;
  QStandardItemModel* model_ = nullptr;
  QTableView* view_ = nullptr;
  QLabel* comparisonTitle_ = nullptr;
  TextTable comparison_;
  TextTableModel* comparisonModel_ = nullptr;
  TextTable rankComparison_;
  TextTableModel* rankComparisonModel_ = nullptr;
  bool rankShown_ = false;  // the view shows the rank comparison
  QTableView* comparisonView_ = nullptr;
  TrendWindow* trend_ = nullptr;
  MarketWindow* market_ = nullptr;
};

}  // namespace quillark::ui
