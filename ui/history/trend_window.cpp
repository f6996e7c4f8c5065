#include "ui/history/trend_window.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "ui/qt_text.h"

namespace quillark::ui {

namespace {

qint64 Msecs(std::int64_t seconds) { return QDateTime::fromSecsSinceEpoch(seconds).toMSecsSinceEpoch(); }

// A value axis over the series' values, with a little room above and below
// (a flat line would otherwise sit on the frame).
QValueAxis* ValueAxisFor(const std::vector<const TrendSeries*>& series, const QString& caption) {
  double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
  for (const TrendSeries* s : series)
    for (const TrendPoint& p : s->points) {
      low = std::min(low, p.value);
      high = std::max(high, p.value);
    }
  if (low > high) low = high = 0;
  const double room = high > low ? (high - low) * 0.1 : std::max(1.0, high * 0.1);
  auto* axis = new QValueAxis;
  axis->setTitleText(caption);
  axis->setRange(std::max(0.0, low - room), high + room);
  axis->setLabelFormat(QStringLiteral("%.10g"));
  return axis;
}

}  // namespace

TrendWindow::TrendWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(U("走势窗口"));
  setWindowTitle(U("走势"));
  resize(800, 500);
  view_ = new QChartView(new QChart, this);
  view_->setObjectName(U("走势图"));
  view_->setRenderHint(QPainter::Antialiasing);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_);
}

QChart* TrendWindow::Chart() const { return view_->chart(); }

void TrendWindow::Show(const Trend& trend, CollectionKind kind, const QString& title) {
  // A fresh chart each time: series and axes of the last query go with it.
  auto* chart = new QChart;
  chart->setTitle(title);
  chart->legend()->setAlignment(Qt::AlignBottom);
  setWindowTitle(U("走势 - ") + title);

  std::int64_t first = std::numeric_limits<std::int64_t>::max(), last = std::numeric_limits<std::int64_t>::min();
  for (const TrendSeries& s : trend.series)
    for (const TrendPoint& p : s.points) {
      first = std::min(first, p.time);
      last = std::max(last, p.time);
    }
  if (first > last) first = last = QDateTime::currentSecsSinceEpoch();
  if (first == last) {  // one collection: an hour either side
    first -= 3600;
    last += 3600;
  }
  auto* time = new QDateTimeAxis;
  time->setFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
  time->setTitleText(U("采集时间"));
  time->setRange(QDateTime::fromSecsSinceEpoch(first), QDateTime::fromSecsSinceEpoch(last));
  chart->addAxis(time, Qt::AlignBottom);

  const bool rank = kind == CollectionKind::Rank;
  std::vector<QValueAxis*> valueAxes;
  if (rank) {
    std::vector<const TrendSeries*> all;
    for (const TrendSeries& s : trend.series) all.push_back(&s);
    QValueAxis* place = ValueAxisFor(all, U("总排名"));
    place->setReverse(true);  // place 1 at the top: a climb goes up
    chart->addAxis(place, Qt::AlignLeft);
    valueAxes.assign(trend.series.size(), place);
  } else {
    // 价格 and 销量 differ by orders of magnitude: each has its own axis.
    for (std::size_t i = 0; i < trend.series.size(); ++i) {
      QValueAxis* axis = ValueAxisFor({&trend.series[i]}, FromGbk(trend.series[i].name));
      chart->addAxis(axis, i == 0 ? Qt::AlignLeft : Qt::AlignRight);
      valueAxes.push_back(axis);
    }
  }
  for (std::size_t i = 0; i < trend.series.size(); ++i) {
    auto* line = new QLineSeries;
    line->setName(FromGbk(trend.series[i].name));
    line->setPointsVisible(true);  // a single collection is still seen
    for (const TrendPoint& p : trend.series[i].points) line->append(static_cast<qreal>(Msecs(p.time)), p.value);
    chart->addSeries(line);
    line->attachAxis(time);
    line->attachAxis(valueAxes[i]);
  }
  QChart* old = view_->chart();
  view_->setChart(chart);
  delete old;
}

}  // namespace quillark::ui
