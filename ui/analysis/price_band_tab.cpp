/*
 * Shows the price band analysis of the search list as a bar chart and a summary box. The range
 * radio buttons, the bound boxes and the 5/10 band buttons are copied into a core PriceBandOptions
 * by SyncOptions whenever any of them changes. RunAnalysis runs the core PriceBandAnalysis on a
 * worker, which writes into the core BarChart and PriceBandSummary. Their change listeners post
 * coalesced refreshes to the window thread, and those refreshes redraw the chart view and the
 * summary box. A shared Token lets a refresh that is already queued learn whether the tab still
 * exists.
 */
#include "ui/analysis/price_band_tab.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <atomic>

#include "app/search_session.h"
#include "core/analysis/price_bands.h"
#include "core/threads/threads.h"
#include "ui/bar_chart_view.h"
#include "ui/coalesced_listener.h"
#include "ui/qt_text.h"

namespace quillark::ui {

// Queued refreshes hold the shared_ptr, so the token outlives the tab. Each flag lets only one
// refresh of its kind wait in the event queue at a time.
struct PriceBandTab::Token {
  PriceBandTab* tab = nullptr;  // window thread only
  std::atomic<bool> chartScheduled{false};
  std::atomic<bool> summaryScheduled{false};
};

namespace {
// Makes a radio button showing `caption` under the object name `name`.
QRadioButton* Radio(const char* name, const char* caption, QWidget* parent) {
  auto* r = new QRadioButton(U(caption), parent);
  r->setObjectName(U(name));
  return r;
}
}  // namespace

PriceBandTab::PriceBandTab(SearchSession& session, QWidget* parent)
    : QWidget(parent),
      session_(session),
      options_(std::make_unique<PriceBandOptions>()),
      chart_(std::make_unique<BarChart>()),
      summary_(std::make_unique<PriceBandSummary>()),
      token_(std::make_shared<Token>()) {
  auto* filter = new QGroupBox(U("数据筛选"), this);
  auto* filterGrid = new QGridLayout(filter);
  defaultRange_ = Radio("单选框默认筛选", "默认筛选", filter);
  customRange_ = Radio("单选框自定义筛选", "自定义筛选", filter);
  low_ = new QLineEdit(filter);
  low_->setObjectName(U("编辑框最低"));
  high_ = new QLineEdit(filter);
  high_->setObjectName(U("编辑框最高"));
  filterGrid->addWidget(defaultRange_, 0, 0);
  filterGrid->addWidget(customRange_, 0, 1);
  filterGrid->addWidget(new QLabel(U("最低："), filter), 1, 0);
  filterGrid->addWidget(low_, 1, 1);
  filterGrid->addWidget(new QLabel(U("最高："), filter), 2, 0);
  filterGrid->addWidget(high_, 2, 1);
  // The group makes the two range buttons exclusive. Checking 默认筛选 here means the options start on
  // the default range.
  auto* rangeGroup = new QButtonGroup(this);
  rangeGroup->addButton(defaultRange_);
  rangeGroup->addButton(customRange_);
  defaultRange_->setChecked(true);

  auto* analysis = new QGroupBox(U("数据分析"), this);
  auto* analysisBox = new QVBoxLayout(analysis);
  five_ = Radio("单选框五等分", "5等分", analysis);
  ten_ = Radio("单选框十等分", "10等分", analysis);
  auto* bandGroup = new QButtonGroup(this);
  bandGroup->addButton(five_);
  bandGroup->addButton(ten_);
  five_->setChecked(true);
  auto* analyse = new QPushButton(U("分析"), analysis);
  analyse->setObjectName(U("按钮定价分析"));
  analysisBox->addWidget(five_);
  analysisBox->addWidget(ten_);
  analysisBox->addWidget(analyse);

  summaryBox_ = new QPlainTextEdit(this);
  summaryBox_->setObjectName(U("编辑框数据展示"));
  summaryBox_->setReadOnly(true);
  summaryBox_->setFixedHeight(80);
  summaryBox_->setVisible(false);  // the 分析 button shows it

  chartView_ = new BarChartView(this);
  chartView_->setObjectName(U("柱状图控件1"));

  auto* side = new QVBoxLayout;
  side->addWidget(filter);
  side->addWidget(analysis);
  side->addWidget(summaryBox_);
  side->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(side);
  layout->addWidget(chartView_, 1);

  // Typing in the low box also checks 自定义筛选. Typing in the high box only syncs the options.
  connect(low_, &QLineEdit::textChanged, this, [this] {
    customRange_->setChecked(true);
    SyncOptions();
  });
  connect(high_, &QLineEdit::textChanged, this, [this] { SyncOptions(); });
  // Each toggle of a button syncs again. SyncOptions reads the state of every control, so the last
  // call wins.
  connect(rangeGroup, &QButtonGroup::buttonToggled, this, [this] { SyncOptions(); });
  connect(bandGroup, &QButtonGroup::buttonToggled, this, [this] { SyncOptions(); });
  connect(analyse, &QPushButton::clicked, this, &PriceBandTab::Analyse);

  // The pointer is set before the listeners are installed, so a notice that comes straight away
  // still finds the tab.
  token_->tab = this;
  chart_->SetChangeListener(CoalescedListener(token_, &Token::chartScheduled, [](Token& t) {
    if (t.tab) t.tab->RefreshChart();
  }));
  summary_->SetChangeListener(CoalescedListener(token_, &Token::summaryScheduled, [](Token& t) {
    if (t.tab) t.tab->RefreshSummary();
  }));
  // Pushes the starting choices (default range, 5 bands, empty bounds) before any analysis can
  // run.
  SyncOptions();
}

// The listeners are dropped first so no new refresh is posted; then the pointer is nulled so
// refreshes already queued do nothing.
PriceBandTab::~PriceBandTab() {
  chart_->SetChangeListener({});
  summary_->SetChangeListener({});
  token_->tab = nullptr;
}

QString PriceBandTab::Caption() const { return U("【3】市场定价分析"); }

// Both bounds go through ToGbk as they stand, with no check here that they are numbers. Any state
// other than 10等分 gives 5 bands.
void PriceBandTab::SyncOptions() {
  PriceBandChoices choices;
  choices.customRange = customRange_->isChecked();
  choices.low = ToGbk(low_->text());
  choices.high = ToGbk(high_->text());
  choices.bandCount = ten_->isChecked() ? 10 : 5;
  options_->SetChoices(std::move(choices));
}

// The worker captures plain pointers to the session and the core objects, so those must stay alive
// until it finishes.
void PriceBandTab::RunAnalysis() {
  SearchSession* session = &session_;
  PriceBandOptions* options = options_.get();
  BarChart* chart = chart_.get();
  PriceBandSummary* summary = summary_.get();
  RunInWorker([session, options, chart, summary] {
    PriceBandAnalysis(session->list, *options, *chart, *summary, session->surface);
  });
}

// Returns false without starting a worker when PriceBandAnalysisReady rejects the session's list
// and surface.
bool PriceBandTab::StartAnalysis() {
  if (!PriceBandAnalysisReady(session_.list, session_.surface)) return false;
  RunAnalysis();
  return true;
}

// The box and the core summary are emptied before the options are synced and the worker starts, so
// only this run's output fills the box.
void PriceBandTab::Analyse() {
  summaryBox_->setVisible(true);
  summaryBox_->clear();
  summary_->Clear();
  SyncOptions();
  RunAnalysis();
}

QChartView* PriceBandTab::ChartView() const { return chartView_->View(); }

// The chart is drawn from a snapshot with the default axis step of 0, so the axis chooses its own
// ticks.
void PriceBandTab::RefreshChart() { chartView_->Show(chart_->Snapshot()); }

// The box takes the height the summary asks for. The summary's GBK text has its CRLF pairs turned
// into single line breaks.
void PriceBandTab::RefreshSummary() {
  summaryBox_->setFixedHeight(summary_->Height());
  QString text = FromGbk(summary_->Text());
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  summaryBox_->setPlainText(text);
}

}  // namespace quillark::ui
