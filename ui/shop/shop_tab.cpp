/*
 * Builds and drives the shop-collection tab over a ShopSession. The ShopSessionHolder base is
 * constructed before the widget part and destroyed after it, so the session outlives the widgets.
 * Cells go from session->list through a TextTableModel mirror and a ShopListModel proxy, which
 * adds the pictures, to the QTableView. Runs, history saves and thumbnail arrivals report from
 * other threads; each report is posted through a WindowHandle, and there it updates the stop
 * button, the progress text or the picture column. SyncOptions copies the option boxes into
 * session->options on each toggle and before each collection.
 */
#include "ui/shop/shop_tab.h"

#include <QCheckBox>
#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/shop_session.h"
#include "core/history/comparison.h"
#include "core/history/history_store.h"
#include "core/lists/list_operations.h"
#include "core/lists/shop_list.h"
#include "core/text/charset.h"
#include "ui/list_export.h"
#include "ui/named_widgets.h"
#include "ui/qt_text.h"
#include "ui/shop/shop_list_model.h"
#include "ui/table_model.h"
#include "ui/window_handle.h"
#include "ui/session/login_host.h"

namespace quillark::ui {

namespace {

// Runs report from their own threads; the tab hears of it on its own.
class RunButtons : public RunObserver {
 public:
  // The run reaches the tab only by posting through tab_, never by touching the tab from the run's
  // thread.
  explicit RunButtons(ShopTab* tab) : tab_(tab) {}
  void OnRunState(RunState) override {
    // The state is not passed along: ApplyRunState reads the current run's state when the post
    // runs, so it shows the latest state.
    tab_.Post([](ShopTab& tab) { tab.ApplyRunState(); });
  }
  // The window lets the user pass the check, so the run waits for them.
  bool OnVerificationNeeded(const std::string& address) override {
    // Called on the page loop of the run that met the wall: its token names it.
    tab_.Post([address, token = CurrentRunToken()](ShopTab& tab) { tab.VerificationNeeded(address, token); });
    // Returning true tells the run that the check is being handled, so the run waits instead of
    // giving up the page.
    return true;
  }

 private:
  WindowHandle<ShopTab> tab_;
};

// WatchAddress treats this exact text as no address at all.
constexpr const char* kAddressHint = "类比这样的格式：http://handuyishe.tmall.com";

}  // namespace

// The session exists before any widget is built, because BuildList hands its list and thumbnails
// to the models.
ShopSessionHolder::ShopSessionHolder(Surface& surface) : session(std::make_unique<ShopSession>(surface)) {}
ShopSessionHolder::~ShopSessionHolder() = default;

ShopTab::ShopTab(Surface& surface, QWidget* parent) : ShopSessionHolder(surface), QWidget(parent) {
  // BuildList runs first because BuildShopGroup's toggles call SyncOptions, and SyncOptions uses
  // list_.
  BuildList();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(BuildShopGroup());
  layout->addWidget(list_, 1);
  // Copies the boxes' starting states into session->options and sets the starting row height.
  SyncOptions();
  // The collection holds the observer as a shared_ptr; the destructor resets it.
  session->collection.observer = std::make_shared<RunButtons>(this);
  // Every collection is saved when it ends; the tab hears of trouble on its own thread.
  session->historyPath = DefaultHistoryPath();
  const WindowHandle<ShopTab> tab(this);
  session->onHistoryNote = [tab](const std::string& note) {
    // The note is converted from GBK before the post; once stored, it shows up in ProgressText at
    // the pane's next poll.
    tab.Post([text = FromGbk(note)](ShopTab& t) { t.historyNote_ = text; });
  };
  // The hook is looked up only when the post runs, so a hook set after construction is still
  // called.
  session->onHistorySaved = [tab] {
    tab.Post([](ShopTab& t) {
      if (t.historySaved_) t.historySaved_();
    });
  };
  // Thumbnails arrive on pool workers; one repaint per burst.
  auto scheduled = std::make_shared<std::atomic<bool>>(false);
  const WindowHandle<ShopTab> self(this);
  session->thumbnails.SetListener([self, scheduled] {
    // exchange returns the old value, so only the first arrival after a repaint posts; later
    // arrivals find true and return until the posted task clears the flag.
    if (scheduled->exchange(true)) return;
    self.Post([scheduled](ShopTab& tab) {
      *scheduled = false;
      tab.pictures_->PicturesChanged();
    });
  });
  // With no run yet, this disables the stop button.
  ApplyRunState();
}

ShopTab::~ShopTab() {
  // The listener and the observer are cleared first, so no new reports are posted while the
  // widgets are destroyed; the session goes later, with the holder base.
  session->thumbnails.SetListener({});
  session->collection.observer.reset();
}

QWidget* ShopTab::BuildShopGroup() {
  auto* group = new QGroupBox(U("天猫店铺商品采集"), this);
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel(U("店铺首页："), group), 0, 0);
  // The box starts out holding the hint text; a left press clears it (see eventFilter).
  address_ = new QLineEdit(U(kAddressHint), group);
  address_->setObjectName(U("编辑框店铺采集"));
  address_->installEventFilter(this);
  grid->addWidget(address_, 0, 1, 1, 3);
  collect_ = Button("按钮店铺采集", "采集", group);
  stop_ = Button("按钮店铺停止", "停止", group);
  export_ = Button("按钮店铺导出", "导出", group);
  clear_ = Button("按钮店铺清空", "清空", group);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {collect_, stop_, export_, clear_}) buttons->addWidget(b);
  grid->addLayout(buttons, 0, 4);
  connect(collect_, &QPushButton::clicked, this, &ShopTab::Collect);
  connect(stop_, &QPushButton::clicked, this, &ShopTab::Stop);
  connect(export_, &QPushButton::clicked, this, &ShopTab::Export);
  connect(clear_, &QPushButton::clicked, this, &ShopTab::Clear);

  auto* options = new QGroupBox(group);
  options->setObjectName(U("分组框17"));
  auto* row = new QHBoxLayout(options);
  category_ = CheckBox("选择框类目", "类目及下架时间", options);
  // SyncOptions never copies this box, so its state never reaches session->options.
  mobilePrice_ = CheckBox("选择框手机价", "手机价/付款数", options);
  stock_ = CheckBox("选择框库存量", "库存量/售件数", options);
  thumbnails_ = CheckBox("选择框首图", "单品首图展示", options);
  rating_ = CheckBox("选择框评分", "评分", options);
  attributes_ = CheckBox("选择框属性", "属性值", options);
  for (QCheckBox* b : {category_, mobilePrice_, stock_, thumbnails_, rating_, attributes_}) {
    row->addWidget(b);
    // Every toggle copies all the boxes, not only the one that changed.
    connect(b, &QCheckBox::toggled, this, [this] { SyncOptions(); });
  }
  // When either of these boxes gets focus, a warning balloon appears (see eventFilter).
  mobilePrice_->installEventFilter(this);
  stock_->installEventFilter(this);
  // 手机价/付款数 is held off: a click never leaves it ticked.
  connect(mobilePrice_, &QCheckBox::clicked, this, [this] {
    mobilePrice_->setChecked(false);
    Balloon(mobilePrice_, U("不稳定，暂停使用"));
  });
  grid->addWidget(options, 1, 0, 1, 5);
  return group;
}

