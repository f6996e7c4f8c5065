#include "app/shop_session.h"

#include <utility>

namespace quillark {

ShopSession::ShopSession(Surface& surface_)
    : surface(surface_), collection(list, options, surface_, thumbnails) {
  // The option boxes are read when the run is saved.
  collection.onRunEnd = [this](std::shared_ptr<CollectionRun> run, const std::string& label, std::int64_t started) {
    SaveRunWhenEnded(*this, list, std::move(run),
                     [this, label, started](std::int64_t ended, bool stopped, const CollectionProgress& p) {
                       return ShopHistoryEntry(label, options, started, ended, stopped, p);
                     });
  };
}

void ShopSession::ClearList() {
  list.Clear();
  // Workers of a running collection store by row id and skip rows that are
  // gone, so forgetting every thumbnail now leaves none behind.
  thumbnails.Clear();
}

HistoryEntry ShopHistoryEntry(const std::string& label, const ShopOptions& options, std::int64_t startedAt,
                              std::int64_t endedAt, bool stopped, const CollectionProgress& progress) {
  HistoryEntry e = CollectionHistoryEntry(CollectionKind::Shop, label, "shop", startedAt, endedAt, stopped, progress);
  e.listingEnd = options.category.load();
  return e;
}

}  // namespace quillark
