#include "ui/main_window.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QUrl>

#include "app/globals.h"
#include "app/search_session.h"
#include "app/shop_session.h"
#include "app/rank_session.h"
#include "app/watch_jobs.h"
#include "core/history/history_store.h"
#include "core/watch/watch.h"
#include "core/lists/list_operations.h"
#include "core/threads/threads.h"
#include "core/web/hosts.h"
#include "core/web/http.h"
#include "ui/item/item_tab.h"
#include "ui/analysis/listing_end_tab.h"
#include "ui/page_source/page_source_tab.h"
#include "ui/analysis/price_band_tab.h"
#include "ui/prices/price_history_tab.h"
#include "ui/qt_text.h"
#include "ui/rank/rank_group.h"
#include "ui/search/collect_tab.h"
#include "ui/session/login_host.h"
#include "ui/keywords/suggest_tab.h"
#include "ui/shop/shop_tab.h"
#include "ui/tab_page.h"
#include "ui/links/tools_tab.h"
#include "ui/watch/background_watches.h"
#include "ui/watch/desktop_notice.h"
#include "ui/watch/watch_window.h"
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
  search_ = std::make_unique<SearchSession>(*surface_, AppGlobals().Patterns);
  background_ = std::make_unique<BackgroundWatches>(DefaultHistoryPath());
  background_->SetAlertListener([this](const std::vector<Alert>& alerts) { WatchAlerts(alerts); });
  background_->SetDeliveryListener(
      [this](const std::vector<DeliveryProblem>& problems) { WatchDelivery(problems); });
  setWindowTitle(U("Quillark          Tovrel制作（微信号：") + U(kMakerAccount) + U("   官网：") + MakerAddress() +
                 U("）"));
  resize(953, 668);

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(U("高级选择夹1"));
  // The pages in tab order, each its feature's own page class.
  AddPage(new CollectTab(*search_, tabs_));
  AddPage(new ListingEndTab(*search_, tabs_));
  AddPage(new PriceBandTab(*search_, tabs_));
  AddPage(new PageSourceTab(AppGlobals().Patterns, tabs_));
  AddPage(new ShopTab(*surface_, tabs_));
  AddPage(new ItemTab(*surface_, AppGlobals().Patterns, tabs_));
  AddPage(new SuggestTab(tabs_));
  AddPage(new PriceHistoryTab(tabs_));
  AddPage(new ToolsTab(tabs_));
  // Shop collections share the history with tab 1: 打开 puts them back into
  // tab 5's list, and an open history window hears of each one saved.
  auto* collect = Page<CollectTab>();
  auto* shop = Page<ShopTab>();
  collect->AddHistoryTarget("shop", {&shop->Session().list, U("天猫店铺商品采集列表"),
                                     [this, shop] { tabs_->setCurrentWidget(shop); }});
  shop->SetHistorySavedHook([collect] { collect->RefreshHistory(); });
  // Rank queries too: 打开 puts one back into tab 6's rank list.
  auto* item = Page<ItemTab>();
  collect->AddHistoryTarget("rank", {&item->Rank()->Session().list, U("排名查询列表"),
                                     [this, item] { tabs_->setCurrentWidget(item); }});
  item->Rank()->SetHistorySavedHook([collect] { collect->RefreshHistory(); });
  connect(collect->WatchButton(), &QPushButton::clicked, this, &MainWindow::ShowWatches);
  setCentralWidget(tabs_);
  BuildCornerWidgets();
  BuildStatusBar();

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
  // The watch window shows what the background runner sends; both go first.
  delete watchWindow_;
  background_.reset();
  // The pages mirror the feature sessions, so they go before those do.
  pages_.clear();
  delete takeCentralWidget();
}

void MainWindow::AddPage(TabPage* page) {
  pages_.push_back(page);
  tabs_->addTab(page->Widget(), page->Caption());
}

void MainWindow::SetPatternsReady(bool ready) {
  for (TabPage* page : pages_) page->SetPatternsReady(ready);
  background_->SetPatternsReady(ready);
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
  // The latest watch alerts stay on the right until newer ones come.
  watchNotice_ = new QLabel(bar);
  watchNotice_->setObjectName(U("监控提醒"));
  // Titles and services' answers are shown as they are, never as markup.
  watchNotice_->setTextFormat(Qt::PlainText);
  bar->addPermanentWidget(watchNotice_);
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
  row->addWidget(CreateLoginLink(corner));
  tabs_->setCornerWidget(corner, Qt::TopRightCorner);
}

