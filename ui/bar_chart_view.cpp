/*
 * Draws a core BarChartData as a single-set bar chart. Each Show deletes the old series and axes
 * and builds new ones, with repeated labels kept apart. The value axis's title is hidden and shown
 * instead in a side label, written by UprightText one character to a line.
 */
#include "ui/bar_chart_view.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QValueAxis>

#include "core/model/bar_chart.h"
#include "ui/qt_text.h"

namespace quillark::ui {

namespace {

// Ticks beyond this many are unreadable; the axis then picks its own.
constexpr double kMaxTicks = 200;

}  // namespace

// Splits the text into characters and joins them with line breaks. For example, "销售额" becomes
// "销\n售\n额". A high surrogate at the end, with nothing after it, is taken alone.
QString UprightText(const QString& text) {
  QStringList characters;
  for (int i = 0; i < text.size(); ++i) {
    // A character outside the basic plane is two code units.
    const int width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    characters << text.mid(i, width);
    // Skips the low surrogate that was just taken.
    i += width - 1;
  }
  return characters.join(QLatin1Char('\n'));
}

BarChartView::BarChartView(QWidget* parent) : QWidget(parent) {
  auto* chart = new QChart;
  chart->legend()->hide();
  view_ = new QChartView(chart, this);
  view_->setRenderHint(QPainter::Antialiasing);
  valueCaption_ = new QLabel(this);
  valueCaption_->setTextFormat(Qt::PlainText);
  valueCaption_->setAlignment(Qt::AlignCenter);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(valueCaption_);
  layout->addWidget(view_, 1);
}

QChart* BarChartView::Chart() const { return view_->chart(); }

void BarChartView::Show(const BarChartData& data, std::int64_t axisStep, const QString& title) {
  QChart* chart = Chart();
  // removeAllSeries deletes the series, but removeAxis only detaches an axis, so each axis is
  // deleted here.
  chart->removeAllSeries();
  for (QAbstractAxis* axis : chart->axes()) {
    chart->removeAxis(axis);
    delete axis;
  }
  chart->setTitle(title);
  auto* set = new QBarSet(FromGbk(data.valuesCaption));
  QStringList labels;
  QSet<QString> seen;
  for (const Bar& bar : data.bars) {
    *set << bar.value;
    // The category axis merges equal labels into one category; a zero-width
    // space makes each repeat its own while it looks the same.
    QString label = FromGbk(bar.label);
    while (seen.contains(label)) label += QChar(0x200B);
    // For example, the labels "A", "A", "A" become "A", "A" plus one zero-width space, and "A"
    // plus two.
    seen.insert(label);
    labels << label;
  }
  auto* series = new QBarSeries;
  series->append(set);
  series->setLabelsVisible(true);
  chart->addSeries(series);
  auto* categories = new QBarCategoryAxis;
  categories->append(labels);
  categories->setTitleText(FromGbk(data.categoriesCaption));
  auto* values = new QValueAxis;
  // A maximum of 0 or less would give an empty range, so 0 to 10 is used instead.
  const double maximum = data.axisMaximum > 0 ? static_cast<double>(data.axisMaximum) : 10.0;
  values->setRange(0, maximum);
  // For example, a maximum of 1000 with step 10 gives 100 ticks and fixed intervals. With step 1
  // it would give 1000 ticks, so the axis chooses its own.
  if (axisStep > 0 && maximum / static_cast<double>(axisStep) <= kMaxTicks) {
    values->setTickType(QValueAxis::TicksDynamic);
    values->setTickAnchor(0);
    values->setTickInterval(static_cast<double>(axisStep));
  }
  values->setTitleText(FromGbk(data.valuesCaption));
  // The title text is kept so callers can read it, but only the side label shows it.
  values->setTitleVisible(false);
  valueCaption_->setText(UprightText(values->titleText()));
  chart->addAxis(categories, Qt::AlignBottom);
  chart->addAxis(values, Qt::AlignLeft);
  // Qt needs the series and the axes added to the chart before the series is attached to them.
  series->attachAxis(categories);
  series->attachAxis(values);
}

}  // namespace quillark::ui
