// What tabs 1 to 3 share: the search list, the tab 1 options that workers
// read, the pattern table and the collection context over them.
#pragma once

#include "app/globals.h"
#include "core/lists/search_list.h"
#include "core/model/search_options.h"
#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/search/pattern_table.h"
#include "core/search/search_collection.h"

namespace quillark::ui {

struct SearchContext {
  explicit SearchContext(Surface& s)
      : surface(s), collection(list, options, s, AppGlobals().SearchPool, patterns) {}

  Surface& surface;
  TextTable list{kSearchColumnCount};  // 超级列表框数据采集
  SearchOptions options;
  PatternTable patterns = DefaultPatternTable();
  SearchCollection collection;
};

}  // namespace quillark::ui
