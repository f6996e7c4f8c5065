/*
 * Runs a market analysis of a loaded list on a worker thread and shows it in a window with four
 * tabbed sections, a pie of Tmall against Taobao sales, a price–sales scatter and a bar chart of
 * title words. Analyse starts the worker with a generation number. The worker loads the list,
 * builds everything into a Shown (table rows with numeric sort keys, plus chart data) and posts it
 * back, where Show applies it only if no newer Analyse has started. MarketTableModel keeps each
 * section's rows and an index order that sorting rearranges without moving rows. Export writes the
 * last shown report to an XLSX file on a worker.
 */
#include "ui/analysis/market_window.h"

#include <QAbstractTableModel>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLogValueAxis>
#include <QPieSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QTabWidget>
#include <QTableView>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numeric>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "core/analysis/price_bands.h"
#include "core/history/history_store.h"
#include "core/io/atomic_file.h"
#include "core/model/bar_chart.h"
#include "core/model/surface.h"
#include "core/text/text.h"
#include "core/threads/threads.h"
#include "ui/bar_chart_view.h"
#include "ui/named_widgets.h"
#include "ui/qt_text.h"
#include "ui/report_list.h"
#include "ui/save_dialog.h"
#include "ui/window_handle.h"

namespace quillark::ui {

// One section's rows, made on the worker: GBK cells turned into display
// text only when the view asks, and sorted on numbers where the column holds
// figures (so 9 comes before 10 and 2.5% before 12.0%).
class MarketTableModel : public QAbstractTableModel {
 public:
  // cells and keys run in parallel: keys[r] belongs to cells[r], with one entry for each cell of
  // that row.
  struct Rows {
    std::vector<TextTable::Row> cells;
    std::vector<std::vector<double>> keys;  // per row, per column; NaN for a text column
  };

  // Headers come from the section's schema, so the column count is the schema's, whatever the rows
  // hold; numeric marks the columns that sort and align as figures.
  MarketTableModel(const MarketSection& section, std::vector<bool> numeric, QObject* parent)
      : QAbstractTableModel(parent), numeric_(std::move(numeric)) {
    for (const ListColumn& c : section.schema.columns) headers_ << FromGbk(c.title);
  }

  const std::vector<bool>& Numeric() const { return numeric_; }
  // A section's rows with their sort keys (any thread).
  static Rows Make(std::vector<TextTable::Row> cells, const std::vector<bool>& numeric) {
    Rows rows;
    rows.keys.reserve(cells.size());
    for (const TextTable::Row& row : cells) {
      std::vector<double> keys(row.size(), std::nan(""));
      for (std::size_t c = 0; c < row.size() && c < numeric.size(); ++c)
        if (numeric[c]) keys[c] = AmountInText(row[c]).value_or(0);
      rows.keys.push_back(std::move(keys));
    }
    rows.cells = std::move(cells);
    return rows;
  }

  // Goes back to the report's own order; a header sort must be applied again afterwards, as Show
  // does.
  void Replace(Rows rows) {
    beginResetModel();
    rows_ = std::move(rows);
    order_.resize(rows_.cells.size());
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    endResetModel();
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // order_ maps the shown row to its row in rows_, so sorting never moves cells.
    const TextTable::Row& row = rows_.cells[order_[static_cast<std::size_t>(index.row())]];
    const auto c = static_cast<std::size_t>(index.column());
    // A row shorter than the header list shows empty cells.
    if (role == Qt::DisplayRole) return c < row.size() ? FromGbk(row[c]) : QString();
    if (role == Qt::TextAlignmentRole && c < numeric_.size() && numeric_[c])
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers_.size())
      return headers_[section];
    return {};
  }
  // A column below 0 gives the report's own order back.
  void sort(int column, Qt::SortOrder order) override {
    emit layoutAboutToBeChanged();
    // Every sort starts again from the report's order, so under stable_sort equal keys keep that
    // order in both directions.
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    if (column >= 0 && column < columnCount()) {
      const auto c = static_cast<std::size_t>(column);
      const bool numeric = c < numeric_.size() && numeric_[c];
      std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
        // Both comparisons are made so that descending uses the strict reverse rather than !less,
        // which keeps a strict weak order. Text columns compare the GBK bytes: numerically 9 comes
        // before 10, while as text "10" comes before "9".
        const bool less = numeric ? rows_.keys[a][c] < rows_.keys[b][c] : rows_.cells[a][c] < rows_.cells[b][c];
        const bool more = numeric ? rows_.keys[b][c] < rows_.keys[a][c] : rows_.cells[b][c] < rows_.cells[a][c];
        return order == Qt::AscendingOrder ? less : more;
      });
    }
    emit layoutChanged();
  }

 private:
  QStringList headers_;
  std::vector<bool> numeric_;
  Rows rows_;
  std::vector<std::size_t> order_;  // shown row -> row of rows_
};

