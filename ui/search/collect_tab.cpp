/*
 * Builds the collection tab: the option groups, the result list with its menu, and their link to
 * the SearchSession. Every option change goes through SyncOptions, which rebuilds the session's
 * search request and lookup choices from the widgets. Collect starts the session's collection from
 * those options. Run news from the collection's threads reaches the tab through RunButtons, which
 * posts to it through a WindowHandle, and ApplyRunState sets the buttons from the current run's
 * state. The list reads session_.list through a TextTableModel that each handler drains after
 * changing the list directly.
 */
#include "ui/search/collect_tab.h"

#include <QButtonGroup>
#include <QCursor>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/globals.h"
#include "app/search_session.h"
#include "core/history/comparison.h"
#include "core/history/history_store.h"
#include "core/lists/list_operations.h"
#include "core/lookup/listing_end_lookup.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "ui/item/first_picture_entry.h"
#include "ui/named_widgets.h"
#include "ui/qt_text.h"
#include "ui/report_list.h"
#include "ui/save_dialog.h"
#include "ui/history/history_window.h"
#include "ui/list_export.h"
#include "ui/table_model.h"
#include "ui/window_handle.h"
#include "ui/session/login_host.h"

namespace quillark::ui {

namespace {
// Runs report from their own threads; the tab hears of it on its own.
class RunButtons : public RunObserver {
 public:
  explicit RunButtons(CollectTab* tab) : tab_(tab) {}
  // The state argument is ignored; ApplyRunState reads the current run again, so notices arriving
  // out of order still end at the latest state.
  void OnRunState(RunState) override {
    tab_.Post([](CollectTab& tab) { tab.ApplyRunState(); });
  }
  // The window lets the user pass the check, so the run waits for them.
  bool OnVerificationNeeded(const std::string& address) override {
    // Called on the page loop of the run that met the wall: its token names it.
    tab_.Post([address, token = CurrentRunToken()](CollectTab& tab) { tab.VerificationNeeded(address, token); });
    // The tab is not asked here; the verification is posted to it, and the run is told it will be
    // handled.
    return true;
  }
  void OnProductCount(const std::string& totalHits) override {
    // The hit count is turned into display text on the reporting thread, so only the finished
    // QString is posted to the tab.
    tab_.Post([text = FromGbk(ProductCountText(totalHits))](CollectTab& tab) { tab.ShowProductCount(text); });
  }

 private:
  WindowHandle<CollectTab> tab_;
};
}  // namespace

CollectTab::CollectTab(SearchSession& session, QWidget* parent) : QWidget(parent), session_(session) {
  auto* top = new QHBoxLayout;
  top->addWidget(BuildCollectGroup(), 3);
  top->addWidget(BuildSourceGroup(), 2);
  top->addWidget(BuildSortGroup(), 1);
  top->addWidget(BuildCountGroup(), 1);
  top->addWidget(BuildLookupGroups(), 1);
  BuildList();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(list_, 1);
  // SyncOptions does nothing while syncing_ is set. Clearing it and syncing once copies the
  // starting widgets into the session options: empty keyword, PC--全网, 人气, 3 pages, both lookups
  // off.
  syncing_ = false;
  SyncOptions();
  // Installed only once every widget exists, since each posted notice ends in ApplyRunState, which
  // uses collect_ and stop_.
  session_.collection.observer = std::make_shared<RunButtons>(this);
  // Every collection is saved when it ends; the tab hears the outcome on its own thread.
  session_.historyPath = DefaultHistoryPath();
  // The session calls both callbacks from its own threads; each one only posts, and the tab's
  // fields change on the window thread.
  const WindowHandle<CollectTab> tab(this);
  session_.onHistoryNote = [tab](const std::string& note) {
    tab.Post([text = FromGbk(note)](CollectTab& t) { t.historyNote_ = text; });
  };
  session_.onHistorySaved = [tab] {
    tab.Post([](CollectTab& t) {
      // A history window that was never opened is not created here; ShowHistory refreshes it when
      // it first opens.
      if (t.history_) t.history_->Refresh();
    });
  };
}

QWidget* CollectTab::BuildCollectGroup() {
  auto* group = new QGroupBox(U("数据采集"), this);
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel(U("搜索关键词："), group), 0, 0);
  keyword_ = new QLineEdit(group);
  keyword_->setObjectName(U("编辑框1"));
  grid->addWidget(keyword_, 0, 1, 1, 3);
  collect_ = Button("按钮数据采集", "采集", group);
  stop_ = Button("按钮停止采集", "停止", group);
  // 停止 stays off until a run exists; from then on ApplyRunState sets it.
  stop_->setEnabled(false);
  auto* clear = Button("按钮数据采集清空", "清空", group);
  auto* exportButton = Button("按钮数据采集导出", "导出", group);
  auto* removeTmall = Button("按钮去除天猫搜数据", "一键去除天猫数据", group);
  grid->addWidget(collect_, 1, 0);
  grid->addWidget(stop_, 1, 1);
  grid->addWidget(clear, 1, 2);
  grid->addWidget(exportButton, 1, 3);
  grid->addWidget(removeTmall, 2, 2, 1, 2);
  auto* history = Button("按钮历史记录", "历史记录", group);
  grid->addWidget(history, 2, 1);
  // 监控 goes right under it, where it widens nothing: the main window opens
  // the watch window, which takes its jobs from other tabs too.
  watch_ = Button("按钮监控", "监控", group);
  grid->addWidget(watch_, 3, 1);
  connect(history, &QPushButton::clicked, this, &CollectTab::ShowHistory);
  hitCount_ = new QLabel(group);
  hitCount_->setObjectName(U("透明标签商品数"));
  grid->addWidget(hitCount_, 2, 0);
  // Each keystroke is copied into the session's request at once, not just when 采集 is clicked.
  connect(keyword_, &QLineEdit::textChanged, this, [this] { SyncOptions(); });
  connect(collect_, &QPushButton::clicked, this, &CollectTab::Collect);
  connect(stop_, &QPushButton::clicked, this, &CollectTab::Stop);
  connect(clear, &QPushButton::clicked, this, &CollectTab::Clear);
  connect(exportButton, &QPushButton::clicked, this, &CollectTab::Export);
  connect(removeTmall, &QPushButton::clicked, this, &CollectTab::RemoveTmall);
  return group;
}

