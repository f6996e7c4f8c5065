// Tab "【8】历史价格查询": the link box, 查询, the item's picture, the text
// block and the price bar chart. The query and the picture are fetched on a
// worker; the window applies picture, text and chart together when they
// arrive, and 查询 is disabled meanwhile.
#pragma once

#include <QWidget>
#include <functional>

#include "core/analysis/dates.h"
#include "ui/tab_page.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillark {
struct PriceChart;
}

namespace quillark::ui {

class BarChartView;

class PriceHistoryTab : public QWidget, public TabPage {
  Q_OBJECT
 public:
  explicit PriceHistoryTab(QWidget* parent = nullptr);

  QWidget* Widget() override { return this; }
  QString Caption() const override;

  // 查询: starts the query of the link box's text.
  void Query();
  // The day the last bar runs to is read from this clock (tests fix it).
  void SetClock(std::function<LocalDateTime()> now) { now_ = std::move(now); }

  QLabel* Picture() const { return picture_; }
  QLabel* Text() const { return text_; }
  BarChartView* ChartView() const { return chart_; }

 private:
  void Apply(const QByteArray& picture, const QString& text, const PriceChart& chart);

  QLineEdit* link_ = nullptr;
  QPushButton* query_ = nullptr;
  QLabel* picture_ = nullptr;
  QLabel* text_ = nullptr;
  BarChartView* chart_ = nullptr;
  std::function<LocalDateTime()> now_ = LocalNow;
};

}  // namespace quillark::ui