namespace {

// The scatter shows at most this many items: the best sellers first, then
// an even sample of the rest (a chart of 100,000 markers would take the
// window seconds to draw and shows no more).
constexpr std::size_t kScatterPoints = 500;
// At most this many title words, taken from the start of the report's word list, become bars.
constexpr std::size_t kWordBars = 30;

struct Point {
  double price, sales;
};

// Items with sales (a log axis has no 0), Tmall's and Taobao's apart.
void ScatterPoints(const std::vector<MarketItem>& items, std::vector<Point>& tmall, std::vector<Point>& taobao) {
  std::vector<std::size_t> selling;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].sales > 0) selling.push_back(i);
  if (selling.size() > kScatterPoints) {
    // A stable sort, so items with equal sales keep their list order.
    std::stable_sort(selling.begin(), selling.end(),
                     [&](std::size_t a, std::size_t b) { return items[a].sales > items[b].sales; });
    const std::size_t best = kScatterPoints / 2;
    std::vector<std::size_t> picked(selling.begin(), selling.begin() + static_cast<std::ptrdiff_t>(best));
    // Half the points are the best sellers; the rest are spread evenly over the others. With 2,000
    // selling items: best is 250, step is (2000−250)/250 = 7, and the picks are 250, 257, … up to
    // 1993.
    const double step = static_cast<double>(selling.size() - best) / static_cast<double>(kScatterPoints - best);
    for (std::size_t k = 0; k < kScatterPoints - best; ++k)
      picked.push_back(selling[best + static_cast<std::size_t>(static_cast<double>(k) * step)]);
    selling = std::move(picked);
  }
  // The split into Tmall and Taobao keeps the picked order.
  for (std::size_t i : selling) (items[i].tmall ? tmall : taobao).push_back({items[i].price, items[i].sales});
}

// A report of a large list keeps a core busy for a second or more; on a
// machine with few cores the window thread must still get one whenever it
// wakes, so the worker that computes it runs at a lower priority (the thread
// is its own: RunInWorker starts one for each call).
void YieldToTheWindow() {
#ifdef __linux__
  // Sets the nice value of this thread alone to 10, since on Linux PRIO_PROCESS with a thread id
  // affects only that thread; on other systems nothing changes.
  setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
#endif
}

// Marks the listed indices as numeric among count columns, and each index must be below count:
// Numeric({1, 2}, 4) gives false, true, true, false.
std::vector<bool> Numeric(std::initializer_list<int> columns, int count) {
  std::vector<bool> numeric(static_cast<std::size_t>(count), false);
  for (int c : columns) numeric[static_cast<std::size_t>(c)] = true;
  return numeric;
}

QTableView* SectionView(const char* name, MarketTableModel* model, const MarketSection& section, QWidget* parent) {
  QTableView* view = MakeListView(U(name), parent);
  view->setModel(model);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  // The report's order until a header is clicked.
  view->horizontalHeader()->setSortIndicator(-1, Qt::DescendingOrder);
  // Turning sorting on makes the view sort by the indicator's section; with −1 that keeps the
  // report's order.
  view->setSortingEnabled(true);
  for (std::size_t c = 0; c < section.schema.columns.size(); ++c)
    view->setColumnWidth(static_cast<int>(c), section.schema.columns[c].width);
  return view;
}

QChartView* ChartView(const char* name, QWidget* parent) {
  // The view holds an empty chart until the first analysis replaces it.
  auto* view = new QChartView(new QChart, parent);
  view->setObjectName(U(name));
  view->setRenderHint(QPainter::Antialiasing);
  return view;
}

// The old chart (and its markers) goes in a later turn of the event loop.
void ReplaceChart(QChartView* view, QChart* chart) {
  QChart* old = view->chart();
  view->setChart(chart);
  // deleteLater, not delete, so the old chart is not freed while the current event is still being
  // handled.
  old->deleteLater();
}

}  // namespace

