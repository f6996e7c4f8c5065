#include "ui/page_source/page_source_tab.h"

#include <QButtonGroup>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include "core/lists/list_operations.h"
#include "core/page_source/page_source_list.h"
#include "core/search/pattern_table.h"
#include "core/threads/threads.h"
#include "ui/list_export.h"
#include "ui/named_widgets.h"
#include "ui/qt_text.h"
#include "ui/report_list.h"
#include "ui/table_model.h"
#include "ui/window_handle.h"
#include "ui/window_surface.h"

namespace quillark::ui {

namespace {

// Window time spent copying the source box per slice.
constexpr qint64 kReadSliceMs = 8;

// The design name of each kind's radio button.
const char* RadioName(PageKind kind) {
  switch (kind) {
    case PageKind::TmallShop: return "单选框天猫店铺采集";
    case PageKind::TaobaoShop: return "单选框淘宝店铺采集";
    case PageKind::CustomerLoss: return "单选框流失顾客分析";
    case PageKind::TaobaoCategory: return "单选框淘宝类目采集";
    case PageKind::TaobaoSearch: return "单选框淘宝搜索采集";
    case PageKind::TmallCategory: return "单选框天猫类目采集";
    case PageKind::TmallSearch: return "单选框天猫搜索采集";
    case PageKind::TmallShopName: return "单选框天猫搜索店铺名";
    case PageKind::PromotionDeclaration: return "单选框双11申报";
  }
  return "";
}

// The shop summary a parse gives, shown in the tab's label on the window
// thread (a tab closed meanwhile hears nothing).
class SummaryLabel : public PageSourceObserver {
 public:
  explicit SummaryLabel(PageSourceTab* tab) : tab_(tab) {}
  void OnShopSummary(const std::string& summary) override {
    tab_.Post([text = FromGbk(summary)](PageSourceTab& tab) { tab.ShowShopSummary(text); });
  }

 private:
  WindowHandle<PageSourceTab> tab_;
};

// The list's rows as TextTableModel mirrors them, with the column titles the
// last parse gave (they change while the list lives).
class HeadedListModel : public TextTableModel {
 public:
  HeadedListModel(PageSourceList& list, QObject* parent)
      : TextTableModel(list.rows, QStringList(), parent), list_(list) {
    Refresh();
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    return section >= 0 && section < titles_.size() ? titles_[section] : QVariant();
  }
  void Refresh() {
    QStringList titles;
    for (const ListColumn& c : list_.heads.Columns()) titles << FromGbk(c.title);
    if (titles == titles_) return;
    titles_ = titles;
    emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(titles_.size()) - 1);
  }

 private:
  PageSourceList& list_;
  QStringList titles_;
};

}  // namespace

PageSourceTab::PageSourceTab(const PatternTable& patterns, QWidget* parent)
    : QWidget(parent), patterns_(patterns), data_(std::make_shared<PageSourceList>()) {
  surface_ = std::make_shared<WindowSurface>(this);
  summaryObserver_ = std::make_shared<SummaryLabel>(this);
  QWidget* group = BuildSourceGroup();
  BuildList();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(list_, 1);
  // Parsers set the titles from their workers; the window follows on its own thread.
  const WindowHandle<PageSourceTab> self(this);
  data_->heads.SetListener([self] { self.Post([](PageSourceTab& tab) { tab.ApplyHeads(); }); });
  ApplyHeads();
}

struct PageSourceTab::SourceRead {
  PageKind kind = PageKind::TmallShop;
  std::string pattern;
  QTextBlock next;  // the first block not copied yet
  QString text;
};

PageSourceTab::~PageSourceTab() {
  // Parsers still running keep the list and the surface; they reach this
  // window no more.
  data_->heads.SetListener({});
  surface_->Detach();
  list_->setModel(nullptr);
  delete model_;  // it listens to the list, which may go with this page
}

