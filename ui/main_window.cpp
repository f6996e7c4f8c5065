#include "ui/main_window.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QHBoxLayout>

#include "app/globals.h"
#include "core/lists/list_operations.h"
#include "core/threads/threads.h"
#include "core/web/hosts.h"
#include "core/web/http.h"
#include "ui/collect_tab.h"
#include "ui/listing_end_tab.h"
#include "ui/price_band_tab.h"
#include "ui/qt_text.h"
#include "ui/search_context.h"
#include "ui/window_handle.h"
#include "ui/window_surface.h"

namespace quillark::ui {

namespace {

constexpr int kPaneWidths[5] = {65, 80, 65, 90, 360};

// A label that acts on a left press, as the design's transparent labels do.
class ClickLabel : public QLabel {
 public:
  ClickLabel(const QString& text, std::function<void()> onPress, QWidget* parent)
      : QLabel(text, parent), onPress_(std::move(onPress)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && onPress_) onPress_();
    QLabel::mousePressEvent(event);
  }

 private:
  std::function<void()> onPress_;
};

QString MakerAddress() { return QString::fromStdString(HostOf(HostRole::MakerSiteHost)); }

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(U("主窗口"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  surface_ = std::make_unique<WindowSurface>(this);
  context_ = std::make_unique<SearchContext>(*surface_);
  setWindowTitle(U("Quillark          Tovrel制作（微信号：") + U(kMakerAccount) + U("   官网：") + MakerAddress() +
                 U("）"));
  resize(953, 668);

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(U("高级选择夹1"));
  collect_ = new CollectTab(*context_, tabs_);
  listingEnd_ = new ListingEndTab(*context_, tabs_);
  priceBands_ = new PriceBandTab(*context_, tabs_);
  tabs_->addTab(collect_, U("【1】数据采集"));
  tabs_->addTab(listingEnd_, U("【2】下架时间分析"));
  tabs_->addTab(priceBands_, U("【3】市场定价分析"));
  // Their controls arrive with the features that use them.
  for (const char* caption : {"【4】手动采集", "【5】天猫店铺商品采集", "【6】单品采集", "【7】下拉词采集",
                              "【8】历史价格查询", "【9】小工具"})
    tabs_->addTab(new QWidget(tabs_), U(caption));
  setCentralWidget(tabs_);
  BuildCornerWidgets();
  BuildStatusBar();

  shopMenu_ = new QMenu(this);
  shopMenu_->setObjectName(U("店铺数据菜单"));
  connect(shopMenu_->addAction(U("复制该款链接")), &QAction::triggered, this,
          [this] { CopySelectedItemLink(context_->list, nullptr, *surface_); });

  connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::StartAnalysisForPage);
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(200);
  connect(progressTimer_, &QTimer::timeout, this, &MainWindow::UpdateProgress);
  progressTimer_->start();

  MainWindowCreated();
}

MainWindow::~MainWindow() {
  // Effects posted by workers after this point find no window.
  surface_->Detach();
  // The pages mirror the search context, so they go before it does.
  delete takeCentralWidget();
}

QLabel* MainWindow::StatusPane(int index) const { return index >= 0 && index < 5 ? panes_[index] : nullptr; }

void MainWindow::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(U("状态条1"));
  bar->setSizeGripEnabled(false);
  const QString texts[5] = {U("当前版本："), QString(), U("最新版本："), QString(),
                            U("交流微信号： ") + U(kMakerAccount) + U("    Tovrel") + U("  懂技术的电商人")};
  for (int i = 0; i < 5; ++i) {
    panes_[i] = new QLabel(texts[i], bar);
    panes_[i]->setObjectName(U("状态条1窗格") + QString::number(i));
    panes_[i]->setFixedWidth(kPaneWidths[i]);
    bar->addWidget(panes_[i]);
  }
  // Collection progress sits beside the five panes and never changes their texts.
  progress_ = new QLabel(bar);
  progress_->setObjectName(U("采集进度"));
  bar->addWidget(progress_, 1);
}

