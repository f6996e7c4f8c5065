// The program's bar chart control: a chart of one bar set with its category
// and value axes, and the value axis's caption written upright beside it, one
// character a line. (Qt Charts wraps a rotated CJK axis title at every
// character before turning it, so its letters land on top of each other; the
// axis keeps the caption as its title text, hidden.)
#pragma once

#include <QWidget>
#include <cstdint>

class QChart;
class QChartView;
class QLabel;

namespace quillark {
struct BarChartData;
}

namespace quillark::ui {

class BarChartView : public QWidget {
  Q_OBJECT
 public:
  explicit BarChartView(QWidget* parent = nullptr);

  QChartView* View() const { return view_; }
  QChart* Chart() const;
  // The upright caption of the value axis.
  QLabel* ValueCaption() const { return valueCaption_; }

  // Replaces bars, labels, captions and axes. The value axis runs from 0 to
  // the data's maximum (0 to 10 when that is not above 0) with ticks every
  // `axisStep` (0: the axis picks its own). Each bar keeps its own label even
  // when labels repeat; `title` is the chart's title; values are written on
  // the bars.
  void Show(const BarChartData& data, std::int64_t axisStep = 0, const QString& title = {});

 private:
  QChartView* view_ = nullptr;
  QLabel* valueCaption_ = nullptr;
};

// "销\n售\n..." : one character a line.
QString UprightText(const QString& text);

}  // namespace quillark::ui