QWidget* PageSourceTab::BuildSourceGroup() {
  auto* group = new QGroupBox(
      U("手动网页源码获取的方式为，用谷歌浏览器打开所需的页面，按F12键打开开发者工具Elements选项，"
        "调整页面到所需后，复制开发者内的所有代码即为所需源码。可多页。"),
      this);
  group->setObjectName(U("分组框9"));
  // The caption is longer than the window is wide; it must not widen the window.
  group->setMinimumWidth(1);
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel(U("网页源码输入"), group), 0, 0, Qt::AlignTop);
  source_ = new QPlainTextEdit(group);
  source_->setObjectName(U("编辑框手动数据源码"));
  // A pasted page holds lines of a megabyte; wrapping them costs the window dearly.
  source_->setLineWrapMode(QPlainTextEdit::NoWrap);
  source_->setMaximumHeight(120);
  grid->addWidget(source_, 0, 1, 1, 2);

  auto* radios = new QGridLayout;
  kinds_ = new QButtonGroup(this);
  int i = 0;
  for (const PageKindInfo& info : PageKinds()) {
    auto* r = new QRadioButton(U(info.caption), group);
    r->setObjectName(U(RadioName(info.kind)));
    kinds_->addButton(r, static_cast<int>(info.kind));
    radios->addWidget(r, i / 5, i % 5);
    ++i;
  }
  grid->addLayout(radios, 1, 0, 1, 3);
  // Every click on 大促申报页专用 opens the campaign page whose source it reads.
  connect(KindButton(PageKind::PromotionDeclaration), &QRadioButton::clicked, this, [this] {
    const std::string address = CampaignAddressToOpen(patterns_.campaignUrl);
    if (!address.empty()) surface_->OpenUrl(address);
  });

  auto* buttons = new QHBoxLayout;
  collect_ = Button("按钮手动数据采集", "采集", group);
  auto* exportButton = Button("按钮手动数据导出", "导出", group);
  auto* clear = Button("按钮手动数据清空", "清空", group);
  summary_ = new QLabel(group);
  summary_->setObjectName(U("月销量标签"));
  buttons->addWidget(collect_);
  buttons->addWidget(exportButton);
  buttons->addWidget(clear);
  buttons->addWidget(summary_, 1);
  grid->addLayout(buttons, 2, 0, 1, 3);
  connect(collect_, &QPushButton::clicked, this, &PageSourceTab::Collect);
  connect(exportButton, &QPushButton::clicked, this, &PageSourceTab::Export);
  connect(clear, &QPushButton::clicked, this, &PageSourceTab::Clear);
  return group;
}

void PageSourceTab::BuildList() {
  list_ = new QTableView(this);
  list_->setObjectName(U("超级列表框店铺数据"));
  model_ = new HeadedListModel(*data_, this);
  list_->setModel(model_);
  SetUpReportList(list_, data_->rows);
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, &PageSourceTab::SortByHeader);

  menu_ = new QMenu(this);
  menu_->setObjectName(U("店铺数据菜单"));
  connect(menu_->addAction(U("复制该款链接")), &QAction::triggered, this, &PageSourceTab::CopyLink);
  connect(list_, &QWidget::customContextMenuRequested, this, &PageSourceTab::ShowListMenu);
}

void PageSourceTab::ApplyHeads() {
  static_cast<HeadedListModel*>(model_)->Refresh();
  const std::vector<ListColumn> columns = data_->heads.Columns();
  for (int c = 0; c < static_cast<int>(columns.size()); ++c)
    if (list_->columnWidth(c) != columns[static_cast<std::size_t>(c)].width)
      list_->setColumnWidth(c, columns[static_cast<std::size_t>(c)].width);
}

QRadioButton* PageSourceTab::KindButton(PageKind kind) const {
  return static_cast<QRadioButton*>(kinds_->button(static_cast<int>(kind)));
}

std::optional<PageKind> PageSourceTab::SelectedKind() const {
  // In the order 采集 tests them; only one can be selected.
  for (const PageKindInfo& info : PageKinds())
    if (KindButton(info.kind)->isChecked()) return info.kind;
  return std::nullopt;
}

QString PageSourceTab::Caption() const { return U("【4】手动采集"); }

void PageSourceTab::SetPatternsReady(bool ready) {
  patternsReady_ = ready;
  collect_->setEnabled(ready && !reading_);
}

