/*
 * Shows the watches and their alerts, and turns the window's buttons into store changes. Data
 * arrives as a WatchSnapshot in Show, which rebuilds the watch table and points AlertListModel
 * into the snapshot's alert vector. That model reads cells on demand and asks for more rows
 * through FetchMoreAlerts. Every edit (add, remove, pause, channels, mark read) is a lambda given
 * to watches_.Change and run against the WatchStore, so the window sees its effect only in a later
 * snapshot. The settings row supplies schedule, alert rules and channels for each new watch, and a
 * child NotifyWindow feeds the channel names its menu offers.
 */
#include "ui/watch/watch_window.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFont>
#include <QHideEvent>
#include <QItemSelection>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <unordered_set>

#include "app/search_history.h"
#include "core/model/surface.h"
#include "core/text/charset.h"
#include "core/watch/watch_store.h"
#include "ui/message_box.h"
#include "ui/named_widgets.h"
#include "ui/qt_text.h"
#include "ui/report_list.h"
#include "ui/watch/notify_window.h"

namespace quillark::ui {

namespace {

// A time of 0 or less shows as an empty cell, as for a watch that has never run.
QString Stamp(std::int64_t at) {
  return at > 0 ? QDateTime::fromSecsSinceEpoch(at).toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

// Search and any value outside the three cases fall through to 搜索.
QString KindCaption(CollectionKind kind) {
  switch (kind) {
    case CollectionKind::Shop: return U("店铺");
    case CollectionKind::Rank: return U("排名");
    case CollectionKind::Search: break;
  }
  return U("搜索");
}

// Daily minutes count from midnight, so 510 shows 每天 08:30. An interval in whole hours shows in
// hours (120 gives 每2小时), while 90 gives 每90分钟.
QString ScheduleCaption(const WatchSchedule& s) {
  if (s.kind == ScheduleKind::Daily)
    return U("每天 ") + QTime(s.minutes / 60, s.minutes % 60).toString(QStringLiteral("HH:mm"));
  if (s.minutes % 60 == 0) return U("每") + QString::number(s.minutes / 60) + U("小时");
  return U("每") + QString::number(s.minutes) + U("分钟");
}

// What the job collects beyond its query, as the tab showed it.
QString JobDetails(const Watch& w) {
  // Search lists source, sort and page count plus the chosen lookups (three pages end in "/ 前3页").
  // Shop gives the address and its checked boxes, and Rank gives the mode and its keywords joined
  // by 、.
  switch (w.kind) {
    case CollectionKind::Search: {
      QString text = FromGbk(SearchSourceCaption(w.search.source)) + U(" / ") +
                     FromGbk(SearchSortCaption(w.search.sort)) + U(" / 前") + QString::number(w.search.pageCount) +
                     U("页");
      if (w.lookups.collectListingEnd) text += U(" / 下架时间");
      if (w.lookups.collectShopAddress) text += U(" / 店铺地址");
      return text;
    }
    case CollectionKind::Shop: {
      QStringList boxes;
      if (w.shop.category) boxes << U("类目及下架时间");
      if (w.shop.stock) boxes << U("库存量/售件数");
      if (w.shop.rating) boxes << U("评分");
      if (w.shop.attributes) boxes << U("属性值");
      return FromGbk(w.shop.address) + (boxes.isEmpty() ? QString() : U(" / ") + boxes.join(U("、")));
    }
    case CollectionKind::Rank: {
      QStringList keywords;
      for (const std::string& k : w.rank.keywords) keywords << FromGbk(k);
      return (w.rank.mode == RankMode::Item ? U("单品查询：") : U("旺旺查询：")) + keywords.join(U("、"));
    }
  }
  return {};
}

QString ResultCaption(const Watch& w, bool running) {
  // A running watch shows 运行中 whatever its last result was.
  if (running) return U("运行中");
  switch (w.lastResult) {
    case WatchResult::None: return U("未运行");
    case WatchResult::Stopped: return U("已停止");
    case WatchResult::Failed: return U("失败：") + FromGbk(w.lastReason);
    case WatchResult::Partial: return U("部分完成：") + FromGbk(w.lastReason);
    case WatchResult::Finished: break;
  }
  // Finished with 3 alerts gives 完成，3条提醒; with none it gives just 完成.
  return w.lastAlerts > 0 ? U("完成，") + QString::number(w.lastAlerts) + U("条提醒") : U("完成");
}

// Where a watch's alerts go: every channel, none, or those named.
QString ChannelsCaption(const WatchChannels& c) {
  // all wins over any names; with all off and no names, the watch sends nothing.
  if (c.all) return U("全部渠道");
  if (c.names.empty()) return U("不通知");
  QStringList names;
  for (const std::string& n : c.names) names << QString::fromStdString(n);
  return names.join(U(","));
}

// These size the header labels, width arrays and cell arrays; kAlertColumns also bounds the header
// titles and the data switch.
constexpr int kWatchColumns = 9;
constexpr int kAlertColumns = 8;

}  // namespace

// Summarises one batch of alerts on a single line. The time and query come from the first alert,
// and a failed first alert makes the whole line a failure notice with its change text, whatever
// follows.
QString AlertsLine(const std::vector<Alert>& alerts) {
  if (alerts.empty()) return {};
  const QString head = U("监控提醒 ") + QDateTime::fromSecsSinceEpoch(alerts.front().at).toString(QStringLiteral("HH:mm")) +
                       U("  ") + FromGbk(alerts.front().query) + U("：");
  if (alerts.front().kind == AlertKind::Failed) return head + FromGbk(AlertKindName(AlertKind::Failed)) + U("（") +
                                                       FromGbk(alerts.front().change) + U("）");
  // Kinds in their declared order, each with its count.
  std::map<AlertKind, int> counts;
  // Counting in a std::map orders the parts by the enum's values, so two alerts of one kind and
  // one of a later kind give two parts, 2 then 1.
  for (const Alert& a : alerts) ++counts[a.kind];
  QStringList parts;
  for (const auto& [kind, count] : counts) parts << FromGbk(AlertKindName(kind)) + QString::number(count) + U("条");
  return head + parts.join(U("，"));
}

QString DeliveryLine(const std::vector<DeliveryProblem>& problems) {
  if (problems.empty()) return {};
  QStringList parts;
  for (const DeliveryProblem& p : problems)
    parts << U("通知未送达：") + QString::fromStdString(p.channel) + U("：") + QString::fromStdString(p.reason);
  // The time is the moment the line is made, not when the deliveries failed; problems are joined
  // by ；.
  return U("监控提醒 ") + QDateTime::currentDateTime().toString(QStringLiteral("HH:mm")) + U("  ") + parts.join(U("；"));
}

// The alerts as the list shows them: unread rows bold. Cells are converted
// when shown, so a long list costs the window only the rows on screen. The
// rows are the pages read so far; the view asks for more at the end.
class AlertListModel : public QAbstractTableModel {
 public:
  // The view calls fetchMore when it reaches the end, and the model forwards that to the callback
  // given here.
  AlertListModel(std::function<void()> fetchMore, QObject* parent)
      : QAbstractTableModel(parent), fetchMore_(std::move(fetchMore)) {}

