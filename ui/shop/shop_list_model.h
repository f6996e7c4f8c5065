// The shop list as the view sees it: the mirrored cells, plus in column 0
// each row's own thumbnail as a 100 x 100 picture once revealed. Pictures are
// decoded only when the view asks for them (visible rows) and kept in a
// bounded cache by row id, so sorting thousands of rows decodes nothing.
#pragma once

#include <QCache>
#include <QIdentityProxyModel>
#include <QPixmap>

#include "core/model/text_table.h"

namespace quillark {
class ThumbnailStore;
}

namespace quillark::ui {

class ShopListModel : public QIdentityProxyModel {
 public:
  ShopListModel(TextTable& table, ThumbnailStore& thumbnails, QObject* parent = nullptr);

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Thumbnails arrived or were revealed: the picture column is asked again.
  void PicturesChanged();
  // Pictures decoded so far (tests).
  int DecodedCount() const { return decoded_; }

 private:
  TextTable& table_;
  ThumbnailStore& thumbnails_;
  mutable QCache<RowId, QPixmap> cache_;
  mutable int decoded_ = 0;
};

}  // namespace quillark::ui
