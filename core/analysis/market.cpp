/*
 * Builds a market report from a search list or a shop list. ReadItems turns the rows into items,
 * each id once, with price, sales and a Tmall flag. AnalyseMarket totals them into the overview,
 * groups them by seller for the shop table and the concentration figures, tallies title words when
 * a splitter is given, and reuses tab 3's band procedure. ColumnsOf lets the same reading code
 * serve both kinds of list. The row builders turn the report into text rows that the section
 * schemas title, and WriteMarketXlsx writes one sheet per section from those rows.
 */
#include "core/analysis/market.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/analysis/price_bands.h"
#include "core/lists/search_list.h"
#include "core/lists/shop_list.h"
#include "core/lists/xlsx.h"
#include "core/text/charset.h"
#include "core/text/text.h"
#include "core/web/hosts.h"

namespace quillark {

namespace {

// A negative column, such as the -1 that marks a column absent from a list, or one past the row's
// end, gives the static empty string, so callers can always hold the returned reference.
const std::string& Cell(const TextTable::Row& row, int column) {
  static const std::string kEmpty;
  return column >= 0 && column < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(column)] : kEmpty;
}

// Where each kind of list keeps what the report reads; -1: not in the list.
struct Columns {
  // Column indices into a list row; seller and shopUrl are -1 for the shop list, and salesElse is
  // -1 for the search list.
  int itemId, listPrice, salePrice, sales, salesElse, title, itemUrl, seller, shopUrl;
};

const Columns& ColumnsOf(MarketListKind kind) {
  static const Columns search{kColItemId, kColListPrice, kColSalePrice, kColSales, -1,
                              kColTitle,  kColItemUrl,   kColSeller,    kColShopUrl};
  // The shop list's 付款数 stays empty while its option is held off; the
  // sold count the detail worker fills is the shop list's sales then (as the
  // comparisons and trends read it).
  static const Columns shop{kShopColItemId, kShopColListPrice, kShopColSalePrice, kShopColPayments, kShopColSold,
                            kShopColTitle,  kShopColItemUrl,   -1,                -1};
  return kind == MarketListKind::Shop ? shop : search;
}

// The host of an address, lower case, without user, port, path or query.
std::string HostOfAddress(std::string_view address) {
  // With no "://" the whole address is taken as the host part. The rest is then cut at the first
  // '/', '?' or '#', the part after the last '@' is kept and everything from the first ':' is
  // dropped, so user and port both go before lowering.
  const std::size_t scheme = address.find("://");
  std::string_view rest = scheme == std::string_view::npos ? address : address.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) rest = rest.substr(0, colon);
  return AsciiLowered(rest);
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Any whole of 0 or below gives 0 rather than a division; for example, 30 of 120 gives 25.
double Percent(double part, double whole) { return whole > 0 ? part / whole * 100 : 0; }

double ReadPrice(const TextTable::Row& row, const Columns& c) {
  // The sale price counts only when it parses and is above 0; a 促销价 of "0" beside an 一口价 of "59"
  // yields 59, and neither parsing yields 0.
  if (auto sale = AmountInText(Cell(row, c.salePrice)); sale && *sale > 0) return *sale;
  return AmountInText(Cell(row, c.listPrice)).value_or(0);
}

double ReadSales(const TextTable::Row& row, const Columns& c) {
  // A sales cell that parses, even to 0, is used as it stands; only a cell with no amount falls
  // back to the sold count, which only the shop list has.
  if (auto sales = AmountInText(Cell(row, c.sales))) return *sales;
  if (c.salesElse >= 0)
    if (auto sold = AmountInText(Cell(row, c.salesElse))) return *sold;
  return 0;
}

// These overloads let SortForReport break sales ties by title count for words and by item count
// for shops.
int CountOf(const MarketWord& w) { return w.titles; }
int CountOf(const MarketShop& s) { return s.items; }

// Descending by sales, then by count, then ascending by the name's UTF-8 bytes.
template <typename T>
void SortForReport(std::vector<T>& rows, const std::vector<std::string>& utf8Names) {
  // An index order is sorted rather than the rows themselves, so utf8Names stays aligned with its
  // row while comparing; the rows are moved into place afterwards.
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The name comparison gives ties a fixed order, since the rows arrive in unordered_map order.
  // For example, two shops with sales of 100 and items of 3 and 5 put the one with 5 first.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (rows[a].sales != rows[b].sales) return rows[a].sales > rows[b].sales;
    const int ca = CountOf(rows[a]), cb = CountOf(rows[b]);
    if (ca != cb) return ca > cb;
    return utf8Names[a] < utf8Names[b];
  });
  std::vector<T> sorted;
  sorted.reserve(rows.size());
  for (std::size_t i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

// Accumulates the items of one seller or one word; tmall stays true once any added item is a Tmall
// item.
struct Sum {
  int count = 0;
  double sales = 0, prices = 0;
  bool tmall = false;
  void Add(const MarketItem& item) {
    ++count;
    sales += item.sales;
    prices += item.price;
    tmall = tmall || item.tmall;
  }
};

std::vector<MarketWord> WordTable(const MarketList& list, const std::vector<std::size_t>& firstRows,
                                  const std::vector<MarketItem>& items, const WordSplitter& split, double total) {
  const Columns& c = ColumnsOf(list.kind);
  std::unordered_map<std::string, Sum> sums;
  // These are pointers to the map's keys, which stay valid across rehashing because unordered_map
  // never moves its nodes.
  std::vector<const std::string*> seen;  // this title's words so far
  for (std::size_t i = 0; i < items.size(); ++i) {
    // firstRows[i] is the list row items[i] was read from, so a repeated id's later rows add no
    // title. The GBK title is converted because the splitter and the map keys work in UTF-8.
    const std::vector<std::string> tokens = split(GbkToUtf8(Cell(list.rows[firstRows[i]], c.title)));
    seen.clear();
    for (const std::string& token : tokens) {
      if (!IsMarketWord(token)) continue;
      // A newly added key cannot already be in seen, so the search runs only for known words; a
      // word repeated within one title adds that item once.
      auto [at, added] = sums.try_emplace(token);
      // Once per title: a title rarely holds more than a few dozen words.
      if (!added && std::find(seen.begin(), seen.end(), &at->first) != seen.end()) continue;
      seen.push_back(&at->first);
      at->second.Add(items[i]);
    }
  }
  std::vector<MarketWord> words;
  std::vector<std::string> names;
  words.reserve(sums.size());
  names.reserve(sums.size());
  for (auto& [utf8, sum] : sums) {
    MarketWord w;
    w.word = Utf8ToGbk(utf8);
    w.titles = sum.count;
    w.sales = sum.sales;
    w.share = Percent(sum.sales, total);
    // count is at least 1, because an entry exists only after Add ran on it.
    w.averagePrice = sum.prices / sum.count;
    words.push_back(std::move(w));
    // The sort key is the UTF-8 key, while the shown word is its GBK form.
    names.push_back(utf8);
  }
  SortForReport(words, names);
  return words;
}

std::vector<MarketBand> BandTable(const std::vector<MarketItem>& items, double total) {
  // Tab 3's bands, computed by tab 3's own procedure over the items as they
  // are read here.
  std::vector<TextTable::Row> rows(items.size(), TextTable::Row(kSearchColumnCount));
  // Rows are built in item order with only the sale price and sales cells filled, so bandOfRow[i]
  // refers to items[i] and tab 3 reads the same numbers as this report.
  for (std::size_t i = 0; i < items.size(); ++i) {
    rows[i][kColSalePrice] = FormatNumber(items[i].price);
    rows[i][kColSales] = FormatNumber(items[i].sales);
  }
  const PriceBandResult computed = ComputePriceBands(rows, PriceBandChoices{});
  std::vector<MarketBand> bands(computed.bands.size());
  // best starts at -1, so even an item with 0 sales becomes its band's best. The strict comparison
  // keeps the first item in list order on a tie, and a band with no items keeps an empty id.
  std::vector<double> best(bands.size(), -1);
  for (std::size_t b = 0; b < bands.size(); ++b)
    bands[b].band = computed.bands[b].lower + "-" + computed.bands[b].upper;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int b = computed.bandOfRow[i];
    if (b < 0) continue;
    MarketBand& band = bands[static_cast<std::size_t>(b)];
    ++band.items;
    band.sales += items[i].sales;
    if (items[i].sales > best[static_cast<std::size_t>(b)]) {
      best[static_cast<std::size_t>(b)] = items[i].sales;
      band.bestItemId = items[i].itemId;
    }
  }
  for (MarketBand& band : bands) band.share = Percent(band.sales, total);
  return bands;
}

