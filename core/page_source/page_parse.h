// Pasted page source to list rows: the seven listing parsers and the
// promotion-declaration checker as pure functions of the page kind, the
// source text and the pattern, so the window, the command line and the tests
// run exactly the same cutting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/lists/manual_list.h"
#include "core/page_source/page_kinds.h"

namespace quillark {

struct PageParse {
  ManualColumnSet columns = ManualColumnSet::Listing;  // the set whose titles and widths the list takes
  // One row per match in match order, cells in the set's column order;
  // column 0 holds the match number, counted from 1 within this parse.
  std::vector<std::vector<std::string>> rows;
  bool hasSummary = false;  // the shop kinds give a summary line
  std::string summary;      // GBK
  std::string endMessage;   // GBK; empty for the customer-loss report, which shows none
};

// `source` and `pattern` are GBK. An empty pattern (a pattern file without the
// entry) finds nothing; so does one that does not compile.
PageParse ParsePageSource(PageKind kind, std::string_view source, std::string_view pattern);

// The shop pages' running totals and the summary line they give.
struct ShopSummary {
  long long items = 0;
  long long totalSales = 0;  // saturates at the limits of a 64-bit integer
  double turnover = 0;
  // One row's 销售量 and 促销价 cells, each read as its leading number.
  void Add(std::string_view salesCell, std::string_view priceCell);
  // "该次采集到…件商品，累计月销…件，月销售额约…元。" (GBK)
  std::string Text() const;
};

// The declaration checker's decision for one item.
struct DeclarationVerdict {
  std::string result;     // 查询结果
  std::string suggested;  // 建议售卖价
};

// A price cell as the checker lists it: the text before the first "-" when
// there is one (a range keeps its lower bound), without CR LF, LF or CR, and
// without blanks or tabs at either end.
std::string CleanPriceCell(std::string_view cell);
// A suggested price: two decimals (rounded), then cut after the first decimal
// ("49.5" for 49.5, "50.0" for 50, "30.0" for 29.997). Never depends on the
// locale.
std::string SuggestedPriceText(double price);
// Half the counter price as a suggestion: SuggestedPriceText of it, or, when
// rounding lifted that above half, half cut to one decimal (59.99 → "29.9").
std::string HalfPriceSuggestion(double counterPrice);
// R and S for the verdict cell and the cleaned counter and selling prices.
DeclarationVerdict JudgeDeclaration(std::string_view verdict, std::string_view counterPrice,
                                    std::string_view sellingPrice);

}  // namespace quillark
