// One Tmall shop collection and its list: tab 5's collect, stop, export and
// clear buttons and quillark-cli shop. It puts together the shop list, the
// option boxes the workers read when they need them, the thumbnails and the
// collection with its detail and thumbnail pools. No Qt.
#pragma once

#include "core/lists/shop_list.h"
#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/shop/shop_collection.h"
#include "core/shop/thumbnail_store.h"

namespace quillark {

struct ShopSession {
  explicit ShopSession(Surface& surface);
  ShopSession(const ShopSession&) = delete;
  ShopSession& operator=(const ShopSession&) = delete;

  Surface& surface;
  TextTable list{kShopColumnCount};  // 超级列表框店铺数据采集
  ShopOptions options;
  ThumbnailStore thumbnails;
  // Header clicks on the list: their count decides the sort direction
  // (window thread only).
  int listClicks = 0;
  ShopCollection collection;

  // 清空: every row goes, and with them their thumbnails.
  void ClearList();
};

}  // namespace quillark