// The first `top` entries (0: all) as text rows.
template <typename T, typename F>
std::vector<TextTable::Row> RowsOf(const std::vector<T>& entries, std::size_t top, F row) {
  // A top larger than the list simply yields every entry.
  const std::size_t n = top == 0 ? entries.size() : std::min(top, entries.size());
  std::vector<TextTable::Row> rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) rows.push_back(row(entries[i]));
  return rows;
}

std::string Whole(double value) { return FormatNumber(std::round(value)); }

// Column titles and widths go into the schema in the given order, and the CSV header joins the
// same titles with commas.
MarketSection Section(const char* name, std::initializer_list<std::pair<const char*, int>> columns,
                      std::vector<int> textColumns) {
  MarketSection s;
  s.name = G(name);
  for (const auto& [title, width] : columns) {
    s.schema.columns.push_back({G(title), width});
    if (!s.schema.csvHeader.empty()) s.schema.csvHeader += ',';
    s.schema.csvHeader += G(title);
  }
  s.textColumns = std::move(textColumns);
  return s;
}

// The items of the list, each with the row it was read from.
std::vector<MarketItem> ReadItems(const MarketList& list, std::vector<std::size_t>* firstRows) {
  std::vector<MarketItem> items;
  const Columns& c = ColumnsOf(list.kind);
  // The ids are views into list.rows, which outlive this loop. The first row of an id wins, and
  // rows with an empty id are skipped.
  std::unordered_set<std::string_view> ids;
  ids.reserve(list.rows.size());
  // The configured Tmall item host gets a scheme prefixed so that it goes through the same host
  // normalisation as each row's item address.
  const std::string tmallItemHost = HostOfAddress("http://" + HostOf(HostRole::TmallItemHost));
  for (std::size_t r = 0; r < list.rows.size(); ++r) {
    const TextTable::Row& row = list.rows[r];
    const std::string& id = Cell(row, c.itemId);
    if (id.empty() || !ids.insert(id).second) continue;
    MarketItem item;
    item.itemId = id;
    item.price = ReadPrice(row, c);
    item.sales = ReadSales(row, c);
    const std::string itemHost = HostOfAddress(Cell(row, c.itemUrl));
    // An item counts as Tmall when its item address has that exact host, or when its shop address
    // host ends in ".tmall.com".
    item.tmall = (!itemHost.empty() && itemHost == tmallItemHost) ||
                 EndsWith(HostOfAddress(Cell(row, c.shopUrl)), ".tmall.com");
    items.push_back(std::move(item));
    if (firstRows != nullptr) firstRows->push_back(r);
  }
  return items;
}

}  // namespace

