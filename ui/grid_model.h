// A Qt model over a core TextGrid (the listing-end grid, the five-minute
// detail). Analysis workers publish whole grids; the model copies the grid
// on the window thread after each change and tells its view the widths.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/model/text_grid.h"

class QTableView;

namespace quillark::ui {

class TextGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TextGridModel(TextGrid& grid, QObject* parent = nullptr);
  ~TextGridModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  TextGrid& Grid() { return grid_; }
  // Copies the grid if it changed since the last copy (window thread).
  void Refresh();
  // Row height and column widths of the grid onto `view`.
  void ApplySizes(QTableView* view) const;

 signals:
  void refreshed();

 private:
  struct Token;
  TextGrid& grid_;
  std::vector<std::vector<QString>> cells_;
  int columns_ = 0;
  std::uint64_t version_ = ~std::uint64_t{0};
  std::shared_ptr<Token> token_;
};

// A table view styled as a grid control: no headers of its own (row 0 and
// column 0 are header cells of the grid), fixed row height.
void SetUpGridView(QTableView* view);

// A grid view named `objectName` over `model`, set up as above, that takes
// the grid's sizes now and again after every refresh.
QTableView* NewGridView(TextGridModel* model, const QString& objectName, QWidget* parent);

}  // namespace quillark::ui
