// One Tmall shop collection and its list: tab 5's collect, stop, export and
// clear buttons and quillark-cli shop. It puts together the shop list, the
// option boxes the workers read when they need them, the thumbnails and the
// collection with its detail and thumbnail pools. No Qt.
#pragma once

#include <cstdint>
#include <string>

#include "app/search_history.h"
#include "core/history/history_store.h"
#include "core/lists/shop_list.h"
#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/shop/shop_collection.h"
#include "core/shop/thumbnail_store.h"

namespace quillark {

struct ShopSession : HistorySaving {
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
  // Every collection is saved when it ends (HistorySaving).

  // 清空: every row goes, and with them their thumbnails.
  void ClearList();
};

// The history's entry of a shop collection: its query is the shop's label
// (the same shop however its address was typed), its list the "shop" one.
HistoryEntry ShopHistoryEntry(const std::string& label, const ShopOptions& options, std::int64_t startedAt,
                              std::int64_t endedAt, bool stopped, const CollectionProgress& progress);

}  // namespace quillark
