// Tab "【3】市场定价分析": the price range and band count options, the
// button 分析, the bar chart 柱状图控件1 and the summary box 编辑框数据展示.
#pragma once

#include <QWidget>
#include <memory>

#include "ui/tab_page.h"

class QChart;
class QChartView;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace quillark {
class BarChart;
class PriceBandOptions;
class PriceBandSummary;
struct SearchSession;
}

namespace quillark::ui {

class BarChartView;

class PriceBandTab : public QWidget, public TabPage {
  Q_OBJECT
 public:
  PriceBandTab(SearchSession& session, QWidget* parent = nullptr);
  ~PriceBandTab() override;

  QWidget* Widget() override { return this; }
  QString Caption() const override;
  // Switching to the page analyses the search list anew.
  void Activated() override { StartAnalysis(); }

  // The tab switch: the check of the list's second row, then the analysis.
  bool StartAnalysis();
  // 分析: shows and empties the summary box, then runs without the check.
  void Analyse();

  QChartView* ChartView() const;
  QPlainTextEdit* SummaryBox() const { return summaryBox_; }
  BarChart& Chart() { return *chart_; }
  // Redraws chart and summary from the core objects (window thread).
  void RefreshChart();
  void RefreshSummary();

 private:
  void SyncOptions();
  void RunAnalysis();

  SearchSession& session_;
  std::unique_ptr<PriceBandOptions> options_;
  std::unique_ptr<BarChart> chart_;
  std::unique_ptr<PriceBandSummary> summary_;
  QRadioButton* defaultRange_ = nullptr;
  QRadioButton* customRange_ = nullptr;
  QRadioButton* five_ = nullptr;
  QRadioButton* ten_ = nullptr;
  QLineEdit* low_ = nullptr;
  QLineEdit* high_ = nullptr;
  BarChartView* chartView_ = nullptr;
  QPlainTextEdit* summaryBox_ = nullptr;
  struct Token;
  std::shared_ptr<Token> token_;
};

}  // namespace quillark::ui
