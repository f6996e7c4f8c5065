/*
 * Lists the saved collections in a filterable table and lets the user act on the selected rows.
 * Refresh reloads shown_ from the history store, and the table rows map one to one onto shown_, so
 * Selected hands out pointers into it that stay valid only until the next Refresh. Open, Compare
 * and Delete copy what they need (ids, targets) before any question box, so later list changes do
 * not affect them. Compare fills one of two comparison tables and swaps which one the lower view
 * shows, recorded in rankShown_, which ExportComparison and SelectedItemId then follow. Trend
 * loading runs on a worker, while market loading is handed to MarketWindow as a loader.
 */
#include "ui/history/history_window.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/search_session.h"
#include "core/history/comparison.h"
#include "core/history/rank_comparison.h"
#include "core/threads/threads.h"
#include "core/lists/rank_list.h"
#include "core/text/charset.h"
#include "ui/analysis/market_window.h"
#include "ui/history/trend_window.h"
#include "ui/list_export.h"
#include "ui/message_box.h"
#include "ui/named_widgets.h"
#include "ui/qt_text.h"
#include "ui/report_list.h"
#include "ui/table_model.h"
#include "ui/window_handle.h"

namespace quillark::ui {

namespace {

// Returns an empty string when every page had items, so the column stays blank; otherwise the
// numbers are joined by the list separator between a fixed prefix and suffix, e.g. {2, 5} gives
// "2" and "5" inside that text.
QString Pages(const std::vector<int>& pages) {
  if (pages.empty()) return {};
  QStringList numbers;
  for (int p : pages) numbers << QString::number(p);
  return U("第") + numbers.join(U("、")) + U("页无商品");
}

QString EndCaption(CollectionEnd end) {
  switch (end) {
    case CollectionEnd::Stopped: return U("已停止");
    case CollectionEnd::Failed: return U("失败");
    // Finished leaves the switch and takes the return below, as does any value not listed here.
    case CollectionEnd::Finished: break;
  }
  return U("完成");
}

}  // namespace

HistoryWindow::HistoryWindow(SearchSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window),
      session_(session),
      comparison_(kComparisonColumnCount),
      rankComparison_(kRankComparisonColumnCount) {
  setObjectName(U("历史记录窗口"));
  // The search list is registered before any other target; SetOpenTarget can later replace it
  // under the same "search" key.
  targets_["search"] = {&session_.list, U("数据采集列表"), {}};
  setWindowTitle(U("历史记录"));
  resize(900, 600);

  filter_ = new QLineEdit(this);
  filter_->setObjectName(U("编辑框历史关键词"));
  filter_->setPlaceholderText(U("按关键词筛选"));
  auto* open = Button("按钮历史打开", "打开", this);
  auto* compare = Button("按钮历史对比", "对比", this);
  auto* remove = Button("按钮历史删除", "删除", this);
  auto* trend = Button("按钮历史走势", "走势", this);
  auto* market = Button("按钮历史分析", "分析", this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(U("关键词："), this));
  top->addWidget(filter_, 1);
  top->addWidget(open);
  top->addWidget(compare);
  top->addWidget(remove);
  top->addWidget(trend);
  top->addWidget(market);

  // The column count 8 must match the widths array below and the cells array in Refresh.
  model_ = new QStandardItemModel(0, 8, this);
  model_->setHorizontalHeaderLabels(
      {U("时间"), U("类型"), U("关键词"), U("来源"), U("页数"), U("行数"), U("状态"), U("无商品页")});
  view_ = MakeListView(U("列表历史记录"), this);
  view_->setModel(model_);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  const int widths[] = {140, 50, 150, 130, 40, 50, 60, 120};
  for (int c = 0; c < 8; ++c) view_->setColumnWidth(c, widths[c]);

  comparisonTitle_ = new QLabel(this);
  auto* exportComparison = Button("按钮对比导出", "导出", this);
  auto* middle = new QHBoxLayout;
  middle->addWidget(comparisonTitle_, 1);
  middle->addWidget(exportComparison);
  QStringList titles;
  for (const ListColumn& c : ComparisonListSchema().columns) titles << FromGbk(c.title);
  // The lower view starts on the keyword comparison; Compare swaps in the rank model when needed.
  comparisonModel_ = new TextTableModel(comparison_, titles, this);
  QStringList rankTitles;
  for (const ListColumn& c : RankComparisonListSchema().columns) rankTitles << FromGbk(c.title);
  rankComparisonModel_ = new TextTableModel(rankComparison_, rankTitles, this);
  comparisonView_ = MakeListView(U("列表对比"), this);
  comparisonView_->setModel(comparisonModel_);
  comparisonView_->setSelectionMode(QAbstractItemView::SingleSelection);
  for (int c = 0; c < kComparisonColumnCount; ++c)
    comparisonView_->setColumnWidth(c, ComparisonListSchema().columns[static_cast<std::size_t>(c)].width);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(view_, 1);
  layout->addLayout(middle);
  layout->addWidget(comparisonView_, 1);

  // Every keystroke reopens the store and reloads the whole list.
  connect(filter_, &QLineEdit::textChanged, this, [this] { Refresh(); });
  connect(open, &QPushButton::clicked, this, &HistoryWindow::Open);
  connect(compare, &QPushButton::clicked, this, &HistoryWindow::Compare);
  connect(remove, &QPushButton::clicked, this, &HistoryWindow::Delete);
  connect(trend, &QPushButton::clicked, this, &HistoryWindow::ShowTrend);
  connect(market, &QPushButton::clicked, this, &HistoryWindow::ShowMarket);
  connect(exportComparison, &QPushButton::clicked, this, &HistoryWindow::ExportComparison);
  // Fills the list once so the window opens with the saved collections.
  Refresh();
}

// Deleting the models by hand is harmless for Qt: a destroyed QObject removes itself from its
// parent, so the child cleanup does not delete them again.
HistoryWindow::~HistoryWindow() {
  // The models watch the comparison tables, which go before the widget's children do.
  delete comparisonModel_;
  delete rankComparisonModel_;
}

std::string HistoryWindow::StorePath() const {
  // An empty historyPath in the session means the default store location.
  return session_.historyPath.empty() ? DefaultHistoryPath() : session_.historyPath;
}

void HistoryWindow::Refresh() {
  // The list is read on the window thread: reads never wait for a save in
  // another connection (WAL), and 10,000 collections list in a few ms.
  HistoryStore store(StorePath());
  HistoryFilter filter;
  filter.query = ToGbk(filter_->text());
  // Replaces shown_ entirely, invalidating any pointer earlier returned by Selected.
  shown_ = store.List(filter);
  // Removing the rows also drops the view's selection, so nothing stays selected across a refresh.
  model_->removeRows(0, model_->rowCount());
  model_->setRowCount(static_cast<int>(shown_.size()));
  for (int r = 0; r < static_cast<int>(shown_.size()); ++r) {
    const HistoryEntry& e = shown_[static_cast<std::size_t>(r)];
    // Kinds other than Shop and Rank are all labelled as search, and the sort is appended to the
    // source only when it is non-empty.
    const QString cells[] = {
        QDateTime::fromSecsSinceEpoch(e.startedAt).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
        e.kind == CollectionKind::Shop ? U("店铺") : e.kind == CollectionKind::Rank ? U("排名") : U("搜索"),
        FromGbk(e.query),
        FromGbk(e.source) + (e.sort.empty() ? QString() : U(" / ") + FromGbk(e.sort)),
        QString::number(e.pages),
        QString::number(e.rowCount),
        EndCaption(e.end),
        Pages(e.pagesWithoutItems),
    };
    for (int c = 0; c < 8; ++c) model_->setItem(r, c, new QStandardItem(cells[c]));
  }
}

std::vector<std::int64_t> HistoryWindow::ShownIds() const {
  std::vector<std::int64_t> ids;
  for (const HistoryEntry& e : shown_) ids.push_back(e.id);
  return ids;
}

// Ids not in the shown list are ignored; rows are matched by id, not position, so this works after
// any refilter.
void HistoryWindow::Select(const std::vector<std::int64_t>& ids) {
  view_->clearSelection();
  for (int r = 0; r < static_cast<int>(shown_.size()); ++r)
    if (std::find(ids.begin(), ids.end(), shown_[static_cast<std::size_t>(r)].id) != ids.end())
      view_->selectionModel()->select(model_->index(r, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

std::vector<const HistoryEntry*> HistoryWindow::Selected() const {
  std::vector<const HistoryEntry*> entries;
  // The order follows the selection model, not row order; callers that need order (Compare) sort
  // the result themselves.
  for (const QModelIndex& index : view_->selectionModel()->selectedRows())
    if (index.row() < static_cast<int>(shown_.size())) entries.push_back(&shown_[static_cast<std::size_t>(index.row())]);
  return entries;
}

void HistoryWindow::SetOpenTarget(const std::string& schema, OpenTarget target) {
  targets_[schema] = std::move(target);
}

void HistoryWindow::Open() {
  const auto selected = Selected();
  // Opening needs exactly one row, because it fills a single target list.
  if (selected.size() != 1) {
    session_.surface.ShowMessage(G("请选择一条历史记录"));
    return;
  }
  const auto target = targets_.find(selected.front()->schema);
  // A schema with no registered target, or one registered without a list, cannot be opened.
  if (target == targets_.end() || target->second.list == nullptr) {
    session_.surface.ShowMessage(G("这条记录不是关键词搜索采集，不能在数据采集列表中打开"));
    return;
  }
  // The id and a copy of the target are captured instead of the entry pointer, so the load does
  // not depend on shown_, which a Refresh replaces.
  const std::int64_t id = selected.front()->id;
  const OpenTarget to = target->second;
  auto load = [this, id, to] {
    HistoryStore store(StorePath());
    std::optional<HistoryCollection> c = store.Load(id);
    // A failed load reports an error and leaves the target list untouched.
    if (!c) {
      session_.surface.ShowMessage(G("无法读取这条历史记录"));
      return;
    }
    to.list->ReplaceAll(std::move(c->rows));
    if (to.show) to.show();
  };
  // An empty target list is filled at once; otherwise the user is asked before its rows are
  // replaced.
  if (to.list->RowCount() == 0) {
    load();
    return;
  }
  MessageBoxRequest ask;
  ask.text = to.listName + U("中已有数据，打开历史记录将替换这些数据。是否继续？");
  ask.icon = QMessageBox::Question;
  ask.buttons = QMessageBox::Yes | QMessageBox::No;
  ShowMessageBox(this, ask, [load](QMessageBox::StandardButton answer) {
    if (answer == QMessageBox::Yes) load();
  });
}

// Compares exactly two collections of the same query, kind and schema, older against newer.
void HistoryWindow::Compare() {
  auto selected = Selected();
  if (selected.size() != 2) {
    session_.surface.ShowMessage(G("请选择同一关键词的两条历史记录进行对比"));
    return;
  }
  // Sorting by start time, then by id, makes selected[0] the older one even when both started in
  // the same second.
  std::sort(selected.begin(), selected.end(), [](const HistoryEntry* a, const HistoryEntry* b) {
    return a->startedAt != b->startedAt ? a->startedAt < b->startedAt : a->id < b->id;
  });
  const HistoryEntry& older = *selected[0];
  const HistoryEntry& newer = *selected[1];
  // A collection that reached no page says nothing about the market: on
  // either side it would show every item as gone or as new.
  if (older.end == CollectionEnd::Failed || newer.end == CollectionEnd::Failed) {
    session_.surface.ShowMessage(G("采集失败（未能获取任何页面）的记录不能用于对比"));
    return;
  }
  const SavedListLayout* layout = SavedListLayoutNamed(newer.schema);
  const bool rank = newer.kind == CollectionKind::Rank;
  if (older.query != newer.query || older.kind != newer.kind || older.schema != newer.schema || layout == nullptr ||
      (rank ? older.source != newer.source : layout->salePrice < 0)) {
    session_.surface.ShowMessage(G("只能对比同一关键词的两条采集记录"));
    return;
  }
  HistoryStore store(StorePath());
  const auto a = store.Load(older.id);
  const auto b = store.Load(newer.id);
  if (!a || !b) {
    session_.surface.ShowMessage(G("无法读取这条历史记录"));
    return;
  }
  // Set before the view is swapped so ExportComparison and SelectedItemId follow the table being
  // shown.
  rankShown_ = rank;
  TextTableModel* shown = rank ? rankComparisonModel_ : comparisonModel_;
  if (rank) rankComparison_.ReplaceAll(CompareRankQueries(a->rows, b->rows));
  else comparison_.ReplaceAll(CompareCollections(a->rows, b->rows, *layout));
  shown->Drain();
  // Column widths are reset only when the model actually changes, so a user's widths survive
  // repeated comparisons of the same kind.
  if (comparisonView_->model() != shown) {
    comparisonView_->setModel(shown);
    const ListSchema& schema = rank ? RankComparisonListSchema() : ComparisonListSchema();
    for (int c = 0; c < schema.ColumnCount(); ++c)
      comparisonView_->setColumnWidth(c, schema.columns[static_cast<std::size_t>(c)].width);
  }
  // The count in the title is the number of rows in the comparison result.
  const int changes = rank ? rankComparison_.RowCount() : comparison_.RowCount();
  const auto stamp = [](const HistoryEntry& e) {
    return QDateTime::fromSecsSinceEpoch(e.startedAt).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  };
  comparisonTitle_->setText(U("对比：") + FromGbk(newer.query) + U("  ") + stamp(older) + U(" → ") + stamp(newer) +
                            U("，共") + QString::number(changes) + U("项变化"));
}

void HistoryWindow::Delete() {
  const auto selected = Selected();
  // With nothing selected the button does nothing, with no message.
  if (selected.empty()) return;
  // The ids are copied before the question, so the deletion does not depend on shown_ while the
  // box is open.
  std::vector<std::int64_t> ids;
  for (const HistoryEntry* e : selected) ids.push_back(e->id);
  MessageBoxRequest ask;
  ask.text = U("删除选中的") + QString::number(ids.size()) + U("条历史记录？");
  ask.icon = QMessageBox::Question;
  ask.buttons = QMessageBox::Yes | QMessageBox::No;
  ShowMessageBox(this, ask, [this, ids](QMessageBox::StandardButton answer) {
    if (answer != QMessageBox::Yes) return;
    HistoryStore store(StorePath());
    // Each id is deleted on its own, then the list is reloaded so the deleted rows disappear.
    for (std::int64_t id : ids) store.Delete(id);
    Refresh();
  });
}

void HistoryWindow::ExportComparison() {
  // Before any comparison rankShown_ is false, so the empty keyword comparison is exported.
  if (rankShown_) {
    ExportListWithDialog(this, session_.surface, RankComparisonListSchema(),
                         SavedListLayoutNamed("rank-comparison")->sheetName, rankComparison_);
    return;
  }
  ExportListWithDialog(this, session_.surface, ComparisonListSchema(), SavedListLayoutNamed("comparison")->sheetName,
                       comparison_);
}

std::string HistoryWindow::SelectedItemId(const HistoryEntry& entry) const {
  const QModelIndexList picked = comparisonView_->selectionModel()->selectedRows();
  // A row picked in the keyword comparison wins; the rank comparison is never used as a source of
  // item ids.
  if (!rankShown_ && !picked.isEmpty()) return comparison_.Cell(picked.front().row(), kCmpItemId);
  const auto target = targets_.find(entry.schema);
  const SavedListLayout* layout = SavedListLayoutNamed(entry.schema);
  // Returns empty when the entry's schema has no target list or no layout, or when the target list
  // has no selected row.
  if (target == targets_.end() || target->second.list == nullptr || layout == nullptr) return {};
  const TextTable& list = *target->second.list;
  const int row = list.SelectedRow();
  return row < 0 ? std::string() : list.Cell(row, layout->schema->itemIdColumn);
}

void HistoryWindow::ShowTrend() {
  const auto selected = Selected();
  if (selected.empty()) {
    session_.surface.ShowMessage(G("请选择一条历史记录"));
    return;
  }
  // Only the first selected entry is used, even when several are selected.
  const HistoryEntry& entry = *selected.front();
  TrendRequest request;
  request.kind = entry.kind;
  request.query = entry.query;
  QString title = FromGbk(entry.query);
  if (entry.kind == CollectionKind::Rank) {
    // Rank trends are keyed by query plus source; other kinds are keyed by query plus one item id.
    request.source = entry.source;  // an item's and a seller's queries are not one query
    title = FromGbk(entry.source) + U("：") + title + U("  总排名");
  } else {
    request.itemId = SelectedItemId(entry);
    if (request.itemId.empty()) {
      session_.surface.ShowMessage(G("请先在列表或对比结果中选择一个商品，再查看它的价格和销量走势"));
      return;
    }
    title += U("  商品ID ") + FromGbk(request.itemId);
  }
  // A year of collections loads in milliseconds, a larger history may take
  // longer: the window thread never waits for it.
  const WindowHandle<HistoryWindow> self(this);
  const std::string path = StorePath();
  const CollectionKind kind = entry.kind;
  // The worker receives copies of the path, request, kind and title, and no pointer into shown_,
  // so a Refresh in the meantime cannot affect it.
  const bool started = RunInWorker([self, path, request, kind, title] {
    HistoryStore store(path);
    Trend trend = LoadTrend(store, request);
    self.Post([trend = std::move(trend), kind, title](HistoryWindow& w) { w.TrendLoaded(trend, kind, title); });
  });
  // If no worker could be started, nothing is loaded and the user gets the read-error message.
  if (!started) session_.surface.ShowMessage(G("无法读取这条历史记录"));
}

void HistoryWindow::ShowMarket() {
  const auto selected = Selected();
  if (selected.empty()) {
    session_.surface.ShowMessage(G("请选择一条历史记录"));
    return;
  }
  const HistoryEntry& entry = *selected.front();
  // Rank queries are rejected because the market analysis needs an item list.
  if (entry.kind == CollectionKind::Rank) {
    session_.surface.ShowMessage(G("排名查询没有商品列表，不能做市场分析"));
    return;
  }
  // The market window is created once and reused on later clicks.
  if (market_ == nullptr) market_ = new MarketWindow(session_.surface, this);
  market_->Analyse(
      [path = StorePath(), id = entry.id] {
        HistoryStore store(path);
        return MarketInputOfCollection(store, id);
      },
      FromGbk(entry.query) + U("  ") + QDateTime::fromSecsSinceEpoch(entry.startedAt).toString(U("yyyy-MM-dd HH:mm")));
  market_->show();
  market_->raise();
}

void HistoryWindow::TrendLoaded(const Trend& trend, CollectionKind kind, const QString& title) {
  // ok is false when loading failed, which is reported apart from an empty result.
  if (!trend.ok) {
    session_.surface.ShowMessage(G("无法读取这条历史记录"));
    return;
  }
  bool points = false;
  // The chart opens only if at least one series has a point; the empty-case message depends on the
  // kind.
  for (const TrendSeries& s : trend.series) points = points || !s.points.empty();
  if (!points) {
    session_.surface.ShowMessage(kind == CollectionKind::Rank ? G("这个查询的历史记录中没有找到任何排名")
                                                              : G("这个商品在这个查询的历史记录中没有价格或销量"));
    return;
  }
  // The trend window is created on first use and reused, its chart replaced by Show.
  if (trend_ == nullptr) trend_ = new TrendWindow(this);
  trend_->Show(trend, kind, title);
  trend_->show();
  trend_->raise();
}

}  // namespace quillark::ui