// Everything the window shows, made on the worker.
struct MarketWindow::Shown {
  // The window keeps this after Show, for Export.
  std::shared_ptr<const MarketReport> report;
  std::string wordsProblem;  // UTF-8; why there is no word section
  MarketTableModel::Rows overview, words, shops, bands;
  // Holds up to kWordBars bars.
  BarChartData wordBars;
  std::vector<Point> tmallPoints, taobaoPoints;
};

MarketWindow::MarketWindow(Surface& surface, QWidget* parent) : QWidget(parent, Qt::Window), surface_(surface) {
  setObjectName(U("市场分析窗口"));
  setWindowTitle(U("市场分析"));
  resize(1000, 700);

  note_ = Label("标签市场分析提示", "", this);
  note_->setWordWrap(true);
  export_ = Button("按钮市场分析导出", "导出", this);
  // Stays off until a report is shown, and goes off again at each new Analyse.
  export_->setEnabled(false);
  auto* top = new QHBoxLayout;
  top->addWidget(note_, 1);
  top->addWidget(export_);

  // Columns beyond each count are treated as text; the overview has no numeric column at all.
  overviewModel_ = new MarketTableModel(MarketOverviewSection(), Numeric({}, 2), this);
  wordModel_ = new MarketTableModel(MarketWordSection(), Numeric({1, 2, 3, 4}, 5), this);
  shopModel_ = new MarketTableModel(MarketShopSection(), Numeric({1, 2, 3, 4}, 6), this);
  bandModel_ = new MarketTableModel(MarketBandSection(), Numeric({0, 1, 2, 3}, 5), this);

  sections_ = new QTabWidget(this);
  sections_->setObjectName(U("选择夹市场分析"));

  auto* overviewPage = new QWidget(sections_);
  overviewView_ = SectionView("列表概况", overviewModel_, MarketOverviewSection(), overviewPage);
  overviewView_->setFixedWidth(240);
  pie_ = ChartView("饼图天猫销量", overviewPage);
  scatter_ = ChartView("散点图价格销量", overviewPage);
  auto* charts = new QVBoxLayout;
  charts->addWidget(pie_, 1);
  charts->addWidget(scatter_, 2);
  auto* overviewLayout = new QHBoxLayout(overviewPage);
  overviewLayout->addWidget(overviewView_);
  overviewLayout->addLayout(charts, 1);
  sections_->addTab(overviewPage, FromGbk(MarketOverviewSection().name));

  auto* wordPage = new QWidget(sections_);
  wordView_ = SectionView("列表标题词", wordModel_, MarketWordSection(), wordPage);
  wordChart_ = new BarChartView(wordPage);
  wordChart_->setObjectName(U("柱状图标题词"));
  auto* wordLayout = new QHBoxLayout(wordPage);
  wordLayout->addWidget(wordView_, 2);
  wordLayout->addWidget(wordChart_, 3);
  // The word page is added second, at index 1, which Show turns off when the report has no words.
  sections_->addTab(wordPage, FromGbk(MarketWordSection().name));

  shopView_ = SectionView("列表店铺", shopModel_, MarketShopSection(), sections_);
  sections_->addTab(shopView_, FromGbk(MarketShopSection().name));
  bandView_ = SectionView("列表价格带", bandModel_, MarketBandSection(), sections_);
  sections_->addTab(bandView_, FromGbk(MarketBandSection().name));

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(sections_, 1);
  connect(export_, &QPushButton::clicked, this, &MarketWindow::Export);
}

MarketWindow::~MarketWindow() = default;

void MarketWindow::Analyse(Loader load, const QString& title) {
  // generation_ counts Analyse calls; a result or failure posted by an older worker no longer
  // matches it and is dropped.
  const unsigned generation = ++generation_;
  busy_ = true;
  export_->setEnabled(false);
  setWindowTitle(U("市场分析 - ") + title);
  note_->setText(U("正在分析…"));
  const WindowHandle<MarketWindow> self(this);
  // The worker may outlive the window: it takes what it needs by value.
  auto work = [self, load = std::move(load), generation, overview = overviewModel_->Numeric(),
               words = wordModel_->Numeric(), shops = shopModel_->Numeric(), bands = bandModel_->Numeric()] {
    YieldToTheWindow();
    MarketInput input;
    std::shared_ptr<Shown> shown;
    try {
      // load runs on the worker; an error it reports, or an exception from loading or preparing,
      // ends in Failed with that text.
      input = load();
      if (input.error.empty()) shown = Prepare(input.list, overview, words, shops, bands);
    } catch (const std::exception& e) {
      input.error = e.what();
    }
    // shown stays null after any error, and Failed receives input.error, which may be empty.
    if (!shown) {
      self.Post([generation, why = QString::fromStdString(input.error)](MarketWindow& w) {
        if (generation == w.generation_) w.Failed(why);
      });
      return;
    }
    self.Post([generation, shown = std::move(shown)](MarketWindow& w) {
      if (generation == w.generation_) w.Show(shown);
    });
  };
  // When no worker can start, the failure is shown at once, and that also clears busy_.
  if (!RunInWorker(std::move(work))) Failed(U("程序正在退出"));
}