void MainWindow::BuildCornerWidgets() {
  auto* corner = new QWidget(tabs_);
  auto* row = new QHBoxLayout(corner);
  row->setContentsMargins(4, 0, 4, 0);
  auto* link = new ClickLabel(
      U("点击访问Quillark官网"),
      [] { QDesktopServices::openUrl(QUrl(QString::fromStdString(UrlFor(HostRole::MakerSiteHost, "http", "")))); },
      corner);
  link->setObjectName(U("透明标签20"));
  link->setStyleSheet(QStringLiteral("color: #1a5fb4; text-decoration: underline;"));
  contact_ = new QTextBrowser(corner);
  contact_->setObjectName(U("超文本浏览框2"));
  contact_->setFixedSize(100, 24);
  contact_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  contact_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  contact_->setFrameShape(QFrame::NoFrame);
  contact_->setOpenLinks(false);
  row->addWidget(link);
  row->addWidget(contact_);
  tabs_->setCornerWidget(corner, Qt::TopRightCorner);
}

void MainWindow::MainWindowCreated() {
  // 1. No skin: the platform's Fusion style keeps every behaviour.
  // 2. Version panes.
  panes_[3]->setText(FromGbk(AppGlobals().LatestVersion));
  panes_[1]->setText(QString::fromLatin1(ProgramVersion.data(), static_cast<int>(ProgramVersion.size())));
  // 3. SharedLock is a process-wide mutex that exists from the start.
  // 4. The pattern table is fetched on a worker so the window never waits for
  //    the network; collecting waits until it is in place.
  collect_->SetPatternsReady(false);
  const WindowHandle<MainWindow> self(this);
  const bool started = RunInWorker([self] {
    PatternTable patterns = LoadPatternTable();
    self.Post([patterns = std::move(patterns)](MainWindow& w) mutable {
      w.context_->patterns = std::move(patterns);
      w.collect_->SetPatternsReady(true);
    });
  });
  if (!started) collect_->SetPatternsReady(true);  // the built-in patterns stay
  LoadContactPage();
}

void MainWindow::LoadContactPage() {
  const WindowHandle<QTextBrowser> view(contact_);
  RunInWorker([view] {
    const std::string bytes = PlainGet(UrlFor(HostRole::MakerSiteHost, "http", "/qq.html"));
    if (bytes.empty()) return;
    view.Post([bytes](QTextBrowser& browser) {
      const QByteArray data = QByteArray::fromStdString(bytes);
      QStringDecoder decoder = QStringDecoder::decoderForHtml(data);
      browser.setHtml(decoder.isValid() ? QString(decoder(data)) : QString::fromUtf8(data));
    });
  });
}

void MainWindow::StartAnalysisForPage(int index) {
  if (index == 1) listingEnd_->StartAnalysis();
  else if (index == 2) priceBands_->StartAnalysis();
}

void MainWindow::UpdateProgress() {
  const std::shared_ptr<CollectionRun> run = context_->collection.CurrentRun();
  if (!run) return;
  const CollectionProgress p = run->Progress();
  QString text;
  if (p.stopped) {
    text = U("采集已停止，已采集的数据保留在列表中");
  } else if (!p.finished) {
    text = U("采集中：第") + QString::number(p.page) + U("/") + QString::number(p.pageCount) + U("页");
    if (p.lookupsQueued > 0 && context_->options.Lookup().collectListingEnd)
      text += U("  下架时间查询 ") + QString::number(p.lookupsDone) + U("/") + QString::number(p.lookupsQueued);
  }
  // Pages that gave nothing stay named after the end, until the next run:
  // a page layout that changed must not pass unnoticed.
  for (const PageReport& report : p.problems) {
    if (!text.isEmpty()) text += U("；");
    text += FromGbk(PageProblemText(report));
  }
  if (progress_->text() != text) progress_->setText(text);
}

}  // namespace quillark::ui