std::vector<MarketItem> MarketItems(const MarketList& list) { return ReadItems(list, nullptr); }

MarketReport AnalyseMarket(const MarketList& list, const WordSplitter& split) {
  MarketReport report;
  const Columns& c = ColumnsOf(list.kind);
  std::vector<std::size_t> firstRows;
  // firstRows is filled here and is needed by the seller and word lookups below, so items and rows
  // stay paired by index.
  report.items = ReadItems(list, &firstRows);
  const std::vector<MarketItem>& items = report.items;

  MarketOverview& o = report.overview;
  o.items = static_cast<int>(items.size());
  int tmallItems = 0;
  for (const MarketItem& item : items) {
    o.sales += item.sales;
    if (item.tmall) {
      ++tmallItems;
      o.tmallSales += item.sales;
    }
  }
  o.tmallItemShare = Percent(tmallItems, o.items);
  o.tmallSalesShare = Percent(o.tmallSales, o.sales);

  // Shops: the seller column, or the one shop of a shop list.
  const std::string shopName = list.shopName.empty() ? G("本店") : list.shopName;
  // For a shop list (seller column -1) every item is credited to shopName or 本店, so the report
  // holds one shop.
  std::unordered_map<std::string, Sum> shopSums;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Shop shares divide by all sales, including those of unnamed sellers, so shop shares can sum
    // below 100.
    const std::string& seller = c.seller >= 0 ? Cell(list.rows[firstRows[i]], c.seller) : shopName;
    if (!seller.empty()) shopSums[seller].Add(items[i]);  // an unnamed seller is no shop to rank
  }
  std::vector<std::string> names;
  for (auto& [seller, sum] : shopSums) {
    MarketShop s;
    s.seller = seller;
    s.items = sum.count;
    s.sales = sum.sales;
    s.share = Percent(sum.sales, o.sales);
    s.averagePrice = sum.prices / sum.count;
    s.tmall = sum.tmall;
    report.shops.push_back(std::move(s));
    names.push_back(GbkToUtf8(seller));
  }
  SortForReport(report.shops, names);
  o.shops = static_cast<int>(report.shops.size());
  // Shops are in report order here, so the running total at index 3 is the top four's sales and at
  // index 7 the top eight's.
  double top = 0;
  for (std::size_t i = 0; i < report.shops.size(); ++i) {
    top += report.shops[i].sales;
    if (i == 3) o.cr4 = Percent(top, o.sales);
    if (i == 7) o.cr8 = Percent(top, o.sales);
    // HHI sums the squared per-cent shares; two shops at 60 and 40 give 3600 + 1600 = 5200.
    o.hhi += report.shops[i].share * report.shops[i].share;
  }
  // Fewer shops than 4 (or 8) hold all the shops' sales.
  if (report.shops.size() < 4) o.cr4 = Percent(top, o.sales);
  // When fewer shops exist, top has by now summed every ranked shop.
  if (report.shops.size() < 8) o.cr8 = Percent(top, o.sales);

  // An empty std::function tests false, which leaves hasWords false and words empty.
  if (split) {
    report.hasWords = true;
    report.words = WordTable(list, firstRows, items, split, o.sales);
  }
  report.bands = BandTable(items, o.sales);
  return report;
}

