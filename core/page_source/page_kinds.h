// The nine kinds of pasted page that tab 4 knows: which parser reads each,
// which pattern it uses and which column set (with its export header) the
// list shows for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/lists/manual_list.h"

namespace quillark {

struct PatternTable;

enum class PageKind {
  TmallShop,
  TaobaoShop,
  CustomerLoss,
  TaobaoCategory,
  TaobaoSearch,
  TmallCategory,
  TmallSearch,
  TmallShopName,
  PromotionDeclaration,
};

struct PageKindInfo {
  PageKind kind;
  const char* commandName;  // the command line's name: "tmall-shop"
  const char* caption;      // the caption of its radio button (UTF-8)
  ManualColumnSet columns;
};

// Every kind, in the order 采集 tests the radio buttons.
const std::vector<PageKindInfo>& PageKinds();
const PageKindInfo& PageKindOf(PageKind kind);
// Null for an unknown command-line name.
const PageKindInfo* FindPageKind(std::string_view commandName);

// The pattern the kind's parser applies: its pattern-table entry, or the
// parser's own built-in pattern (Taobao search, the declaration checker).
std::string PatternFor(PageKind kind, const PatternTable& patterns);

// The campaign address to open for 大促申报页专用, or empty when the entry is
// not an http or https address with a host (an empty entry, a pattern file
// that carried something else).
std::string CampaignAddressToOpen(std::string_view entry);

}  // namespace quillark