  // `listed`: how many the whole list holds.
  void Reset(const std::vector<Alert>* alerts, int listed = 0) {
    beginResetModel();
    alerts_ = alerts;
    listed_ = listed;
    endResetModel();
  }
  bool canFetchMore(const QModelIndex& parent) const override {
    // More exists while fewer rows are loaded than the whole list holds, e.g. 200 loaded of 950
    // listed.
    return !parent.isValid() && rowCount() < listed_;
  }
  void fetchMore(const QModelIndex& parent) override {
    // Rechecked here, and skipped when no callback was given.
    if (canFetchMore(parent) && fetchMore_) fetchMore_();
  }
  int rowCount(const QModelIndex& parent = {}) const override {
    // A null vector gives an empty table; Show uses that while the snapshot is swapped.
    return parent.isValid() || alerts_ == nullptr ? 0 : static_cast<int>(alerts_->size());
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kAlertColumns; }
  QVariant data(const QModelIndex& index, int role) const override {
    // Rows past the current vector answer nothing, in case the view asks with an old index.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Alert& a = (*alerts_)[static_cast<std::size_t>(index.row())];
    // Unread alerts are bold; every role other than font and display returns nothing.
    if (role == Qt::FontRole) {
      QFont font;
      font.setBold(!a.read);
      return font;
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
      // The column order matches the titles in headerData.
      case 0: return QDateTime::fromSecsSinceEpoch(a.at).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
      case 1: return FromGbk(a.query);
      case 2: return FromGbk(AlertKindName(a.kind));
      case 3: return FromGbk(a.itemId);
      case 4: return FromGbk(a.change);
      case 5: return FromGbk(a.oldValue);
      case 6: return FromGbk(a.newValue);
      case 7: return FromGbk(a.title);
      default: return {};
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    static const char* const titles[kAlertColumns] = {"时间", "监控", "类型", "商品ID", "变化", "原值", "新值", "标题"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kAlertColumns) return {};
    return U(titles[section]);
  }

 private:
  std::function<void()> fetchMore_;
  const std::vector<Alert>* alerts_ = nullptr;
  int listed_ = 0;
};

WatchWindow::WatchWindow(BackgroundWatches& watches, Surface& surface, QWidget* parent)
    : QWidget(parent, Qt::Window), watches_(watches), surface_(surface) {
  setObjectName(U("监控窗口"));
  setWindowTitle(U("监控"));
  resize(960, 640);

  auto* add = Button("按钮监控添加", "添加", this);
  addMenu_ = new QMenu(add);
  addMenu_->setObjectName(U("监控添加菜单"));
  // 添加 opens a menu with one entry per AddSource call.
  add->setMenu(addMenu_);
  auto* remove = Button("按钮监控删除", "删除", this);
  auto* toggle = Button("按钮监控暂停启用", "暂停/启用", this);
  auto* runNow = Button("按钮监控立即运行", "立即运行", this);
  auto* channels = Button("按钮监控通知", "通知…", this);
  status_ = Label("透明标签监控状态", "", this);
  auto* top = new QHBoxLayout;
  for (QPushButton* b : {add, remove, toggle, runNow, channels}) top->addWidget(b);
  top->addWidget(status_, 1);

  // What 添加 gives a new watch besides its job.
  scheduleKind_ = Named(new QComboBox(this), "组合框监控频率");
  scheduleKind_->addItems({U("每隔"), U("每天")});
  interval_ = Named(new QSpinBox(this), "编辑框监控间隔");
  // The bounds start in hours because unit_ starts at 小时; the unit handler below changes the
  // maximum.
  interval_->setRange(1, kMaxEveryMinutes / 60);
  interval_->setValue(1);
  unit_ = Named(new QComboBox(this), "组合框监控间隔单位");
  unit_->addItems({U("小时"), U("分钟")});
  daily_ = Named(new QTimeEdit(QTime(8, 0), this), "时间框监控每天");
  daily_->setDisplayFormat(QStringLiteral("HH:mm"));
  // The new-watch controls start from a default AlertRules, so they open on the core's defaults.
  const AlertRules defaults;
  newAndGone_ = CheckBox("选择框监控上新消失", "新上架/已消失", this);
  newAndGone_->setChecked(defaults.newAndGone);
  price_ = Named(new QDoubleSpinBox(this), "编辑框监控价格");
  sales_ = Named(new QDoubleSpinBox(this), "编辑框监控销量");
  for (QDoubleSpinBox* box : {price_, sales_}) {
    box->setRange(0.1, 1000);
    box->setDecimals(1);
    box->setSuffix(QStringLiteral("%"));
  }
  price_->setValue(defaults.pricePercent);
  sales_->setValue(defaults.salesPercent);
  rank_ = Named(new QSpinBox(this), "编辑框监控排名");
  rank_->setRange(1, 1000);
  rank_->setValue(defaults.rankPlaces);
  auto* settings = new QHBoxLayout;
  settings->addWidget(new QLabel(U("新监控："), this));
  settings->addWidget(scheduleKind_);
  settings->addWidget(interval_);
  settings->addWidget(unit_);
  settings->addWidget(daily_);
  settings->addSpacing(12);
  settings->addWidget(newAndGone_);
  settings->addWidget(new QLabel(U("价格变动≥"), this));
  settings->addWidget(price_);
  settings->addWidget(new QLabel(U("销量变动≥"), this));
  settings->addWidget(sales_);
  settings->addWidget(new QLabel(U("排名变动≥"), this));
  settings->addWidget(rank_);
  settings->addWidget(new QLabel(U("通知："), this));
  // Starts reading 全部渠道; ChooseChannels rewrites the text on every choice.
  channelsButton_ = Button("按钮监控通知渠道", "全部渠道", this);
  channelsMenu_ = new QMenu(channelsButton_);
  channelsMenu_->setObjectName(U("监控通知渠道菜单"));
  channelsButton_->setMenu(channelsMenu_);
  settings->addWidget(channelsButton_);
  auto* applyChannels = Button("按钮监控设置通知", "设为选中监控", this);
  settings->addWidget(applyChannels);
  settings->addStretch(1);

  watchesModel_ = new QStandardItemModel(0, kWatchColumns, this);
  watchesModel_->setHorizontalHeaderLabels(
      {U("类型"), U("查询"), U("详情"), U("计划"), U("下次运行"), U("上次运行"), U("上次结果"), U("状态"), U("通知")});
  watchesView_ = MakeListView(U("列表监控"), this);
  watchesView_->setModel(watchesModel_);
  watchesView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  const int watchWidths[kWatchColumns] = {50, 140, 220, 90, 120, 120, 150, 50, 100};
  for (int c = 0; c < kWatchColumns; ++c) watchesView_->setColumnWidth(c, watchWidths[c]);

  auto* markRead = Button("按钮监控标记已读", "标记已读", this);
  auto* middle = new QHBoxLayout;
  middle->addWidget(new QLabel(U("提醒（最近180天，未读在前，粗体）"), this), 1);
  middle->addWidget(markRead);
  alertsModel_ = new AlertListModel([this] { FetchMoreAlerts(); }, this);
  // The model points at shown_.alerts from the start, and with listed left at 0 nothing is fetched
  // before the first snapshot.
  alertsModel_->Reset(&shown_.alerts);
  alertsView_ = MakeListView(U("列表监控提醒"), this);
  alertsView_->setModel(alertsModel_);
  alertsView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  const int alertWidths[kAlertColumns] = {120, 120, 70, 110, 80, 80, 80, 260};
  for (int c = 0; c < kAlertColumns; ++c) alertsView_->setColumnWidth(c, alertWidths[c]);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(settings);
  layout->addWidget(watchesView_, 2);
  layout->addLayout(middle);
  layout->addWidget(alertsView_, 3);

  connect(remove, &QPushButton::clicked, this, &WatchWindow::Remove);
  connect(toggle, &QPushButton::clicked, this, &WatchWindow::ToggleEnabled);
  connect(runNow, &QPushButton::clicked, this, &WatchWindow::RunNow);
  connect(markRead, &QPushButton::clicked, this, &WatchWindow::MarkRead);
  connect(channels, &QPushButton::clicked, this, &WatchWindow::ShowChannels);
  connect(applyChannels, &QPushButton::clicked, this, &WatchWindow::ApplyChannels);
  // A child with Qt::Window, so it is a window of its own yet is destroyed with this one.
  notify_ = new NotifyWindow(watches_, surface_, this);
  // Each time the channels are read, the menu is rebuilt from their names.
  notify_->SetNamesListener([this](const std::vector<std::string>& names) { ChannelNames(names); });
  // Builds the menu with only 全部渠道 and 不通知 until the first read.
  ChannelNames({});
  connect(scheduleKind_, &QComboBox::currentIndexChanged, this, [this] { ScheduleKindChanged(); });
  // QSpinBox clamps its value to a lowered maximum, so switching to 小时 with 300 in the box brings
  // it down to the hour limit.
  connect(unit_, &QComboBox::currentIndexChanged, this, [this] {
    // An interval stays within a week whichever unit counts it.
    interval_->setMaximum(unit_->currentIndex() == 0 ? kMaxEveryMinutes / 60 : kMaxEveryMinutes);
  });
  // Shows the interval controls or the time box to match the initial frequency.
  ScheduleKindChanged();
}

WatchWindow::~WatchWindow() {
  // The model points into the snapshot, which goes before the children do.
  delete alertsModel_;
}

QAbstractItemModel* WatchWindow::AlertsModel() const { return alertsModel_; }

void WatchWindow::ScheduleKindChanged() {
  const bool daily = scheduleKind_->currentIndex() == 1;
  interval_->setVisible(!daily);
  unit_->setVisible(!daily);
  daily_->setVisible(daily);
}

void WatchWindow::AddSource(Source source) {
  const int index = static_cast<int>(sources_.size());
  // The action captures the source's position in sources_; sources are only appended, so the index
  // stays valid.
  connect(addMenu_->addAction(source.caption), &QAction::triggered, this, [this, index] { Add(index); });
  sources_.push_back(std::move(source));
}

WatchSchedule WatchWindow::Schedule() const {
  WatchSchedule s;
  if (scheduleKind_->currentIndex() == 1) {
    s.kind = ScheduleKind::Daily;
    // Minutes since midnight: 08:30 gives 510.
    s.minutes = daily_->time().hour() * 60 + daily_->time().minute();
  } else {
    s.kind = ScheduleKind::Every;
    // Hours are turned into minutes, so 2 with 小时 gives 120 and 45 with 分钟 gives 45; the result is
    // clamped to 1..kMaxEveryMinutes.
    s.minutes = std::clamp(interval_->value() * (unit_->currentIndex() == 0 ? 60 : 1), 1, kMaxEveryMinutes);
  }
  return s;
}

AlertRules WatchWindow::Rules() const {
  AlertRules r;
  r.newAndGone = newAndGone_->isChecked();
  r.pricePercent = price_->value();
  r.salesPercent = sales_->value();
  r.rankPlaces = rank_->value();
  return r;
}

void WatchWindow::Add(int source) {
  // An index outside sources_ does nothing.
  if (source < 0 || source >= static_cast<int>(sources_.size())) return;
  Watch watch;
  // The tab's own check comes first: a job it would refuse is not saved.
  if (const std::string problem = sources_[static_cast<std::size_t>(source)].read(watch); !problem.empty()) {
    surface_.ShowMessage(problem);
    return;
  }
  // Schedule, rules and channels come from the settings row at the moment of adding, and every new
  // watch starts enabled.
  watch.schedule = Schedule();
  watch.rules = Rules();
  watch.enabled = true;
  watch.channels = channels_;
  watches_.Change([watch](WatchStore& store, std::int64_t now) -> std::string {
    // A nonzero return from Add counts as saved. Otherwise the store's note is returned, or a
    // fixed message when it has none.
    if (store.Add(watch, now) != 0) return {};
    return store.Note().empty() ? G("监控未能保存") : store.Note();
  });
}

void WatchWindow::Remove() {
  const std::vector<std::int64_t> ids = SelectedWatches();
  if (ids.empty()) {
    surface_.ShowMessage(G("请选择要删除的监控"));
    return;
  }
  MessageBoxRequest ask;
  ask.text = U("删除选中的") + QString::number(ids.size()) + U("个监控？已有的提醒和采集记录保留。");
  ask.icon = QMessageBox::Question;
  ask.buttons = QMessageBox::Yes | QMessageBox::No;
  // Runs on the box's answer, and only Yes removes. The ids were taken when 删除 was pressed, not
  // when it was answered.
  ShowMessageBox(this, ask, [this, ids](QMessageBox::StandardButton answer) {
    if (answer != QMessageBox::Yes) return;
    watches_.Change([ids](WatchStore& store, std::int64_t) -> std::string {
      for (std::int64_t id : ids) store.Remove(id);
      return {};
    });
  });
}

void WatchWindow::ToggleEnabled() {
  const std::vector<std::int64_t> ids = SelectedWatches();
  if (ids.empty()) {
    surface_.ShowMessage(G("请选择要暂停或启用的监控"));
    return;
  }
  // Every selected watch follows the first: paused when it runs, else enabled.
  bool enable = true;
  // SelectedWatches sorts ids, so the first is the smallest: with ids 3 (running) and 7 (paused),
  // both are paused. If the first id is not in the snapshot, enable stays true.
  for (const Watch& w : shown_.watches)
    if (w.id == ids.front()) enable = !w.enabled;
  watches_.Change([ids, enable](WatchStore& store, std::int64_t) -> std::string {
    for (std::int64_t id : ids) store.SetEnabled(id, enable);
    return {};
  });
}

void WatchWindow::RunNow() {
  const std::vector<std::int64_t> ids = SelectedWatches();
  if (ids.empty()) {
    surface_.ShowMessage(G("请选择要运行的监控"));
    return;
  }
  // Each selected watch is handed to RunNow separately.
  for (std::int64_t id : ids) watches_.RunNow(id);
}

void WatchWindow::MarkRead() {
  const std::vector<std::int64_t> ids = SelectedAlerts();
  // With alerts selected, only those are marked.
  if (!ids.empty()) {
    watches_.Change([ids](WatchStore& store, std::int64_t) -> std::string {
      store.MarkRead(ids);
      return {};
    });
    return;
  }
  // Every unread one of the list, read or not into the window yet, up to
  // the newest the user was shown.
  if (shown_.alertCounts.unread == 0) return;
  // The bounds come from the snapshot, so alerts arriving after it was taken stay unread.
  watches_.Change([since = shown_.alertsSince, upTo = shown_.alertCounts.newestId](WatchStore& store,
                                                                                  std::int64_t) -> std::string {
    store.MarkAllRead(since, upTo);
    return {};
  });
}

void WatchWindow::ShowChannels() {
  // Reloads before showing, so the list is current whenever 通知… is pressed.
  notify_->Reload();
  notify_->show();
  notify_->raise();
}

void WatchWindow::ChooseChannels(const WatchChannels& channels) {
  // Copied, then filtered, so the caller's value is not changed.
  channels_ = channels;
  // Only channels that exist stay chosen.
  auto& names = channels_.names;
  // Example: with channels a and b known, a choice of {a, c} keeps only a.
  names.erase(std::remove_if(names.begin(), names.end(),
                             [this](const std::string& n) {
                               return std::find(channelNames_.begin(), channelNames_.end(), n) == channelNames_.end();
                             }),
              names.end());
  // The caption and check marks are recomputed from the filtered choice. Menu items tell their
  // kind by data: "*" for all, empty for none, anything else a channel name.
  channelsButton_->setText(ChannelsCaption(channels_));
  const auto actions = channelsMenu_->actions();
  for (QAction* a : actions) {
    const QString name = a->data().toString();
    if (name == U("*")) a->setChecked(channels_.all);
    else if (name.isEmpty()) a->setChecked(!channels_.all && channels_.names.empty());
    else a->setChecked(!channels_.all && std::find(names.begin(), names.end(), name.toStdString()) != names.end());
  }
}

// The channels as read last: the menu offers them, and a chosen one that
// was removed leaves the choice.
void WatchWindow::ChannelNames(const std::vector<std::string>& names) {
  channelNames_ = names;
  // The menu is rebuilt from scratch, and each action captures its own data string.
  channelsMenu_->clear();
  auto item = [this](const QString& caption, const QString& data) {
    QAction* a = channelsMenu_->addAction(caption);
    a->setCheckable(true);
    a->setData(data);
    connect(a, &QAction::triggered, this, [this, data] {
      // From all, picking a name first switches to none and then toggles the name. So all → click
      // a gives {a}, and clicking a again gives an empty list, shown as 不通知.
      WatchChannels c = channels_;
      if (data == U("*")) c = {};
      else if (data.isEmpty()) c = WatchChannels{false, {}};
      else {
        if (c.all) c = WatchChannels{false, {}};
        auto& n = c.names;
        const std::string name = data.toStdString();
        if (const auto at = std::find(n.begin(), n.end(), name); at != n.end()) n.erase(at);
        else n.push_back(name);
      }
      ChooseChannels(c);
    });
  };
  item(U("全部渠道"), U("*"));
  item(U("不通知"), QString());
  channelsMenu_->addSeparator();
  for (const std::string& n : names) item(QString::fromStdString(n), QString::fromStdString(n));
  // Re-applied so a chosen channel that no longer exists leaves the choice and the checks match
  // the new actions.
  ChooseChannels(channels_);
}

void WatchWindow::ApplyChannels() {
  const std::vector<std::int64_t> ids = SelectedWatches();
  if (ids.empty()) {
    surface_.ShowMessage(G("请选择要设置通知的监控"));
    return;
  }
  // channels_ is copied when the button is pressed.
  watches_.Change([ids, channels = channels_](WatchStore& store, std::int64_t) -> std::string {
    // A watch removed meanwhile is simply skipped; a store failure shows as its note.
    for (std::int64_t id : ids) store.SetChannels(id, channels);
    return {};
  });
}

void WatchWindow::Refresh() { watches_.Refresh(); }

void WatchWindow::FetchMoreAlerts() {
  // Fetches nothing while hidden, while a page is already asked for, or once every listed alert is
  // loaded.
  if (!isVisible() || fetchingAlerts_ || static_cast<int>(shown_.alerts.size()) >= shown_.alertCounts.listed) return;
  fetchingAlerts_ = true;
  // Asks for one page beyond what is loaded, so 200 loaded becomes 200 + kAlertPageRows.
  // fetchingAlerts_ stays set until Show takes the next snapshot.
  alertRows_ = static_cast<int>(shown_.alerts.size()) + kAlertPageRows;
  watches_.SetAlertRows(alertRows_);
  watches_.Refresh();
}

void WatchWindow::showEvent(QShowEvent* event) {
  // Restores the row count kept in alertRows_, which hideEvent leaves untouched, then asks for a
  // fresh snapshot and channel list.
  watches_.SetAlertRows(alertRows_);
  watches_.Refresh();
  notify_->Reload();
  QWidget::showEvent(event);
}

void WatchWindow::hideEvent(QHideEvent* event) {
  // Closed (or minimised): background runs read nothing for it meanwhile.
  watches_.SetAlertRows(0);
  QWidget::hideEvent(event);
}

void WatchWindow::Show(WatchSnapshot snapshot) {
  // Selections are by id, so they survive the rows moving.
  const std::vector<std::int64_t> watchesSelected = SelectedWatches();
  const std::vector<std::int64_t> alertsSelected = SelectedAlerts();
  // The model is detached before shown_ is replaced, so the view never reads the vector while it
  // is being moved into. It is then reattached with the new list's total.
  alertsModel_->Reset(nullptr);
  shown_ = std::move(snapshot);
  alertsModel_->Reset(&shown_.alerts, shown_.alertCounts.listed);
  // Clears the in-flight flag, so scrolling to the end can ask for the next page.
  fetchingAlerts_ = false;
  // Counts each snapshot shown.
  ++snapshots_;

  watchesModel_->setRowCount(static_cast<int>(shown_.watches.size()));
  for (int r = 0; r < static_cast<int>(shown_.watches.size()); ++r) {
    const Watch& w = shown_.watches[static_cast<std::size_t>(r)];
    // The next run shows only for an enabled watch, and the result column shows 运行中 for the watch
    // whose id matches runningId.
    const QString cells[kWatchColumns] = {
        KindCaption(w.kind),
        FromGbk(WatchQuery(w)),
        JobDetails(w),
        ScheduleCaption(w.schedule),
        w.enabled ? Stamp(w.nextDue) : QString(),
        Stamp(w.lastRunAt),
        ResultCaption(w, w.id == shown_.runningId),
        w.enabled ? U("启用") : U("已暂停"),
        ChannelsCaption(w.channels),
    };
    for (int c = 0; c < kWatchColumns; ++c) watchesModel_->setItem(r, c, new QStandardItem(cells[c]));
  }
  // Selections are restored by id after the rows are rebuilt.
  Select(watchesSelected);
  SelectAlerts(alertsSelected);

  QString text = U("共") + QString::number(shown_.watches.size()) + U("个监控，") +
                 QString::number(shown_.alertCounts.unread) + U("条未读提醒");
  // The store's note, when there is one, follows the counts.
  if (!shown_.note.empty()) text += U("；") + FromGbk(shown_.note);
  status_->setText(text);
}

std::vector<std::int64_t> WatchWindow::SelectedWatches() const {
  std::vector<std::int64_t> ids;
  for (const QModelIndex& index : watchesView_->selectionModel()->selectedRows())
    if (index.row() < static_cast<int>(shown_.watches.size()))
      ids.push_back(shown_.watches[static_cast<std::size_t>(index.row())].id);
  // Sorted ascending, which ToggleEnabled relies on when it reads the first id.
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<std::int64_t> WatchWindow::SelectedAlerts() const {
  // Ids come in the selection model's order; rows past the snapshot are skipped.
  std::vector<std::int64_t> ids;
  for (const QModelIndex& index : alertsView_->selectionModel()->selectedRows())
    if (index.row() < static_cast<int>(shown_.alerts.size()))
      ids.push_back(shown_.alerts[static_cast<std::size_t>(index.row())].id);
  return ids;
}

namespace {

// Selects the rows of `items` whose id is among `ids`: one pass over the
// rows, one selection of the runs of consecutive rows, so a long list with
// many selected costs the window thread a few milliseconds, not a select
// (and its signals) per row.
template <typename Item>
void SelectById(QTableView* view, const std::vector<Item>& items, const std::vector<std::int64_t>& ids) {
  const std::unordered_set<std::int64_t> wanted(ids.begin(), ids.end());
  QAbstractItemModel* model = view->model();
  const int last = model->columnCount() - 1;
  QItemSelection selection;
  // Bounded by both the items and the model, in case their lengths differ.
  const int rows = std::min(static_cast<int>(items.size()), model->rowCount());
  // Example: wanted rows 1, 2, 3 and 5 give two ranges, 1–3 and 5–5.
  for (int r = 0; r < rows;) {
    if (wanted.count(items[static_cast<std::size_t>(r)].id) == 0) {
      ++r;
      continue;
    }
    const int first = r;
    while (r < rows && wanted.count(items[static_cast<std::size_t>(r)].id) != 0) ++r;
    selection.select(model->index(first, 0), model->index(r - 1, last));
  }
  // One ClearAndSelect over whole rows replaces any earlier selection, and an empty id list clears
  // it.
  view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace

void WatchWindow::Select(const std::vector<std::int64_t>& watchIds) {
  SelectById(watchesView_, shown_.watches, watchIds);
}

void WatchWindow::SelectAlerts(const std::vector<std::int64_t>& alertIds) {
  SelectById(alertsView_, shown_.alerts, alertIds);
}

}  // namespace quillark::ui
