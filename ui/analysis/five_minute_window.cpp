/*
 * Shows the detail grid in a top-level window of its own, through a TextGridModel in one table
 * with no margins. A right-click menu has one action, which passes the current cell to
 * CopyDetailItemLink. The grid and the surface are held by reference, so the caller's objects must
 * outlive the window.
 */
#include "ui/analysis/five_minute_window.h"

#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include "core/analysis/listing_end.h"
#include "ui/grid_model.h"
#include "ui/qt_text.h"

namespace quillark::ui {

FiveMinuteWindow::FiveMinuteWindow(TextGrid& detail, Surface& surface, QWidget* parent)
    : QWidget(parent, Qt::Window), detail_(detail), surface_(surface) {
  setObjectName(U("五分钟细分窗口"));
  setWindowTitle(FromGbk(FiveMinuteDetailTitle()));
  // Closing the main window ends the program even while this one is open.
  setAttribute(Qt::WA_QuitOnClose, false);
  // The model is parented to the window, so Qt deletes it with the window; the grid it reads
  // belongs to the caller and is not deleted here.
  model_ = new TextGridModel(detail_, this);
  view_ = NewGridView(model_, U("高级表格上下架细分"), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  // Room for 13 columns of kDetailColumnWidth and the fixed row count, plus 4 pixels for the
  // frame.
  resize(13 * kDetailColumnWidth + 4, kDetailGridRows * kDetailRowHeight + 4);

  menu_ = new QMenu(this);
  menu_->setObjectName(U("菜单"));
  connect(menu_->addAction(U("复制本款链接")), &QAction::triggered, this, &FiveMinuteWindow::CopyCurrentItemLink);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // A right-click first makes the clicked cell current, so the menu's action acts on that cell;
    // a click outside every cell keeps the previous current cell.
    const QModelIndex index = view_->indexAt(pos);
    if (index.isValid()) view_->setCurrentIndex(index);
    menu_->popup(view_->viewport()->mapToGlobal(pos));
  });
}

void FiveMinuteWindow::CopyCurrentItemLink() {
  const QModelIndex current = view_->currentIndex();
  // With no current cell, the link of row 0, column 0 is copied.
  CopyDetailItemLink(detail_, current.isValid() ? current.row() : 0, current.isValid() ? current.column() : 0,
                     surface_);
}

}  // namespace quillark::ui