bool IsMarketWord(std::string_view utf8Token) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8Token.data());
  // The length is capped because ICU's U8_NEXT indexes with int32_t. Malformed bytes yield a
  // negative code point and are passed over.
  const auto length = static_cast<int32_t>(std::min<std::size_t>(utf8Token.size(), INT32_MAX));
  for (int32_t i = 0; i < length;) {
    UChar32 ch = 0;
    U8_NEXT(s, i, length, ch);
    // Letters of every script (Han among them) and decimal digits.
    if (ch >= 0 && u_isalnum(ch)) return true;
  }
  return false;
}

std::string SharePercent(double percent) {
  char text[32];
  // Rounding to one decimal before printing makes 12.345 give 12.3%. Adding 0.0 turns a negative
  // zero into +0.0, so a tiny negative share prints as 0.0%.
  std::snprintf(text, sizeof text, "%.1f%%", std::round(percent * 10) / 10 + 0.0);
  return text;
}

std::string TwoDecimals(double value) {
  char text[48];
  // The same two-step rounding applies here: 12.345 becomes 1234.5, rounds to 1235 and prints as
  // "12.35".
  std::snprintf(text, sizeof text, "%.2f", std::round(value * 100) / 100 + 0.0);
  return text;
}

std::vector<TextTable::Row> MarketOverviewRows(const MarketReport& report) {
  const MarketOverview& o = report.overview;
  // Eight name and value rows; HHI is shown rounded to a whole number.
  return {
      {G("商品数"), std::to_string(o.items)},
      {G("店铺数"), std::to_string(o.shops)},
      {G("销量合计"), FormatNumber(o.sales)},
      {G("天猫商品占比"), SharePercent(o.tmallItemShare)},
      {G("天猫销量占比"), SharePercent(o.tmallSalesShare)},
      {"CR4", SharePercent(o.cr4)},
      {"CR8", SharePercent(o.cr8)},
      {"HHI", Whole(o.hhi)},
  };
}

