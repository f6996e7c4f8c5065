/*
 * Builds the rank-query group and ties it to its RankSession. The buttons call Query, Stop, Export
 * and Clear. Query checks the boxes through PrepareRankRequest and starts the session's query.
 * State changes from the query's threads arrive through RunButtons and are applied on the window
 * thread by ApplyRunState. History notes and saved events from the session are posted back the
 * same way. The table reads session->list through a TextTableModel, and each handler that changes
 * the list directly calls model_->Drain() afterwards.
 */
#include "ui/rank/rank_group.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include "app/rank_session.h"
#include "core/history/comparison.h"
#include "core/history/history_store.h"
#include "core/lists/rank_list.h"
#include "core/rank/rank_query.h"
#include "ui/list_export.h"
#include "ui/named_widgets.h"
#include "ui/qt_text.h"
#include "ui/report_list.h"
#include "ui/table_model.h"
#include "ui/window_handle.h"

namespace quillark::ui {

namespace {

// Queries report from their own threads; the group hears of it on its own.
class RunButtons : public RunObserver {
 public:
  explicit RunButtons(RankGroup* group) : group_(group) {}
  void OnRunState(RunState) override {
    // The state passed in is ignored: ApplyRunState reads the current run's state again, so a
    // notice that arrives late still applies the newest state.
    group_.Post([](RankGroup& group) { group.ApplyRunState(); });
  }

 private:
  // Holding a handle rather than a raw pointer, the observer reaches the group only through posted
  // lambdas.
  WindowHandle<RankGroup> group_;
};

}  // namespace

RankSessionHolder::RankSessionHolder(Surface& surface, const PatternTable& patterns)
    : session(std::make_unique<RankSession>(surface, patterns)) {}
RankSessionHolder::~RankSessionHolder() = default;

// Bases are built in declaration order, so the session exists before the QGroupBox part and its
// child widgets, and the model below can take session->list.
RankGroup::RankGroup(Surface& surface, const PatternTable& patterns, QWidget* parent)
    : RankSessionHolder(surface, patterns), QGroupBox(U("单品排名查询"), parent), surface_(surface) {
  setObjectName(U("分组框15"));
  auto* grid = new QGridLayout(this);
  item_ = Named(new QLineEdit(this), "编辑框排名商品");
  seller_ = Named(new QLineEdit(this), "编辑框排名旺旺");
  keywords_ = Named(new QPlainTextEdit(this), "编辑框排名词");
  // The sample keywords come from the core with CRLF line ends; the edit box gets single newlines.
  keywords_->setPlainText(FromGbk(RankSampleKeywords()).replace(U("\r\n"), U("\n")));
  grid->addWidget(Label("透明标签15", "单品  网址：", this), 0, 0);
  grid->addWidget(item_, 0, 1);
  grid->addWidget(Label("透明标签23", "旺旺    ID：", this), 1, 0);
  grid->addWidget(seller_, 1, 1);
  grid->addWidget(Label("透明标签24", "查询关键词输入： ", this), 2, 0, 1, 2);
  grid->addWidget(keywords_, 3, 0, 1, 2);
  auto* note = Label("透明标签16", "注：暂时只支持前20页搜索结果内查询。手机端以10个搜索结果为一页计算。", this);
  note->setWordWrap(true);
  grid->addWidget(note, 4, 0, 1, 2);
  itemQuery_ = Button("按钮单品排名查询", "单品查询", this);
  sellerQuery_ = Button("按钮旺旺排名查询", "旺旺查询", this);
  stop_ = Button("按钮排名停止", "停止", this);
  auto* exportList = Button("按钮排名导出", "导出", this);
  auto* clear = Button("按钮排名清空", "清空数据", this);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {itemQuery_, sellerQuery_, stop_, exportList, clear}) buttons->addWidget(b);
  grid->addLayout(buttons, 5, 0, 1, 2);