QWidget* CollectTab::BuildSourceGroup() {
  auto* group = new QGroupBox(U("数据来源"), this);
  auto* grid = new QGridLayout(group);
  pcAll_ = Radio("单选框全网", "PC--全网", group);
  pcTmallCard_ = Radio("单选框天猫card", "PC--淘宝-天猫-CARD", group);
  appTaobao_ = Radio("单选框APP淘宝", "APP--淘宝", group);
  appTmall_ = Radio("单选框APP天猫", "APP--天猫", group);
  grid->addWidget(pcAll_, 0, 0);
  grid->addWidget(pcTmallCard_, 0, 1);
  grid->addWidget(appTaobao_, 1, 0);
  grid->addWidget(appTmall_, 1, 1);
  sources_ = new QButtonGroup(this);
  for (QRadioButton* r : {pcAll_, pcTmallCard_, appTaobao_, appTmall_}) sources_->addButton(r);
  // A programmatic setChecked does not emit buttonClicked, so OnSourceClicked runs for user clicks
  // only and the sort options start fully visible.
  pcAll_->setChecked(true);
  connect(sources_, &QButtonGroup::buttonClicked, this, &CollectTab::OnSourceClicked);
  return group;
}

QWidget* CollectTab::BuildSortGroup() {
  auto* group = new QGroupBox(U("数据筛选"), this);
  auto* box = new QVBoxLayout(group);
  popularity_ = Radio("单选框人气", "人气", group);
  sales_ = Radio("单选框销量", "销量", group);
  defaultOrder_ = Radio("单选框综合", "综合", group);
  sorts_ = new QButtonGroup(this);
  for (QRadioButton* r : {popularity_, sales_, defaultOrder_}) {
    box->addWidget(r);
    sorts_->addButton(r);
  }
  popularity_->setChecked(true);
  // The filter below shows a warning balloon each time 人气 gains focus.
  popularity_->installEventFilter(this);
  // buttonToggled fires once for the button turned off and once for the one turned on; the second
  // SyncOptions sees the final choice.
  connect(sorts_, &QButtonGroup::buttonToggled, this, [this] { SyncOptions(); });
  return group;
}

