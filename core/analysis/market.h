// Market analysis over a collected list (a keyword search or a shop): which
// title words carry the sales, which shops hold the market and how
// concentrated it is, how much of it is Tmall, and which price band sells.
// One procedure computes the report; the window, the command line and the
// workbook export all show its sections as the same text rows.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lists/list_schema.h"
#include "core/model/text_table.h"

namespace quillark {

enum class MarketListKind { Search, Shop };

// The list to analyse: rows in the layout of the search list or the shop
// list, GBK cells as the list holds them.
struct MarketList {
  MarketListKind kind = MarketListKind::Search;
  std::vector<TextTable::Row> rows;
  // Shop lists carry no seller column: every row belongs to this one shop
  // (GBK; the collection's shop label). Empty: the shop is not known and the
  // report calls it "本店".
  std::string shopName;
};

// Cuts a UTF-8 title into its tokens (UTF-8); the tokens joined give the
// title back. Null when no dictionary could be loaded: the report then has
// no word section and everything else as usual.
using WordSplitter = std::function<std::vector<std::string>(std::string_view utf8)>;

// One row per item id (the first row of a repeated id).
struct MarketItem {
  std::string itemId;  // GBK as the list holds it
  double price = 0;    // 促销价 when it is a number above 0, else 一口价; none: 0
  double sales = 0;    // the sales cell read by AmountInText; none: 0
  bool tmall = false;
};

struct MarketOverview {
  int items = 0;
  int shops = 0;  // sellers with a name
  double sales = 0;
  double tmallSales = 0;
  // Shares in per cent (0 to 100), 0 when there is nothing to share.
  double tmallItemShare = 0;
  double tmallSalesShare = 0;
  double cr4 = 0, cr8 = 0;  // the sales share of the 4 and 8 largest shops
  double hhi = 0;           // Σ of each shop's sales share in per cent, squared
};

struct MarketWord {
  std::string word;  // GBK
  int titles = 0;    // titles holding the word (once per title)
  double sales = 0;  // of those items
  double share = 0;  // per cent of all sales
  double averagePrice = 0;
};

struct MarketShop {
  std::string seller;  // GBK: 卖家旺旺
  int items = 0;
  double sales = 0;
  double share = 0;
  double averagePrice = 0;
  bool tmall = false;  // any of its items is a Tmall item
};

struct MarketBand {
  std::string band;  // "lower-upper" as tab 3 labels its bars
  int items = 0;
  double sales = 0;
  double share = 0;
  std::string bestItemId;  // the band's best-selling item; empty for an empty band
};

struct MarketReport {
  MarketOverview overview;
  bool hasWords = false;  // false when there was no splitter
  // In report order: sales, then count (both descending), then the name's
  // code points (its UTF-8 bytes).
  std::vector<MarketWord> words;
  std::vector<MarketShop> shops;
  std::vector<MarketBand> bands;  // tab 3's five default bands, lowest first
  std::vector<MarketItem> items;  // in list order
};

// The list's items by the report's rules (repeated ids once, price and sales
// read, Tmall told apart).
std::vector<MarketItem> MarketItems(const MarketList& list);

// The whole report. `split` may be null (no word section).
MarketReport AnalyseMarket(const MarketList& list, const WordSplitter& split);

// Whether a token of a title counts as a word: it holds at least one letter,
// digit or Han character (UTF-8 in).
bool IsMarketWord(std::string_view utf8Token);

// "12.3%": a share in per cent with one decimal.
std::string SharePercent(double percent);
// "12.30": an average price with two decimals.
std::string TwoDecimals(double value);

// The sections as text rows (GBK cells), shared by the window's lists, the
// command line and the workbook. `top` limits words and shops (0: all).
std::vector<TextTable::Row> MarketOverviewRows(const MarketReport& report);  // name, value
std::vector<TextTable::Row> MarketWordRows(const MarketReport& report, std::size_t top = 0);
std::vector<TextTable::Row> MarketShopRows(const MarketReport& report, std::size_t top = 0);
std::vector<TextTable::Row> MarketBandRows(const MarketReport& report);

// The sections' names (GBK: 概况, 标题词, 店铺, 价格带) and their columns.
struct MarketSection {
  std::string name;
  ListSchema schema;  // column titles and widths; the header for exports
  // Columns a workbook keeps as text (a word or seller of digits, an id, a
  // figure such as the item count beside the shares).
  std::vector<int> textColumns;
};
const MarketSection& MarketOverviewSection();
const MarketSection& MarketWordSection();
const MarketSection& MarketShopSection();
const MarketSection& MarketBandSection();

// The workbook: one sheet a section, in report order (no word sheet without
// words), every word and shop. Written through a temporary file; false with
// `error` set when it could not be.
bool WriteMarketXlsx(const std::string& path, const MarketReport& report, std::string* error);

}  // namespace quillark