// The work done once the window exists. The look (Qt's Fusion style) is set
// at start-up and SharedLock exists from the start, so neither is done here.
void MainWindow::MainWindowCreated() {
  // This version and the latest one the update check found (empty when the
  // update page could not be read).
  panes_[3]->setText(FromGbk(AppGlobals().LatestVersion));
  panes_[1]->setText(QString::fromLatin1(ProgramVersion.data(), static_cast<int>(ProgramVersion.size())));
  // The maker's pattern file is fetched on a worker so the window never waits
  // for the network; the pages that read it wait until it is in place.
  SetPatternsReady(false);
  const WindowHandle<MainWindow> self(this);
  const bool started = RunInWorker([self] {
    PatternTable patterns = LoadPatternTable();
    self.Post([patterns = std::move(patterns)](MainWindow& w) mutable {
      AppGlobals().Patterns = std::move(patterns);
      w.SetPatternsReady(true);
    });
  });
  if (!started) SetPatternsReady(true);  // the built-in patterns stay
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

void MainWindow::StopCollections() {
  for (TabPage* page : pages_) page->StopCollection();
  background_->Stop();
}

void MainWindow::ShowWatches() {
  if (!watchWindow_) {
    watchWindow_ = new WatchWindow(*background_, *surface_, this);
    const WindowHandle<WatchWindow> shown(watchWindow_);
    background_->SetSnapshotListener([shown](WatchSnapshot snapshot) {
      shown.Post([snapshot = std::move(snapshot)](WatchWindow& w) mutable { w.Show(std::move(snapshot)); });
    });
    // 添加 takes the job from these tabs as they stand, with their checks.
    SearchSession* search = search_.get();
    watchWindow_->AddSource({U("关键词搜索（【1】数据采集）"), [search](Watch& w) {
                               return SetSearchJob(search->options.Request(), search->options.Lookup(), w);
                             }});
    ShopTab* shop = Page<ShopTab>();
    watchWindow_->AddSource({U("天猫店铺（【5】天猫店铺商品采集）"), [shop](Watch& w) {
                               return SetShopJob(shop->WatchAddress(), shop->Session().options, w);
                             }});
    RankGroup* rank = Page<ItemTab>()->Rank();
    for (const auto& [mode, caption] : {std::pair{RankMode::Item, "单品排名（【6】单品查询）"},
                                        std::pair{RankMode::Seller, "旺旺排名（【6】旺旺查询）"}}) {
      watchWindow_->AddSource({U(caption), [rank, mode = mode](Watch& w) {
                                 return SetRankJob(mode, ToGbk(rank->ItemBox()->text()), ToGbk(rank->SellerBox()->text()),
                                                   ToGbk(rank->KeywordBox()->toPlainText()), w);
                               }});
    }
  }
  watchWindow_->Refresh();
  watchWindow_->show();
  watchWindow_->raise();
}

void MainWindow::WatchAlerts(const std::vector<Alert>& alerts) {
  const QString line = AlertsLine(alerts);
  watchNotice_->setText(line);
  ShowDesktopNotice(U("Quillark 监控提醒"), line);
}

void MainWindow::WatchDelivery(const std::vector<DeliveryProblem>& problems) {
  if (const QString line = DeliveryLine(problems); !line.isEmpty()) watchNotice_->setText(line);
}

void MainWindow::StartAnalysisForPage(int index) {
  QWidget* shown = tabs_->widget(index);
  for (TabPage* page : pages_)
    if (page->Widget() == shown) page->Activated();
}

void MainWindow::UpdateProgress() {
  // What each page has to say about its collection or its last run, in tab
  // order.
  QStringList texts;
  for (TabPage* page : pages_)
    if (QString text = page->ProgressText(); !text.isEmpty()) texts << text;
  const QString text = texts.join(U("；"));
  if (progress_->text() != text) progress_->setText(text);
}

}  // namespace quillark::ui