void ShopTab::BuildList() {
  QStringList titles;
  // Titles come GBK-encoded from the schema, in the same column order as the widths set below.
  for (const ListColumn& c : ShopListSchema().columns) titles << FromGbk(c.title);
  model_ = new TextTableModel(session->list, titles, this);
  // The proxy reads session->list directly so that it can match rows to pictures; the view sees
  // model_ only through the proxy.
  pictures_ = new ShopListModel(session->list, session->thumbnails, this);
  pictures_->setSourceModel(model_);
  list_ = new QTableView(this);
  list_->setObjectName(U("超级列表框店铺数据采集"));
  list_->setModel(pictures_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setWordWrap(false);
  // 100 x 100 is the size ShopListModel scales the pictures to.
  list_->setIconSize(QSize(100, 100));
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Rows are 20 px high; SyncOptions switches them to 102 px while pictures are wanted.
  list_->verticalHeader()->setDefaultSectionSize(20);
  list_->horizontalHeader()->setSectionsClickable(true);
  // SortByHeader sorts session->list itself rather than the view, so the header shows no sort
  // indicator.
  list_->horizontalHeader()->setSortIndicatorShown(false);
  list_->horizontalHeader()->setHighlightSections(false);
  const auto& columns = ShopListSchema().columns;
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) list_->setColumnWidth(c, columns[c].width);
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, &ShopTab::SortByHeader);
}

void ShopTab::SyncOptions() {
  // Returns while the option boxes are not built yet.
  if (!category_) return;
  ShopOptions& o = session->options;
  o.category = category_->isChecked();
  o.stock = stock_->isChecked();
  o.thumbnails = thumbnails_->isChecked();
  o.rating = rating_->isChecked();
  o.attributes = attributes_->isChecked();
  // Rows grow to the picture size while pictures are wanted.
  list_->verticalHeader()->setDefaultSectionSize(thumbnails_->isChecked() ? 102 : 20);
}

void ShopTab::Balloon(QWidget* near, const QString& text) {
  // The text is kept for LastBalloon, since the tooltip disappears on its own.
  lastBalloon_ = text;
  // The balloon appears at the mouse position, not at the widget.
  QToolTip::showText(QCursor::pos(), text, near);
}

