// Kept apart from the parsing so code that only parses needs no network.
#include "core/search/pattern_table.h"
#include "core/web/hosts.h"
#include "core/web/http.h"

namespace quillark {

PatternTable LoadPatternTable() {
  return ParsePatternFile(PlainGet(UrlFor(HostRole::MakerSiteHost, "http", "/zhengzhe.txt")));
}

}  // namespace quillark
