#include "ui/shop/shop_list_model.h"

#include "core/lists/shop_list.h"
#include "core/shop/thumbnail_store.h"

namespace quillark::ui {

ShopListModel::ShopListModel(TextTable& table, ThumbnailStore& thumbnails, QObject* parent)
    : QIdentityProxyModel(parent), table_(table), thumbnails_(thumbnails), cache_(64 * 1024) {}

QVariant ShopListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DecorationRole || index.column() != kShopColPicture) return QIdentityProxyModel::data(index, role);
  // The view's row is the mirror's; the table may already stand in another
  // order (a sort not yet drained). The picture is shown only when the row
  // at this place in the table is the one the view shows (same 序号), so a
  // row never shows another item's picture, not even for one frame.
  const RowId id = table_.IdAt(index.row());
  if (id == kNoRow || !thumbnails_.Revealed(id)) return {};
  const QString shownSerial = QIdentityProxyModel::data(index.siblingAtColumn(kShopColSerial), Qt::DisplayRole).toString();
  if (shownSerial.isEmpty() || shownSerial.toStdString() != table_.CellOf(id, kShopColSerial)) return {};
  if (const QPixmap* cached = cache_.object(id)) return *cached;
  const auto bytes = thumbnails_.Get(id);
  if (!bytes || bytes->empty()) return {};
  QPixmap picture;
  if (!picture.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<uint>(bytes->size())))
    return {};
  picture = picture.scaled(100, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  ++decoded_;
  // Cost in kilobytes: about 40 for a 100 x 100 picture, 64 MB in all.
  cache_.insert(id, new QPixmap(picture), static_cast<int>(picture.width() * picture.height() * 4 / 1024 + 1));
  return picture;
}

void ShopListModel::PicturesChanged() {
  const int rows = rowCount();
  if (rows > 0) emit dataChanged(index(0, kShopColPicture), index(rows - 1, kShopColPicture), {Qt::DecorationRole});
}

}  // namespace quillark::ui