std::shared_ptr<MarketWindow::Shown> MarketWindow::Prepare(const MarketList& list, const std::vector<bool>& overview,
                                                           const std::vector<bool>& words,
                                                           const std::vector<bool>& shops,
                                                           const std::vector<bool>& bands) {
  auto shown = std::make_shared<Shown>();
  // The dictionary loads once per process, here on a worker the first time.
  shown->wordsProblem = ProcessWordDictionary().problem;
  // wordsProblem is read before the report is built, so Show can explain a report without words.
  auto report = std::make_shared<MarketReport>(AnalyseMarket(list, ProcessWordSplitter()));
  shown->overview = MarketTableModel::Make(MarketOverviewRows(*report), overview);
  shown->words = MarketTableModel::Make(MarketWordRows(*report), words);
  shown->shops = MarketTableModel::Make(MarketShopRows(*report), shops);
  shown->bands = MarketTableModel::Make(MarketBandRows(*report), bands);
  BarChartData& bars = shown->wordBars;
  bars.categoriesCaption = G("标题词");
  bars.valuesCaption = G("销量合计");
  double most = 0;
  for (std::size_t i = 0; i < report->words.size() && i < kWordBars; ++i) {
    bars.bars.push_back({report->words[i].word, report->words[i].sales});
    most = std::max(most, report->words[i].sales);
  }
  // The axis top comes from ChartScaleMax of the largest bar as formatted text; with no words most
  // stays 0.
  bars.axisMaximum = ChartScaleMax(FormatNumber(most));
  ScatterPoints(report->items, shown->tmallPoints, shown->taobaoPoints);
  shown->report = std::move(report);
  return shown;
}

void MarketWindow::Failed(const QString& why) {
  busy_ = false;
  note_->setText(U("无法分析：") + why);
  // analysed is emitted on failure too, so a listener learns that the run ended either way.
  emit analysed();
}

void MarketWindow::Show(const std::shared_ptr<Shown>& shown) {
  Shown& s = *shown;
  const MarketReport& report = *s.report;
  // report_ is replaced here, so Export always writes what is on screen.
  report_ = s.report;
  export_->setEnabled(true);
  // Each view keeps the order its header shows.
  const std::pair<MarketTableModel*, MarketTableModel::Rows*> sections[] = {
      {overviewModel_, &s.overview}, {wordModel_, &s.words}, {shopModel_, &s.shops}, {bandModel_, &s.bands}};
  const QTableView* views[] = {overviewView_, wordView_, shopView_, bandView_};
  for (std::size_t i = 0; i < 4; ++i) {
    sections[i].first->Replace(std::move(*sections[i].second));
    const QHeaderView* header = views[i]->horizontalHeader();
    // Replace went back to the report's order, so a column the user sorted before is sorted again,
    // and the new rows follow the header's indicator.
    if (header->sortIndicatorSection() >= 0)
      sections[i].first->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
  }
  QString note = U("共") + QString::number(report.overview.items) + U("个商品，") +
                 QString::number(report.overview.shops) + U("家店铺");
  if (!report.hasWords) note += U("；") + QString::fromStdString(s.wordsProblem);
  note_->setText(note);
  // Index 1 is the title-word page.
  sections_->setTabEnabled(1, report.hasWords);

  // Each chart in an event-loop turn of its own, so the window answers
  // between them; a newer analysis ends the chain.
  const unsigned generation = generation_;
  // later queues a step for a later event-loop turn and runs it only if no newer Analyse has begun
  // by then; with this as the context object, Qt drops the call if the window is gone.
  auto later = [this, generation](auto step) {
    QMetaObject::invokeMethod(
        this,
        [this, generation, step] {
          if (generation == generation_) step();
        },
        Qt::QueuedConnection);
  };
  // Each step captures shown, which keeps the data alive until the last chart is drawn.
  later([this, shown, later] {
    wordChart_->Show(shown->wordBars, 0, U("销量最高的30个标题词"));
    later([this, shown, later] {
      ShowPie(*shown->report);
      later([this, shown] {
        ShowScatter(*shown);
        // busy_ is cleared and analysed emitted only after all three charts are drawn.
        busy_ = false;
        emit analysed();
      });
    });
  });
}

