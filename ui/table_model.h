// A Qt model that mirrors a core TextTable on the window thread. Writers on
// any thread only record changes; the table's listener posts one drain, and
// each drain applies the whole batch (rows appended or deleted, cells set,
// resets) in one go. The mirror never blocks a writer.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <memory>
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
  // Applies every change recorded since the last drain. Window thread only;
  // handlers call it right after their own table operations.
  void Drain();

 signals:
  void drained();

 private:
  struct Token;
  void FlushDirty();

  TextTable& table_;
  QStringList headers_;
  std::vector<std::vector<QString>> rows_;
  std::shared_ptr<Token> token_;
  int dirtyTop_ = -1, dirtyBottom_ = -1, dirtyLeft_ = 0, dirtyRight_ = 0;
};

}  // namespace quillark::ui