void PageSourceTab::Collect() {
  if (!patternsReady_ || reading_) return;
  if (source_->document()->isEmpty()) {
    surface_->ShowMessage(G("请输入要采集的源码！"));
    return;
  }
  const std::optional<PageKind> kind = SelectedKind();
  if (!kind) {
    surface_->ShowMessage(G("请选择源码对应的功能！"));
    return;
  }
  // The source is copied a slice at a time (a whole 5 MB document at once
  // holds the window for a tenth of a second or more); the box is read-only
  // meanwhile, so the copy is the text as it stood at the click.
  note_.clear();
  reading_ = true;
  collect_->setEnabled(false);
  source_->setReadOnly(true);
  read_ = std::make_unique<SourceRead>();
  read_->kind = *kind;
  read_->pattern = PatternFor(*kind, patterns_);
  read_->next = source_->document()->begin();
  read_->text.reserve(source_->document()->characterCount());
  ++readGeneration_;
  ReadSourceSlice();
}

void PageSourceTab::ReadSourceSlice() {
  QElapsedTimer clock;
  clock.start();
  SourceRead& r = *read_;
  while (r.next.isValid() && clock.elapsed() < kReadSliceMs) {
    if (r.next != source_->document()->begin()) r.text += QLatin1Char('\n');
    r.text += r.next.text();
    r.next = r.next.next();
  }
  if (r.next.isValid()) {
    QTimer::singleShot(0, this, [this, generation = readGeneration_] {
      if (reading_ && generation == readGeneration_) ReadSourceSlice();
    });
    return;
  }
  std::unique_ptr<SourceRead> done = std::move(read_);
  reading_ = false;
  // The conversion of the source stops at a zero byte; the user hears where.
  // The position counts the UTF-8 bytes the conversion reads.
  if (const qsizetype zero = done->text.indexOf(QChar(u'\0')); zero >= 0) {
    note_ = FromGbk(ZeroByteNote(static_cast<std::size_t>(done->text.left(zero).toUtf8().size()) + 1));
    done->text.truncate(zero);
  }
  source_->setReadOnly(false);
  collect_->setEnabled(patternsReady_);
  // The worker gets its own copies and never touches a widget. 采集 is
  // enabled again at once: a second parse may run beside this one and adds
  // its own rows.
  RunInWorker([list = data_, surface = surface_, summary = summaryObserver_, kind = done->kind,
               text = std::move(done->text), pattern = std::move(done->pattern)] {
    RunPageSource(kind, ToGbk(text), pattern, *list, *surface, summary.get());
  });
}

void PageSourceTab::Export() {
  const std::optional<PageKind> kind = SelectedKind();
  if (!kind) return;  // no header to choose: no dialog, no file
  ExportListWithDialog(this, *surface_, ManualListSchema(PageKindOf(*kind).columns), PageSourceSheetName(),
                       data_->rows);
}

void PageSourceTab::Clear() {
  // A copy under way is abandoned before the box empties: its next block
  // would point into the cleared document, and its rows would follow the clear.
  if (reading_) {
    ++readGeneration_;
    read_.reset();
    reading_ = false;
    source_->setReadOnly(false);
    collect_->setEnabled(patternsReady_);
  }
  ClearPageSourceList(*data_);
  note_.clear();
  source_->clear();
  summary_->clear();
  model_->Drain();
  ApplyHeads();
}

void PageSourceTab::ShowShopSummary(const QString& text) { summary_->setText(text); }

void PageSourceTab::SortByHeader(int column) {
  SortListByColumn(data_->rows, column, NextSortAscending(data_->clicks));
  model_->Drain();
}

void PageSourceTab::ShowListMenu(const QPoint& pos) { PopUpRowMenu(list_, data_->rows, menu_, pos); }

void PageSourceTab::CopyLink() {
  const int row = data_->rows.SelectedRow();
  if (row < 0 || row >= data_->rows.RowCount()) return;  // nothing selected: the clipboard keeps its text
  surface_->SetClipboard(data_->rows.Cell(row, kManualColItemUrl));
}

}  // namespace quillark::ui