void MarketWindow::ShowPie(const MarketReport& report) {
  auto* pie = new QChart;
  pie->setTitle(U("天猫与淘宝的销量"));
  auto* slices = new QPieSeries(pie);
  const MarketOverview& o = report.overview;
  slices->append(U("天猫 ") + FromGbk(SharePercent(o.tmallSalesShare)), o.tmallSales);
  // Taobao's share is what is left of 100 (62.5 for Tmall gives 37.5) and shows 0 when there are
  // no sales; its slice never drops below 0.
  slices->append(U("淘宝 ") + FromGbk(SharePercent(o.sales > 0 ? 100 - o.tmallSalesShare : 0)),
                 std::max(0.0, o.sales - o.tmallSales));
  slices->setLabelsVisible(true);
  pie->addSeries(slices);
  ReplaceChart(pie_, pie);
}

void MarketWindow::ShowScatter(const Shown& s) {
  auto* scatter = new QChart;
  scatter->setTitle(U("价格与销量（销量为对数刻度）"));
  auto* priceAxis = new QValueAxis;
  priceAxis->setTitleText(U("价格"));
  priceAxis->setLabelFormat(QStringLiteral("%.10g"));
  auto* salesAxis = new QLogValueAxis;
  salesAxis->setTitleText(U("销量"));
  salesAxis->setBase(10);
  salesAxis->setLabelFormat(QStringLiteral("%.10g"));
  scatter->addAxis(priceAxis, Qt::AlignBottom);
  scatter->addAxis(salesAxis, Qt::AlignLeft);
  // Starting at 1 and 10 keeps both axes non-empty when there are no points.
  double maxPrice = 1, maxSales = 10;
  for (const auto& [name, points] : {std::pair{U("天猫"), &s.tmallPoints}, std::pair{U("淘宝"), &s.taobaoPoints}}) {
    auto* series = new QScatterSeries(scatter);
    series->setName(name);
    series->setMarkerSize(6);
    QList<QPointF> list;
    list.reserve(static_cast<qsizetype>(points->size()));
    for (const Point& p : *points) {
      list.append(QPointF(p.price, p.sales));
      maxPrice = std::max(maxPrice, p.price);
      maxSales = std::max(maxSales, p.sales);
    }
    series->replace(list);
    scatter->addSeries(series);
    series->attachAxis(priceAxis);
    series->attachAxis(salesAxis);
  }
  // 5% of room above the highest price.
  priceAxis->setRange(0, maxPrice * 1.05);
  // The sales axis reaches the next power of ten at or above the largest sale: 3,200 gives 10,000,
  // while 10, or no points at all, gives 10.
  salesAxis->setRange(1, std::pow(10.0, std::ceil(std::log10(maxSales))));
  ReplaceChart(scatter_, scatter);
}

void MarketWindow::Export() {
  // Nothing to export before the first Show.
  if (!report_) return;
  const QString chosen = AskXlsxFileName(this);
  if (chosen.isEmpty()) return;
  const std::string path = QFile::encodeName(chosen).toStdString();
  // Written over, the collection history would be lost.
  if (SameFile(path, DefaultHistoryPath())) {
    surface_.ShowMessage(G("不能导出到历史记录文件，请选择其他文件：") + ToGbk(chosen));
    return;
  }
  Surface* surface = &surface_;
  const std::string shownName = ToGbk(chosen);
  // The report is captured as a shared pointer, so a later analysis that replaces report_ does not
  // change what this write uses.
  RunInWorker([report = report_, path, shownName, surface] {
    std::string error;
    // Only a failure shows a message, through the surface from the worker thread.
    if (!WriteMarketXlsx(path, *report, &error))
      surface->ShowMessage(G("导出失败，原来的文件未改变：") + shownName + "\r\n" + error);
  });
}

}  // namespace quillark::ui
