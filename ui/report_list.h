// What every result list of the window shares: whole rows selected one at a
// time, no editing, clickable column headers without a sort arrow (the
// header click sorts the core table itself), the selection mirrored into the
// table for the menu handlers, and a right click that selects the row under
// the mouse (or none) before its menu opens.
#pragma once

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>

#include "core/model/text_table.h"

namespace quillark::ui {

// A list of whole rows a window reads from (no editing) under its design name.
inline QTableView* MakeListView(const QString& name, QWidget* parent) {
  auto* view = new QTableView(parent);
  view->setObjectName(name);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setWordWrap(false);
  view->verticalHeader()->hide();
  view->verticalHeader()->setDefaultSectionSize(20);
  return view;
}

// Call once the view has its model.
inline void SetUpReportList(QTableView* view, TextTable& table) {
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setWordWrap(false);
  view->verticalHeader()->hide();
  view->verticalHeader()->setDefaultSectionSize(20);
  view->horizontalHeader()->setSectionsClickable(true);
  view->horizontalHeader()->setSortIndicatorShown(false);
  view->horizontalHeader()->setHighlightSections(false);
  QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view, [view, &table] {
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    table.SetSelectedRow(rows.isEmpty() ? -1 : rows.front().row());
  });
  view->setContextMenuPolicy(Qt::CustomContextMenu);
}

// The right-click handler's body: select the row at `pos` (viewport
// coordinates) or clear the selection, then pop `menu` up there.
inline void PopUpRowMenu(QTableView* view, TextTable& table, QMenu* menu, const QPoint& pos) {
  const QModelIndex index = view->indexAt(pos);
  if (index.isValid()) {
    view->selectRow(index.row());
  } else {
    view->clearSelection();
    table.SetSelectedRow(-1);
  }
  menu->popup(view->viewport()->mapToGlobal(pos));
}

}  // namespace quillark::ui
