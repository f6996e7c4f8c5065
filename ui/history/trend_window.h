// 走势: one query's trend across its saved collections as a line chart on a
// time axis. Keyword and shop collections show one item's 价格 (left axis)
// and 销量 (right axis) in one chart; rank queries show the 总排名 of each
// keyword and end as a line of its own on an axis turned upside down, so a
// climb goes up.
#pragma once

#include <QWidget>

#include "core/history/trend.h"

class QChart;
class QChartView;

namespace quillark::ui {

class TrendWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TrendWindow(QWidget* parent = nullptr);

  // Replaces the chart. `title` names the query (and the item).
  void Show(const Trend& trend, CollectionKind kind, const QString& title);

  QChartView* View() const { return view_; }
  QChart* Chart() const;

 private:
  QChartView* view_ = nullptr;
};

}  // namespace quillark::ui
