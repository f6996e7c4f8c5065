#include "app/shop_session.h"

namespace quillark {

ShopSession::ShopSession(Surface& surface_)
    : surface(surface_), collection(list, options, surface_, thumbnails) {}

void ShopSession::ClearList() {
  list.Clear();
  // Workers of a running collection store by row id and skip rows that are
  // gone, so forgetting every thumbnail now leaves none behind.
  thumbnails.Clear();
}

}  // namespace quillark