QWidget* CollectTab::BuildCountGroup() {
  auto* group = new QGroupBox(U("数据个数"), this);
  auto* box = new QVBoxLayout(group);
  pageLabel_ = new QLabel(U("前3页"), group);
  pageLabel_->setObjectName(U("透明标签_显示数"));
  slider_ = new QSlider(Qt::Horizontal, group);
  slider_->setObjectName(U("滑块条1"));
  // The slider counts pages from 1 to 10, one page per step, with 3 as the starting value.
  slider_->setRange(1, 10);
  slider_->setSingleStep(1);
  slider_->setPageStep(1);
  slider_->setValue(3);
  box->addWidget(pageLabel_);
  box->addWidget(slider_);
  connect(slider_, &QSlider::valueChanged, this, [this](int position) {
    // For example, position 5 gives "前5页", and the session's request gets pageCount 5.
    pageLabel_->setText(U("前") + QString::number(position) + U("页"));
    SyncOptions();
  });
  return group;
}

QWidget* CollectTab::BuildLookupGroups() {
  auto* holder = new QWidget(this);
  auto* box = new QVBoxLayout(holder);
  box->setContentsMargins(0, 0, 0, 0);
  auto* endGroup = new QGroupBox(U("下架时间"), holder);
  auto* endBox = new QHBoxLayout(endGroup);
  endCollect_ = Radio("单选框下架时间采集", "采集", endGroup);
  endSkip_ = Radio("单选框下架时间不采集", "不采集", endGroup);
  endBox->addWidget(endCollect_);
  endBox->addWidget(endSkip_);
  // Both lookups start on 不采集, so a first collection gathers neither listing end times nor shop
  // addresses.
  endSkip_->setChecked(true);
  auto* shopGroup = new QGroupBox(U("店铺地址"), holder);
  auto* shopBox = new QHBoxLayout(shopGroup);
  shopCollect_ = Radio("单选框店铺地址采集", "采集", shopGroup);
  shopSkip_ = Radio("单选框店铺地址不采集", "不采集", shopGroup);
  shopBox->addWidget(shopCollect_);
  shopBox->addWidget(shopSkip_);
  shopSkip_->setChecked(true);
  box->addWidget(endGroup);
  box->addWidget(shopGroup);
  // toggled fires for the button turned off as well as the one turned on, so each change syncs
  // twice and ends on the final state.
  for (QRadioButton* r : {endCollect_, endSkip_, shopCollect_, shopSkip_})
    connect(r, &QRadioButton::toggled, this, [this] { SyncOptions(); });
  return holder;
}

void CollectTab::BuildList() {
  QStringList titles;
  for (const ListColumn& c : SearchListColumns()) titles << FromGbk(c.title);
  model_ = new TextTableModel(session_.list, titles, this);
  list_ = new QTableView(this);
  list_->setObjectName(U("超级列表框数据采集"));
  list_->setModel(model_);
  SetUpReportList(list_, session_.list);
  const auto& columns = SearchListColumns();
  // Titles and widths both come from SearchListColumns, so index c names the same column in each.
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) list_->setColumnWidth(c, columns[static_cast<std::size_t>(c)].width);
  // A header click sorts the core table itself; the view only shows the new order after the model
  // is drained.
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, &CollectTab::SortByHeader);

  menu_ = new QMenu(this);
  menu_->setObjectName(U("数据采集菜单"));
  connect(menu_->addAction(U("复制链接")), &QAction::triggered, this, &CollectTab::CopyLink);
  connect(menu_->addAction(U("删除该条数据")), &QAction::triggered, this, &CollectTab::DeleteRow);
  lookupAction_ = menu_->addAction(U("查询该条数据的下架时间"));
  // The action is disabled while a lookup runs on a worker and enabled again when it ends.
  connect(lookupAction_, &QAction::triggered, this, &CollectTab::LookUpSelectedRow);
  BindFirstPictureEntry(menu_->addAction(U("下载该条数据的首图")), session_, this);
  connect(list_, &QWidget::customContextMenuRequested, this, &CollectTab::ShowListMenu);
}

void CollectTab::ShowListMenu(const QPoint& pos) { PopUpRowMenu(list_, session_.list, menu_, pos); }

bool CollectTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == popularity_ && event->type() == QEvent::FocusIn) {
    // The text is kept in lastBalloon_ as well as shown.
    lastBalloon_ = U("官方内测取消人气排序中，可能采集为空");
    QToolTip::showText(QCursor::pos(), lastBalloon_, popularity_);
  }
  return QWidget::eventFilter(watched, event);
}