std::vector<TextTable::Row> MarketWordRows(const MarketReport& report, std::size_t top) {
  return RowsOf(report.words, top, [](const MarketWord& w) -> TextTable::Row {
    return {w.word, std::to_string(w.titles), FormatNumber(w.sales), SharePercent(w.share),
            TwoDecimals(w.averagePrice)};
  });
}

std::vector<TextTable::Row> MarketShopRows(const MarketReport& report, std::size_t top) {
  return RowsOf(report.shops, top, [](const MarketShop& s) -> TextTable::Row {
    return {s.seller, std::to_string(s.items), FormatNumber(s.sales), SharePercent(s.share),
            TwoDecimals(s.averagePrice), s.tmall ? G("天猫") : G("淘宝")};
  });
}

std::vector<TextTable::Row> MarketBandRows(const MarketReport& report) {
  std::vector<TextTable::Row> rows;
  for (const MarketBand& b : report.bands)
    rows.push_back({b.band, std::to_string(b.items), FormatNumber(b.sales), SharePercent(b.share), b.bestItemId});
  return rows;
}

const MarketSection& MarketOverviewSection() {
  // Each section is built on the first call and then shared as the same static object.
  static const MarketSection s = Section("概况", {{"指标", 120}, {"数值", 100}}, {});
  return s;
}

const MarketSection& MarketWordSection() {
  static const MarketSection s =
      Section("标题词", {{"词", 120}, {"标题数", 70}, {"销量合计", 90}, {"销量占比", 80}, {"平均价格", 80}},
              {0});
  return s;
}

const MarketSection& MarketShopSection() {
  static const MarketSection s = Section("店铺",
                                         {{"卖家旺旺", 150},
                                          {"商品数", 70},
                                          {"销量合计", 90},
                                          {"销量占比", 80},
                                          {"平均价格", 80},
                                          {"类型", 60}},
                                         {0});
  return s;
}

// Band columns 0 and 4, the range label and the best item id, are kept as text in the workbook.
const MarketSection& MarketBandSection() {
  static const MarketSection s = Section(
      "价格带", {{"价格带", 120}, {"商品数", 70}, {"销量合计", 90}, {"销量占比", 80}, {"最畅销商品ID", 130}},
      {0, 4});
  return s;
}

bool WriteMarketXlsx(const std::string& path, const MarketReport& report, std::string* error) {
  // The rows live in these locals because each sheet entry stores a pointer to its rows, and the
  // pointers must stay valid until WriteXlsxWorkbook returns.
  const std::vector<TextTable::Row> overview = MarketOverviewRows(report);
  const std::vector<TextTable::Row> words = MarketWordRows(report);
  const std::vector<TextTable::Row> shops = MarketShopRows(report);
  const std::vector<TextTable::Row> bands = MarketBandRows(report);
  std::vector<XlsxSheetRows> sheets;
  auto add = [&sheets](const MarketSection& section, const std::vector<TextTable::Row>& rows) {
    XlsxSheet sheet = XlsxSheetOf(section.schema, section.name);
    sheet.textColumns = section.textColumns;
    sheets.push_back({std::move(sheet), &rows});
  };
  add(MarketOverviewSection(), overview);
  if (report.hasWords) add(MarketWordSection(), words);
  add(MarketShopSection(), shops);
  add(MarketBandSection(), bands);
  // Words and shops come out whole, since the row builders ran with their default top of 0.
  return WriteXlsxWorkbook(path, sheets, error);
}

}  // namespace quillark
