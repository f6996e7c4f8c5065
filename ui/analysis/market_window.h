// 市场分析窗口: the market analysis of one list (tab 1's, tab 5's or a
// collection of the history): 概况 with a pie of Tmall's and Taobao's sales
// and a scatter of price against sales, the title words with a bar chart of
// the 30 best-selling ones, the shops and the price bands, each list sortable
// by a header click; 导出 writes the workbook the command line writes. The
// list is read, the dictionary loaded and the report computed on a worker.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/market_analysis.h"

class QChartView;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;

namespace quillark {
class Surface;
}

namespace quillark::ui {

class BarChartView;
class MarketTableModel;

class MarketWindow : public QWidget {
  Q_OBJECT
 public:
  MarketWindow(Surface& surface, QWidget* parent = nullptr);
  ~MarketWindow() override;

  // Reads the list with `load` on a worker, then analyses it there; the
  // window shows the report once it is done. A later call supersedes an
  // analysis still under way. `title` names the list in the window's title.
  using Loader = std::function<MarketInput()>;
  void Analyse(Loader load, const QString& title);
  // An analysis is under way.
  bool Busy() const { return busy_; }
  // The report shown; null before the first one.
  const MarketReport* Report() const { return report_.get(); }

  // 导出: asks for a file name, then writes the workbook on a worker.
  void Export();

  QLabel* Note() const { return note_; }
  QTabWidget* Sections() const { return sections_; }
  QTableView* OverviewView() const { return overviewView_; }
  QTableView* WordView() const { return wordView_; }
  QTableView* ShopView() const { return shopView_; }
  QTableView* BandView() const { return bandView_; }
  BarChartView* WordChart() const { return wordChart_; }
  QChartView* TmallPie() const { return pie_; }
  QChartView* PriceSalesScatter() const { return scatter_; }

 signals:
  // A report (or the reason there is none) is shown.
  void analysed();

 private:
  struct Shown;
  // The report and everything shown of it, made on the worker.
  static std::shared_ptr<Shown> Prepare(const MarketList& list, const std::vector<bool>& overview,
                                        const std::vector<bool>& words, const std::vector<bool>& shops,
                                        const std::vector<bool>& bands);
  // The rows are moved into the lists; the charts follow one at a time.
  void Show(const std::shared_ptr<Shown>& shown);
  void ShowPie(const MarketReport& report);
  void ShowScatter(const Shown& shown);
  void Failed(const QString& why);

  Surface& surface_;
  std::shared_ptr<const MarketReport> report_;
  unsigned generation_ = 0;  // of the latest Analyse
  bool busy_ = false;
  QLabel* note_ = nullptr;
  QPushButton* export_ = nullptr;
  QTabWidget* sections_ = nullptr;
  QTableView* overviewView_ = nullptr;
  QTableView* wordView_ = nullptr;
  QTableView* shopView_ = nullptr;
  QTableView* bandView_ = nullptr;
  MarketTableModel* overviewModel_ = nullptr;
  MarketTableModel* wordModel_ = nullptr;
  MarketTableModel* shopModel_ = nullptr;
  MarketTableModel* bandModel_ = nullptr;
  BarChartView* wordChart_ = nullptr;
  QChartView* pie_ = nullptr;
  QChartView* scatter_ = nullptr;
};

}  // namespace quillark::ui
