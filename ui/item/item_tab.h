// Tab "【6】单品采集": the item picture tool and the two one-line queries
// (category, listing end) sharing one link box and one result box; beside
// them the rank group (ui/rank). Every tool runs on a worker; its button
// (both query buttons for a query, as they share the result box) stays
// disabled meanwhile.
#pragma once

#include <QWidget>

#include "ui/tab_page.h"

class QLineEdit;
class QPushButton;

namespace quillark {
class Surface;
struct ItemPictureRun;
struct PatternTable;
}

namespace quillark::ui {

class RankGroup;

class ItemTab : public QWidget, public TabPage {
  Q_OBJECT
 public:
  // `surface` takes the page text for the clipboard; `patterns` (read when a
  // rank query starts) must outlive the tab.
  ItemTab(Surface& surface, const PatternTable& patterns, QWidget* parent = nullptr);

  QWidget* Widget() override { return this; }
  QString Caption() const override;
  QString ProgressText() const override;
  void StopCollection() override;
  RankGroup* Rank() const { return rank_; }

  // Handlers, public so the tests drive them as the buttons do.
  void CollectPictures();
  void Clear();
  void QueryCategory();
  void QueryListingEnd();

 private:
  QWidget* BuildPictureGroup();
  // `away`: the pictures went to the user's folder, not the program's.
  void PicturesDone(const ItemPictureRun& run, bool away);
  void SetQueriesEnabled(bool enabled);

  Surface& surface_;
  QLineEdit* link_ = nullptr;
  QLineEdit* result_ = nullptr;
  QPushButton* pictures_ = nullptr;
  QPushButton* category_ = nullptr;
  QPushButton* listingEnd_ = nullptr;
  RankGroup* rank_ = nullptr;
};

}  // namespace quillark::ui
