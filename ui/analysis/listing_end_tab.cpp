/*
 * Builds the listing-end tab: a grid view over a TextGrid filled on a worker, an explanation
 * label, an export button, and a detail window that a click on a cell opens. StartAnalysis checks
 * the session's list and surface, then runs ListingEndAnalysis on a worker that writes straight
 * into grid_. OpenDetail fills detail_ for the clicked cell and shows one FiveMinuteWindow,
 * created on first use and reused after that. Export writes grid_ to XLSX or CSV and reports a
 * failure through the session's surface.
 */
#include "ui/analysis/listing_end_tab.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/search_session.h"
#include "core/analysis/listing_end.h"
#include "core/lists/xlsx.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "ui/analysis/five_minute_window.h"
#include "ui/grid_model.h"
#include "ui/qt_text.h"
#include "ui/save_dialog.h"

namespace quillark::ui {

ListingEndTab::ListingEndTab(SearchSession& session, QWidget* parent)
    : QWidget(parent), session_(session), grid_(NewListingEndGrid()), detail_(NewFiveMinuteDetailGrid()) {
  model_ = new TextGridModel(*grid_, this);
  view_ = NewGridView(model_, U("高级表格下架时间"), this);
  // A single click on any cell opens the detail for that row and column.
  connect(view_, &QTableView::clicked, this, [this](const QModelIndex& index) { OpenDetail(index.row(), index.column()); });

  auto* exportButton = new QPushButton(U("导出"), this);
  exportButton->setObjectName(U("按钮导出下架时间"));
  connect(exportButton, &QPushButton::clicked, this, &ListingEndTab::Export);
  QStringList sentences;
  for (const std::string& s : ListingEndExplanation()) sentences << FromGbk(s);
  auto* label = new QLabel(sentences.join(QLatin1Char('\n')), this);
  label->setObjectName(U("标签2"));
  label->setWordWrap(true);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(label, 1);
  bottom->addWidget(exportButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_, 1);
  layout->addLayout(bottom);
}

ListingEndTab::~ListingEndTab() {
  // The detail window is a top-level window of its own; it goes with the tab.
  // Both models go before the grids they mirror.
  delete detailWindow_.data();
  delete model_;
}

QString ListingEndTab::Caption() const { return U("【2】下架时间分析"); }

FiveMinuteWindow* ListingEndTab::DetailWindow() const { return detailWindow_.data(); }

bool ListingEndTab::StartAnalysis() {
  if (!ListingEndAnalysisReady(session_.list, session_.surface)) return false;
  // Plain pointers are captured so the lambda copies neither the grid nor the session; both must
  // still exist when the worker runs.
  TextGrid* grid = grid_.get();
  SearchSession* session = &session_;
  return RunInWorker([grid, session] { ListingEndAnalysis(session->list, session->options, *grid, LocalNow()); });
}

void ListingEndTab::OpenDetail(int row, int column) {
  // When FiveMinuteDetail gives nothing for this cell, no window opens or changes.
  if (!FiveMinuteDetail(session_.list, row, column, *detail_, LocalNow())) return;
  // Given window() as parent with Qt::Window; the QPointer turns null if the window is deleted,
  // and the next click then makes a new one.
  if (!detailWindow_) detailWindow_ = new FiveMinuteWindow(*detail_, session_.surface, window());
  // Every click reuses the same detail grid, so the model is refreshed to show its new contents.
  detailWindow_->Model()->Refresh();
  detailWindow_->show();
  detailWindow_->raise();
}

void ListingEndTab::Export() {
  const ExportFileChoice choice = AskExportFileName(this);
  if (choice.path.isEmpty()) return;
  // encodeName gives the path in the local file-system encoding for the std::string writers.
  const std::string path = QFile::encodeName(choice.path).toStdString();
  std::string error;
  bool written = false;
  if (choice.xlsx) {
    const XlsxSheet sheet = XlsxSheetOfGrid(*grid_, G("下架时间"));
    written = WriteXlsxFile(path, sheet, grid_->Snapshot(), &error);
  } else {
    written = ExportGridCsvToFile("", *grid_, path, &error);
  }
  // Only a failed write shows a message; a cancelled dialog returned earlier without one.
  if (!written) session_.surface.ShowMessage(G("导出失败，原来的文件未改变：") + ToGbk(choice.path) + "\r\n" + error);
}

}  // namespace quillark::ui
