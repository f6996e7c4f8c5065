/*
 * Mirrors a TextTable for Qt views, keeping its own copy of the rows (rows_), which is changed
 * only on the window thread. The table's change listener, coalesced through Token::scheduled,
 * calls DrainSlice. DrainSlice takes the table's new changes and applies them for up to kSlice,
 * then reposts itself through the event loop until the backlog is gone; Drain does all of it at
 * once. Appended rows wait past shown_ and are announced in one insertion, cell edits merge into
 * one dirty rectangle, and a reset batch replaces everything. The destructor removes the listener
 * and clears the token's model pointer, which the listener checks before calling.
 */
#include "ui/table_model.h"

#include <QCoreApplication>
#include <QPointer>
#include <atomic>

#include "ui/coalesced_listener.h"
#include "ui/qt_text.h"

namespace quillark::ui {

namespace {
// Work done on the window thread per slice before it answers the user again.
constexpr auto kSlice = std::chrono::milliseconds(8);
}  // namespace

struct TextTableModel::Token {
  TextTableModel* model = nullptr;  // window thread only
  // The flag CoalescedListener uses, so that a burst of table changes leads to one drain call.
  std::atomic<bool> scheduled{false};
};

TextTableModel::TextTableModel(TextTable& table, QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), table_(table), headers_(std::move(headers)), token_(std::make_shared<Token>()) {
  token_->model = this;
  // Start from what the table holds now; later changes arrive by drains.
  rows_ = table_.SetChangeListener(CoalescedListener(token_, &Token::scheduled, [](Token& t) {
    if (t.model) t.model->DrainSlice();
  }));
  // Every row of the snapshot is shown from the start.
  shown_ = static_cast<int>(rows_.size());
}

TextTableModel::~TextTableModel() {
  table_.SetChangeListener({});
  // Any drain already queued then finds model null and does nothing.
  token_->model = nullptr;
}

// shown_ can lag behind rows_.size(): appended rows count only once FlushInserts announces them.
int TextTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

int TextTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : table_.ColumnCount();
}

QVariant TextTableModel::data(const QModelIndex& index, int role) const {
  // Rows past shown_ have not been announced yet, so they read as nothing.
  if (!index.isValid() || index.row() >= shown_ || index.column() >= table_.ColumnCount()) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const auto& row = rows_[static_cast<std::size_t>(index.row())];
  // A row shorter than the column count reads as empty in its missing columns.
  if (index.column() >= static_cast<int>(row.size())) return QString();
  const std::string& cell = row[static_cast<std::size_t>(index.column())];
  return cell.empty() ? QString() : FromGbk(cell);
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return section >= 0 && section < headers_.size() ? headers_[section] : QVariant();
  return QVariant();
}

void TextTableModel::FlushInserts() {
  const int total = static_cast<int>(rows_.size());
  if (total <= shown_) return;
  // All rows appended since the last flush go in one insertion; for example, shown_ 10 with 25
  // rows announces rows 10 to 24.
  beginInsertRows({}, shown_, total - 1);
  shown_ = total;
  endInsertRows();
}

void TextTableModel::FlushDirty() {
  if (dirtyTop_ < 0) return;
  // The range is cut at the last shown row; for example, dirty rows 3 to 12 with shown_ 10 emit
  // rows 3 to 9.
  if (dirtyTop_ < shown_) {
    emit dataChanged(index(dirtyTop_, dirtyLeft_), index(std::min(dirtyBottom_, shown_ - 1), dirtyRight_),
                     {Qt::DisplayRole});
  }
  dirtyTop_ = dirtyBottom_ = -1;
}

bool TextTableModel::TakeChanges() {
  std::vector<TextTable::Row> rowsNow;
  std::vector<TableChange> changes = table_.DrainChanges(&rowsNow);
  // Nothing new came in, but pending_ may still hold an unfinished batch, which Apply continues.
  if (changes.empty()) return true;
  if (changes.front().kind == TableChange::Kind::Reset) {
    // The rows handed along already hold every change of this batch and of
    // any earlier one still pending.
    pending_.clear();
    next_ = 0;
    beginResetModel();
    rows_ = std::move(rowsNow);
    shown_ = static_cast<int>(rows_.size());
    endResetModel();
    // The old dirty range refers to the old rows, so it is dropped.
    dirtyTop_ = -1;
    return false;
  }
  // Batches queue whole; next_ indexes into the front batch.
  pending_.push_back(std::move(changes));
  return true;
}