  QStringList titles;
  // The same schema gives the titles here and the widths below, so column c has the same meaning
  // in both.
  for (const ListColumn& c : RankListSchema().columns) titles << FromGbk(c.title);
  model_ = new TextTableModel(session->list, titles, this);
  list_ = Named(new QTableView(this), "超级列表框排名查询");
  list_->setModel(model_);
  SetUpReportList(list_, session->list);
  const auto& columns = RankListSchema().columns;
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) list_->setColumnWidth(c, columns[c].width);
  grid->addWidget(list_, 0, 2, 6, 1);
  grid->setColumnStretch(2, 1);

  connect(itemQuery_, &QPushButton::clicked, this, &RankGroup::QueryItem);
  connect(sellerQuery_, &QPushButton::clicked, this, &RankGroup::QuerySeller);
  connect(stop_, &QPushButton::clicked, this, &RankGroup::Stop);
  connect(exportList, &QPushButton::clicked, this, &RankGroup::Export);
  connect(clear, &QPushButton::clicked, this, &RankGroup::Clear);

  // The query keeps this observer; the destructor removes it again before the group's widgets are
  // gone.
  session->query.observer = std::make_shared<RunButtons>(this);
  // Every query is saved when it ends; the group hears of trouble on its own thread.
  session->historyPath = DefaultHistoryPath();
  // The session calls these callbacks from its own threads, so each one only posts to the group
  // and never touches a widget directly.
  const WindowHandle<RankGroup> self(this);
  session->onHistoryNote = [self](const std::string& note) {
    // The note is only stored here; it appears the next time ProgressText is read.
    self.Post([text = FromGbk(note)](RankGroup& g) { g.historyNote_ = text; });
  };
  session->onHistorySaved = [self] {
    self.Post([](RankGroup& g) {
      // The hook is optional; with none set, a saved history has no effect on the group.
      if (g.historySaved_) g.historySaved_();
    });
  };
  // With no run yet, the state counts as Finished: both query buttons start enabled and 停止 starts
  // disabled.
  ApplyRunState();
}

RankGroup::~RankGroup() { session->query.observer.reset(); }

// Without a run, only the history note is shown. Otherwise the parts are joined with "；" in this
// order: the stopped text or the progress of an unfinished run, then each page problem, then the
// note. For example, a stopped run with one problem page and a note gives three parts. A run that
// finished normally shows no progress text.
QString RankGroup::ProgressText() const {
  const std::shared_ptr<CollectionRun> run = session->query.CurrentRun();
  if (!run) return historyNote_;
  const CollectionProgress p = run->Progress();
  QString text;
  if (p.stopped) text = U("排名查询已停止，已查到的结果保留在列表中");
  else if (!p.finished) text = FromGbk(RankProgressText(session->query.Progress()));
  for (const PageReport& report : p.problems) {
    if (!text.isEmpty()) text += U("；");
    text += FromGbk(PageProblemText(report));
  }
  if (!historyNote_.isEmpty()) text += (text.isEmpty() ? QString() : U("；")) + historyNote_;
  return text;
}

void RankGroup::ApplyRunState() {
  const std::shared_ptr<CollectionRun> run = session->query.CurrentRun();
  const RunState state = run ? run->State() : RunState::Finished;
  // LookingUp counts as running, so the query buttons stay off until the run's lookups end as
  // well.
  const bool running = state == RunState::Collecting || state == RunState::LookingUp;
  itemQuery_->setEnabled(!running);
  sellerQuery_->setEnabled(!running);
  stop_->setEnabled(running);
}

// A non-empty problem text from PrepareRankRequest means no request was built. The user is shown
// that text and nothing starts. kRankMaxPages bounds how many pages the request may cover.
void RankGroup::Query(RankMode mode) {
  RankRequest request;
  const std::string problem = PrepareRankRequest(mode, ToGbk(item_->text()), ToGbk(seller_->text()),
                                                 ToGbk(keywords_->toPlainText()), kRankMaxPages, request);
  if (!problem.empty()) {
    surface_.ShowMessage(problem);
    return;
  }
  StartRankQuery(session->query, request);
  // Applied at once instead of waiting for the observer's notice, so a quick second click finds
  // the buttons already disabled.
  ApplyRunState();
}

void RankGroup::QueryItem() { Query(RankMode::Item); }
void RankGroup::QuerySeller() { Query(RankMode::Seller); }

void RankGroup::Stop() {
  StopRankQuery(session->query);
  ApplyRunState();
}

void RankGroup::Export() {
  // Export takes its schema and sheet name from the saved layout named "rank" and writes
  // session->list through the shared export dialog.
  const SavedListLayout& layout = *SavedListLayoutNamed("rank");
  ExportListWithDialog(this, surface_, *layout.schema, layout.sheetName, session->list);
}

void RankGroup::Clear() {
  // The core list is emptied first; Drain then brings the model and the view up to date with it.
  session->list.Clear();
  model_->Drain();
}

}  // namespace quillark::ui