void CollectTab::OnSourceClicked(QAbstractButton* button) {
  // syncing_ blocks the SyncOptions calls fired by the setChecked calls below, so only the last
  // call, with every button settled, writes the options.
  syncing_ = true;
  // The PC sources offer all three sorts and reset to 人气. The APP sources keep only 综合: clicking
  // APP--淘宝 checks 综合 and hides 人气 and 销量.
  if (button == pcAll_ || button == pcTmallCard_) {
    popularity_->setVisible(true);
    sales_->setVisible(true);
    defaultOrder_->setVisible(true);
    popularity_->setChecked(true);
  } else {
    defaultOrder_->setChecked(true);
    popularity_->setVisible(false);
    sales_->setVisible(false);
  }
  syncing_ = false;
  SyncOptions();
}

void CollectTab::SyncOptions() {
  if (syncing_) return;
  SearchRequest request;
  request.keyword = ToGbk(keyword_->text());
  request.pageCount = slider_->value();
  // None is the fallback when no source button is checked.
  request.source = pcAll_->isChecked()         ? SearchSource::PcAll
                   : pcTmallCard_->isChecked() ? SearchSource::PcTmallCard
                   : appTaobao_->isChecked()   ? SearchSource::AppTaobao
                   : appTmall_->isChecked()    ? SearchSource::AppTmall
                                               : SearchSource::None;
  // None is likewise the fallback when no sort button is checked.
  request.sort = popularity_->isChecked()     ? SearchSort::Popularity
                 : sales_->isChecked()        ? SearchSort::Sales
                 : defaultOrder_->isChecked() ? SearchSort::Default
                                              : SearchSort::None;
  session_.options.SetRequest(std::move(request));
  session_.options.SetLookup(LookupChoices{endCollect_->isChecked(), shopCollect_->isChecked()});
}

QString CollectTab::Caption() const { return U("【1】数据采集"); }

// Follows the rank group's pattern, and adds a paused state and lookup progress. For example, page
// 2 of 5 with 3 of 7 lookups done reads "采集中：第2/5页  下架时间查询 3/7". Stopped, paused and finished runs
// show no page count.
QString CollectTab::ProgressText() const {
  const std::shared_ptr<CollectionRun> run = session_.collection.CurrentRun();
  if (!run) return historyNote_;
  const CollectionProgress p = run->Progress();
  QString text;
  if (p.stopped) {
    text = U("采集已停止，已采集的数据保留在列表中");
  } else if (p.paused) {
    text = VerificationPauseText();
  } else if (!p.finished) {
    text = U("采集中：第") + QString::number(p.page) + U("/") + QString::number(p.pageCount) + U("页");
    // Lookup progress appears only while lookups are queued and the current options still ask for
    // listing end times.
    if (p.lookupsQueued > 0 && session_.options.Lookup().collectListingEnd)
      text += U("  下架时间查询 ") + QString::number(p.lookupsDone) + U("/") + QString::number(p.lookupsQueued);
  }
  // Pages that gave nothing stay named after the end, until the next run:
  // a page layout that changed must not pass unnoticed.
  for (const PageReport& report : p.problems) {
    if (!text.isEmpty()) text += U("；");
    text += FromGbk(PageProblemText(report));
  }
  if (!historyNote_.isEmpty()) text += (text.isEmpty() ? QString() : U("；")) + historyNote_;
  return text;
}

void CollectTab::SetPatternsReady(bool ready) {
  // Until patterns are ready, ApplyRunState keeps 采集 off and Collect returns early.
  patternsReady_ = ready;
  ApplyRunState();
}

void CollectTab::VerificationNeeded(const std::string& address, const std::shared_ptr<const CancelToken>& run) {
  std::vector<std::shared_ptr<CollectionRun>> runs;
  // Runs already destroyed are skipped; RunOfToken picks from the live ones the run whose token
  // met the wall.
  for (const std::weak_ptr<CollectionRun>& started : started_)
    if (auto r = started.lock()) runs.push_back(std::move(r));
  PauseForLogin(address, RunOfToken(runs, run));
}

void CollectTab::ShowProductCount(const QString& text) { hitCount_->setText(text); }

void CollectTab::ApplyRunState() {
  const std::shared_ptr<CollectionRun> run = session_.collection.CurrentRun();
  const RunState state = run ? run->State() : RunState::Finished;
  // A new collection may start while the previous run is only LookingUp. 停止 is on during either
  // phase.
  collect_->setEnabled(patternsReady_ && state != RunState::Collecting);
  stop_->setEnabled(state == RunState::Collecting || state == RunState::LookingUp);
}