bool TextTableModel::Apply(std::chrono::steady_clock::time_point deadline) {
  const int columns = table_.ColumnCount();
  int sinceCheck = 0;
  while (!pending_.empty()) {
    if (next_ >= pending_.front().size()) {
      pending_.pop_front();
      next_ = 0;
      continue;
    }
    // The clock is read once every 256 changes, so a slice may run a little past its deadline.
    if (++sinceCheck == 256) {
      sinceCheck = 0;
      if (std::chrono::steady_clock::now() >= deadline) break;
    }
    // A change is taken only after the deadline check, so when the loop breaks, the next change
    // waits for the next slice.
    TableChange& ch = pending_.front()[next_++];
    switch (ch.kind) {
      case TableChange::Kind::Append:
        // Held back and announced with the rest of its run in one insertion.
        if (!ch.cells.empty()) {
          // The cells are padded or cut to the column count; for example, 3 cells with 8 columns
          // become 8.
          ch.cells.resize(static_cast<std::size_t>(columns));
          rows_.push_back(std::move(ch.cells));
        } else if (ch.count > 0) {
          rows_.resize(rows_.size() + static_cast<std::size_t>(ch.count), TextTable::Row(static_cast<std::size_t>(columns)));
        }
        break;
      case TableChange::Kind::Delete:
        // Pending inserts and edits are announced first, so the row index refers to rows the view
        // already knows; after the flush shown_ equals rows_.size().
        FlushInserts();
        FlushDirty();
        if (ch.row < 0 || ch.row >= shown_) break;
        beginRemoveRows({}, ch.row, ch.row);
        rows_.erase(rows_.begin() + ch.row);
        --shown_;
        endRemoveRows();
        break;
      case TableChange::Kind::Set: {
        // The check is against rows_ rather than shown_, so a Set can reach an appended row that
        // has not been announced yet.
        if (ch.row < 0 || ch.row >= static_cast<int>(rows_.size()) || ch.column < 0 || ch.column >= columns) break;
        rows_[static_cast<std::size_t>(ch.row)][static_cast<std::size_t>(ch.column)] = std::move(ch.text);
        if (ch.row >= shown_) break;  // the insertion will show it
        // The rectangle grows around each edit; for example, cell (5,2) and then cell (9,7) give
        // rows 5 to 9 and columns 2 to 7, sent in one dataChanged.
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
        break;  // only ever first in a batch, handled when taken
    }
  }
  // Whatever this slice appended or changed is announced, even when the slice stopped at its
  // deadline.
  FlushInserts();
  FlushDirty();
  // A batch fully applied is released now rather than with the next one.
  if (!pending_.empty() && next_ >= pending_.front().size()) {
    pending_.pop_front();
    next_ = 0;
  }
  return pending_.empty();
}

void TextTableModel::Drain() {
  TakeChanges();
  // With no deadline, everything pending is applied before drained is emitted.
  Apply(std::chrono::steady_clock::time_point::max());
  emit drained();
}

void TextTableModel::DrainSlice() {
  // The flag is cleared on entry, so this call may queue the next slice.
  slicePosted_ = false;
  const auto deadline = std::chrono::steady_clock::now() + kSlice;
  TakeChanges();
  if (Apply(deadline)) {
    emit drained();
    return;
  }
  // The rest after the window has had its turn.
  if (slicePosted_) return;
  slicePosted_ = true;
  // The QPointer makes a slice queued for a model deleted in the meantime do nothing.
  QPointer<TextTableModel> self(this);
  // The call is queued, so the event loop paints and handles input before the next slice.
  QMetaObject::invokeMethod(
      this, [self] { if (self) self->DrainSlice(); }, Qt::QueuedConnection);
}

}  // namespace quillark::ui
