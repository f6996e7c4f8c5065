// Comparing two saved rank queries of one item or seller: for each keyword
// and end, whether the 总排名 rose, fell, came within the pages searched or
// dropped out of them. The result is the rank comparison list
// (core/lists/rank_list.h), which exports like every list.
#pragma once

#include <vector>

#include "core/model/text_table.h"

namespace quillark {

// One row per (关键词, 端) of `newer`, in its order, whose 总排名 changed:
// 上升 or 下降 (both found), 新进入 (not found before, found now), 跌出
// (found before, not found now), with the old and new 总排名. A keyword and
// end is read at its first row (a seller's best place); one that is missing
// from either query, or whose page could not be fetched in either, is left
// out: nothing is known of its change.
std::vector<TextTable::Row> CompareRankQueries(const std::vector<TextTable::Row>& older,
                                               const std::vector<TextTable::Row>& newer);

}  // namespace quillark