void CollectTab::Collect() {
  // Direct calls from the tab or from tests obey the same rules as the button.
  if (!patternsReady_ || !collect_->isEnabled()) return;
  // Synced again just before starting, so the run uses exactly what the widgets show at the click.
  SyncOptions();
  // Only a run that actually started is recorded; expired entries are pruned first so the list
  // does not grow without end.
  if (StartSearchCollection(session_.collection)) {
    // Runs of the tab may overlap (a run's lookups go on while the next one
    // collects): a wall is met by one of them, not always the newest.
    std::erase_if(started_, [](const std::weak_ptr<CollectionRun>& r) { return r.expired(); });
    started_.push_back(session_.collection.CurrentRun());
  }
  // At once, not when the run's news arrives: a second click must not start
  // a second collection.
  ApplyRunState();
}

void CollectTab::Stop() {
  StopSearchCollection(session_.collection);
  ApplyRunState();
}

void CollectTab::Clear() {
  // Emptying the keyword box fires textChanged, so the session's request loses its keyword too.
  ClearSearchList(session_.list, session_.options);
  keyword_->clear();
  model_->Drain();
}

void CollectTab::Export() {
  // The sheet name comes from the saved layout named "search"; the columns come from the search
  // list schema.
  ExportListWithDialog(this, session_.surface, SearchListSchema(), SavedListLayoutNamed("search")->sheetName,
                       session_.list);
}

void CollectTab::AddHistoryTarget(const std::string& schema, HistoryWindow::OpenTarget target) {
  // An open history window gets the target now. The stored copy also reaches a window created
  // later by ShowHistory.
  if (history_) history_->SetOpenTarget(schema, target);
  historyTargets_.emplace_back(schema, std::move(target));
}

void CollectTab::RefreshHistory() {
  if (history_) history_->Refresh();
}

void CollectTab::ShowHistory() {
  // The window is created once, on first use, as a child of the tab; later calls refresh it and
  // bring it to the front.
  if (!history_) {
    history_ = new HistoryWindow(session_, this);
    for (const auto& [schema, target] : historyTargets_) history_->SetOpenTarget(schema, target);
  }
  history_->Refresh();
  history_->show();
  history_->raise();
}

void CollectTab::RemoveTmall() {
  // Rows are judged by their item link column; the model is drained afterwards so the view drops
  // the removed rows.
  RemoveTmallRows(session_.list, kColItemUrl);
  model_->Drain();
}

void CollectTab::SortByHeader(int column) {
  // The direction comes from NextSortAscending over the session's record of header clicks, not
  // from the view's sort indicator.
  const bool ascending = NextSortAscending(session_.listClicks);
  SortListByColumn(session_.list, column, ascending);
  model_->Drain();
}

void CollectTab::CopyLink() { CopySelectedItemLink(session_.list, nullptr, session_.surface); }

void CollectTab::DeleteRow() {
  DeleteSelectedRow(session_.list);
  model_->Drain();
  // The selection is cleared in both the view and the core table, so the menu handlers find no row
  // selected (-1) after a delete.
  list_->clearSelection();
  session_.list.SetSelectedRow(-1);
}

void CollectTab::LookUpSelectedRow() {
  // The row is taken by id now: the list may be sorted while the lookup waits.
  const RowId row = session_.list.IdAt(session_.list.SelectedRow());
  // With no row selected, IdAt gives kNoRow and nothing starts.
  if (row == kNoRow) return;  // no row: no visible effect
  // The lookup waits on up to four web sources; it runs on a worker so the
  // window keeps answering, with the same cell writes and message.
  lookupAction_->setEnabled(false);
  // The environment holds pointers into the session, and the lookup writes its cells there by row
  // id.
  const ListingEndEnv env{&session_.list, &session_.options, &session_.surface, /*announceLastRow=*/true};
  const WindowHandle<CollectTab> self(this);
  const bool started = RunInWorker([self, env, row] {
    ListingEndLookup(row, 0, env);
    // The action is enabled again through the handle, on the window thread, whatever the lookup
    // found.
    self.Post([](CollectTab& tab) { tab.lookupAction_->setEnabled(true); });
  });
  // When no worker could be started, nothing would enable the action again, so it is enabled here.
  if (!started) lookupAction_->setEnabled(true);
}

}  // namespace quillark::ui
