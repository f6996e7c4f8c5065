#include "ui/table_model.h"

#include <QCoreApplication>
#include <atomic>

#include "ui/coalesced_listener.h"
#include "ui/qt_text.h"

namespace quillark::ui {

struct TextTableModel::Token {
  TextTableModel* model = nullptr;  // window thread only
  std::atomic<bool> scheduled{false};
};

namespace {
std::vector<QString> ToRow(const TextTable::Row& cells, int columns) {
  std::vector<QString> row(static_cast<std::size_t>(columns));
  for (int c = 0; c < columns && c < static_cast<int>(cells.size()); ++c)
    if (!cells[static_cast<std::size_t>(c)].empty()) row[static_cast<std::size_t>(c)] = FromGbk(cells[static_cast<std::size_t>(c)]);
  return row;
}
}  // namespace

TextTableModel::TextTableModel(TextTable& table, QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), table_(table), headers_(std::move(headers)), token_(std::make_shared<Token>()) {
  token_->model = this;
  // Start from what the table holds now; later changes arrive by drains.
  const auto rowsNow = table_.SetChangeListener(CoalescedListener(token_, &Token::scheduled, [](Token& t) {
    if (t.model) t.model->Drain();
  }));
  rows_.reserve(rowsNow.size());
  for (const auto& r : rowsNow) rows_.push_back(ToRow(r, table_.ColumnCount()));
}

TextTableModel::~TextTableModel() {
  table_.SetChangeListener({});
  token_->model = nullptr;
}

int TextTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TextTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : table_.ColumnCount();
}

QVariant TextTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()) || index.column() >= table_.ColumnCount())
    return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
    return rows_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
  return {};
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return section >= 0 && section < headers_.size() ? headers_[section] : QVariant();
  return QVariant();
}

void TextTableModel::FlushDirty() {
  if (dirtyTop_ < 0) return;
  const int rows = static_cast<int>(rows_.size());
  if (dirtyTop_ < rows) {
    emit dataChanged(index(dirtyTop_, dirtyLeft_), index(std::min(dirtyBottom_, rows - 1), dirtyRight_),
                     {Qt::DisplayRole});
  }
  dirtyTop_ = dirtyBottom_ = -1;
}

void TextTableModel::Drain() {
  std::vector<TextTable::Row> rowsNow;
  const std::vector<TableChange> changes = table_.DrainChanges(&rowsNow);
  if (changes.empty()) return;
  const int columns = table_.ColumnCount();
  if (changes.front().kind == TableChange::Kind::Reset) {
    // The rows handed along already hold every change of this batch.
    beginResetModel();
    rows_.clear();
    rows_.reserve(rowsNow.size());
    for (const auto& r : rowsNow) rows_.push_back(ToRow(r, columns));
    endResetModel();
    dirtyTop_ = -1;
    emit drained();
    return;
  }
  for (const TableChange& ch : changes) {
    switch (ch.kind) {
      case TableChange::Kind::Append: {
        FlushDirty();
        const int first = static_cast<int>(rows_.size());
        if (ch.count <= 0) break;
        beginInsertRows({}, first, first + ch.count - 1);
        rows_.resize(rows_.size() + static_cast<std::size_t>(ch.count), std::vector<QString>(static_cast<std::size_t>(columns)));
        endInsertRows();
        break;
      }
      case TableChange::Kind::Delete: {
        FlushDirty();
        if (ch.row < 0 || ch.row >= static_cast<int>(rows_.size())) break;
        beginRemoveRows({}, ch.row, ch.row);
        rows_.erase(rows_.begin() + ch.row);
        endRemoveRows();
        break;
      }
      case TableChange::Kind::Set: {
        if (ch.row < 0 || ch.row >= static_cast<int>(rows_.size()) || ch.column < 0 || ch.column >= columns) break;
        rows_[static_cast<std::size_t>(ch.row)][static_cast<std::size_t>(ch.column)] = FromGbk(ch.text);
        if (dirtyTop_ < 0) {
          dirtyTop_ = dirtyBottom_ = ch.row;
          dirtyLeft_ = dirtyRight_ = ch.column;
        } else {
          dirtyTop_ = std::min(dirtyTop_, ch.row);
          dirtyBottom_ = std::max(dirtyBottom_, ch.row);
          dirtyLeft_ = std::min(dirtyLeft_, ch.column);
          dirtyRight_ = std::max(dirtyRight_, ch.column);
        }
        break;
      }
      case TableChange::Kind::Reset:
        break;  // only ever first in a batch, handled above
    }
  }
  FlushDirty();
  emit drained();
}

}  // namespace quillark::ui
