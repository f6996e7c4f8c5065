/*
 * Mirrors a core TextGrid as a Qt table model. The grid's change listener posts a coalesced
 * Refresh to the window thread. Refresh copies the grid only when its version has moved, then
 * either resets the model or marks every cell changed. Each refresh emits refreshed, which
 * NewGridView uses to apply the grid's row height and column widths again.
 */
#include "ui/grid_model.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTableView>
#include <atomic>

#include "ui/coalesced_listener.h"
#include "ui/qt_text.h"

namespace quillark::ui {

struct TextGridModel::Token {
  TextGridModel* model = nullptr;  // window thread only
  std::atomic<bool> scheduled{false};
};

TextGridModel::TextGridModel(TextGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid), token_(std::make_shared<Token>()) {
  token_->model = this;
  grid_.SetChangeListener(CoalescedListener(token_, &Token::scheduled, [](Token& t) {
    if (t.model) t.model->Refresh();
  }));
  Refresh();
}

// The listener is cleared before the pointer is nulled, so no new refresh is posted and queued
// ones find no model.
TextGridModel::~TextGridModel() {
  grid_.SetChangeListener({});
  token_->model = nullptr;
}

int TextGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(cells_.size());
}

int TextGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant TextGridModel::data(const QModelIndex& index, int role) const {
  // An index outside the copy gives an empty value; every cell is centred.
  if (!index.isValid() || index.row() >= static_cast<int>(cells_.size()) || index.column() >= columns_) return {};
  const QString& text = cells_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
  if (role == Qt::DisplayRole) return text;
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  return {};
}

void TextGridModel::Refresh() {
  const std::uint64_t version = grid_.Version();
  if (version == version_) return;
  version_ = version;
  // One snapshot is taken, and all copying works from it.
  const TextGrid::Cells cells = grid_.Snapshot();
  const int columns = grid_.ColumnCount();
  std::vector<std::vector<QString>> copy;
  copy.reserve(cells.size());
  for (const auto& row : cells) {
    // Each row is padded or cut to the column count. Empty cells stay null QStrings and skip the
    // GBK conversion.
    std::vector<QString> r(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns && c < static_cast<int>(row.size()); ++c)
      if (!row[static_cast<std::size_t>(c)].empty()) r[static_cast<std::size_t>(c)] = FromGbk(row[static_cast<std::size_t>(c)]);
    copy.push_back(std::move(r));
  }
  // A change in row or column count needs a reset. With the same shape, one dataChanged covers
  // every cell: for example, 10 rows by 3 columns gives (0,0) to (9,2).
  if (copy.size() != cells_.size() || columns != columns_) {
    beginResetModel();
    cells_ = std::move(copy);
    columns_ = columns;
    endResetModel();
  } else {
    cells_ = std::move(copy);
    if (!cells_.empty() && columns_ > 0)
      emit dataChanged(index(0, 0), index(static_cast<int>(cells_.size()) - 1, columns_ - 1), {Qt::DisplayRole});
  }
  emit refreshed();
}

void TextGridModel::ApplySizes(QTableView* view) const {
  view->verticalHeader()->setDefaultSectionSize(grid_.RowHeight());
  for (int c = 0; c < columns_; ++c) view->setColumnWidth(c, grid_.ColumnWidth(c));
}

void SetUpGridView(QTableView* view) {
  view->horizontalHeader()->hide();
  view->verticalHeader()->hide();
  // Fixed sizing with a minimum of 1 lets the grid's row height take effect even when it is small.
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->setMinimumSectionSize(1);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

QTableView* NewGridView(TextGridModel* model, const QString& objectName, QWidget* parent) {
  auto* view = new QTableView(parent);
  view->setObjectName(objectName);
  SetUpGridView(view);
  view->setModel(model);
  model->ApplySizes(view);
  // A refresh can change the column count, so the sizes are applied again after each one.
  QObject::connect(model, &TextGridModel::refreshed, view, [model, view] { model->ApplySizes(view); });
  return view;
}

}  // namespace quillark::ui