bool ShopTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == address_ && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // Every left press empties the box, including text the user typed, not only the hint.
    address_->clear();
  } else if (watched == mobilePrice_ && event->type() == QEvent::FocusIn) {
    // Focus alone, from Tab for example, also unticks the box, so the keyboard cannot leave it
    // ticked.
    mobilePrice_->setChecked(false);
    Balloon(mobilePrice_, U("不稳定，暂停使用"));
  } else if (watched == stock_ && event->type() == QEvent::FocusIn) {
    Balloon(stock_, U("不稳定，很缓慢"));
  }
  // The base filter stops nothing, so the controls still get their presses and focus.
  return QWidget::eventFilter(watched, event);
}

std::string ShopTab::WatchAddress() const {
  const QString text = address_->text();
  // Only the exact hint text counts as no address; anything else, an empty box included, is
  // converted to GBK.
  return text == U(kAddressHint) ? std::string() : ToGbk(text);
}

QString ShopTab::Caption() const { return U("【5】天猫店铺商品采集"); }

QString ShopTab::ProgressText() const {
  // Only the current run is described; with no run, the pane shows just the last history note.
  const std::shared_ptr<CollectionRun> run = session->collection.CurrentRun();
  if (!run) return historyNote_;
  const CollectionProgress p = run->Progress();
  QString text;
  // Stopped wins over paused, and paused over running; a finished run adds no status text, only
  // its problems and notes.
  if (p.stopped) {
    text = U("店铺采集已停止，已采集的数据保留在列表中");
  } else if (p.paused) {
    text = VerificationPauseText();
  } else if (!p.finished) {
    // For example, page 3 of 10 with 57 rows written and 12 of 40 lookups done gives
    // "第3/10页，已采集57条，详情及首图 12/40".
    text = U("店铺采集中：第") + QString::number(p.page) + U("/") + QString::number(p.pageCount) + U("页，已采集") +
           QString::number(p.rowsWritten) + U("条，详情及首图 ") + QString::number(p.lookupsDone) + U("/") +
           QString::number(p.lookupsQueued);
  }
  for (const PageReport& report : p.problems) {
    // Parts are joined by a full-width semicolon, with none before the first part.
    if (!text.isEmpty()) text += U("；");
    text += FromGbk(PageProblemText(report));
  }
  if (p.picturesFailed > 0)
    text += (text.isEmpty() ? QString() : U("；")) + QString::number(p.picturesFailed) + U("张首图未能下载");
  if (!historyNote_.isEmpty()) text += (text.isEmpty() ? QString() : U("；")) + historyNote_;
  return text;
}

void ShopTab::VerificationNeeded(const std::string& address, const std::shared_ptr<const CancelToken>& run) {
  // The token picks its run among the runs still going, not the current one, because collections
  // may overlap.
  PauseForLogin(address, RunOfToken(session->collection.RunningRuns(), run));
}

void ShopTab::ApplyRunState() {
  const std::shared_ptr<CollectionRun> run = session->collection.CurrentRun();
  // With no run, the state counts as Finished, so the stop button is disabled.
  const RunState state = run ? run->State() : RunState::Finished;
  // 采集 stays enabled: collections may overlap, each row keeps its own item.
  stop_->setEnabled(state == RunState::Collecting || state == RunState::LookingUp);
}

void ShopTab::Collect() {
  // The options are synced again so that the run takes the boxes as they stand now.
  SyncOptions();
  // The box text goes as it is; only WatchAddress drops the hint.
  StartShopCollection(session->collection, ToGbk(address_->text()));
  ApplyRunState();
}

void ShopTab::Stop() {
  StopShopCollection(session->collection);
  ApplyRunState();
}

void ShopTab::StopCollection() {
  // Unlike Stop, this stops every run under way.
  StopEveryShopCollection(session->collection);
  ApplyRunState();
}

void ShopTab::Export() {
  // The export uses the schema and sheet name of the saved layout named "shop".
  const SavedListLayout& layout = *SavedListLayoutNamed("shop");
  ExportListWithDialog(this, session->surface, *layout.schema, layout.sheetName, session->list);
}

void ShopTab::Clear() {
  session->ClearList();
  address_->clear();
  // Drain applies the cleared list to the mirror at once, instead of waiting for the listener's
  // slices.
  model_->Drain();
}

void ShopTab::SortByHeader(int column) {
  SortListByColumn(session->list, column, NextSortAscending(session->listClicks));
  // The mirror is drained at once, so the view's rows already stand in the new order;
  // ShopListModel hides any picture whose row serial does not match.
  model_->Drain();
  // Pictures follow their rows at once: every row shows its own thumbnail.
  if (thumbnails_->isChecked()) {
    std::vector<RowId> rows;
    rows.reserve(static_cast<std::size_t>(session->list.RowCount()));
    // Every row's id in the new order is revealed, not only the rows that are visible.
    for (int i = 0; i < session->list.RowCount(); ++i) rows.push_back(session->list.IdAt(i));
    session->thumbnails.Reveal(rows);
  }
}

}  // namespace quillark::ui
