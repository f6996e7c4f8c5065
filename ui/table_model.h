// A Qt model that mirrors a core TextTable on the window thread. Writers on
// any thread only record changes; the table's listener posts one drain, and
// each drain applies the batch (rows appended or deleted, cells set, resets).
// The mirror never blocks a writer, and never blocks the window either: a
// large batch (a hundred thousand rows appended at once) is applied a few
// milliseconds at a time, rows appended in a run are announced to the view
// in one insertion, and cells are kept as the table's GBK bytes and turned
// into display text only when the view asks for them.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/model/text_table.h"

namespace quillark::ui {

class TextTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  TextTableModel(TextTable& table, QStringList headers, QObject* parent = nullptr);
  ~TextTableModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  TextTable& Table() { return table_; }
  // Applies every change recorded since the last drain, all of it. Window
  // thread only; handlers call it right after their own table operations.
  void Drain();

 signals:
  void drained();

 private:
  struct Token;
  // Takes the table's journal into `pending_` (or rebuilds on a reset).
  // False when the batch was a reset, already applied in full.
  bool TakeChanges();
  // Applies pending changes until done or `deadline`; true when done.
  bool Apply(std::chrono::steady_clock::time_point deadline);
  // The listener's drain: a slice of work, then another post for the rest.
  void DrainSlice();
  void FlushInserts();
  void FlushDirty();

  TextTable& table_;
  QStringList headers_;
  std::vector<TextTable::Row> rows_;  // GBK cells; the first shown_ are known to the view
  int shown_ = 0;
  // Batches taken from the table, applied in order; `next_` is the first
  // change of the front batch not applied yet.
  std::deque<std::vector<TableChange>> pending_;
  std::size_t next_ = 0;
  bool slicePosted_ = false;
  std::shared_ptr<Token> token_;
  int dirtyTop_ = -1, dirtyBottom_ = -1, dirtyLeft_ = 0, dirtyRight_ = 0;
};

}  // namespace quillark::ui
