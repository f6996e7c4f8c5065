// The five-minute detail window: the hour of a clicked listing-end cell
// split into twelve five-minute slots, with the menu "菜单" whose one entry
// copies the clicked item's address.
#pragma once

#include <QWidget>

class QMenu;
class QTableView;

namespace quillark {
class Surface;
class TextGrid;
}

namespace quillark::ui {

class TextGridModel;

class FiveMinuteWindow : public QWidget {
  Q_OBJECT
 public:
  FiveMinuteWindow(TextGrid& detail, Surface& surface, QWidget* parent = nullptr);

  QTableView* Grid() const { return view_; }
  QMenu* Menu() const { return menu_; }
  TextGridModel* Model() const { return model_; }
  void CopyCurrentItemLink();

 private:
  TextGrid& detail_;
  Surface& surface_;
  TextGridModel* model_ = nullptr;
  QTableView* view_ = nullptr;
  QMenu* menu_ = nullptr;
};

}  // namespace quillark::ui
