/*
 * Supplies the market analysis with its inputs: a word splitter over a dictionary loaded once per
 * process, and a market list read from an exported CSV file or from a saved history collection.
 * Both readers report failure through the input's UTF-8 error text and then leave the list as it
 * started.
 */
#include "app/market_analysis.h"

#include <utility>

#include "core/lists/search_list.h"
#include "core/lists/search_list_csv.h"
#include "core/lists/shop_list.h"
#include "core/session/session_store.h"
#include "core/text/charset.h"

namespace quillark {

const LoadedWords& ProcessWordDictionary() {
  static const LoadedWords loaded = LoadWordDictionary(DefaultWordSources(DataFolder()));
  return loaded;
}

WordSplitter ProcessWordSplitter() {
  std::shared_ptr<const WordDictionary> dictionary = ProcessWordDictionary().dictionary;
  if (!dictionary) return {};
  // The lambda holds its own share of the dictionary, so a splitter keeps it alive however long
  // the splitter is kept.
  return [dictionary](std::string_view utf8) { return CutWords(*dictionary, utf8); };
}

MarketInput MarketInputOfCsv(const std::string& path) {
  MarketInput in;
  ExportedListCsv csv = ReadExportedListCsv(
      path, {&SearchListSchema(), &ShopListSchema()},
      "not a list export: the first line is neither the search list's nor the shop list's header");
  if (!csv.error.empty()) {
    in.error = csv.error;
    return in;
  }
  // The reader reports which schema matched by its address; anything other than the shop schema
  // counts as a search list.
  in.list.kind = csv.schema == &ShopListSchema() ? MarketListKind::Shop : MarketListKind::Search;
  in.list.rows = std::move(csv.rows);
  return in;
}

MarketInput MarketInputOfCollection(HistoryStore& store, std::int64_t id) {
  MarketInput in;
  if (!store.Ok()) {
    // The store's notes are GBK while the error text is UTF-8, hence the conversion.
    in.error = "the history cannot be read: " + GbkToUtf8(store.Note());
    return in;
  }
  std::optional<HistoryCollection> c = store.Load(id);
  if (!c) {
    in.error = "no collection has the id " + std::to_string(id);
    return in;
  }
  if (c->entry.kind == CollectionKind::Rank || (c->entry.schema != "search" && c->entry.schema != "shop")) {
    in.error = "collection " + std::to_string(id) + " is not a keyword search or a shop collection";
    return in;
  }
  if (c->entry.kind == CollectionKind::Shop) {
    in.list.kind = MarketListKind::Shop;
    in.list.shopName = c->entry.query;
  }
  in.list.rows = std::move(c->rows);
  return in;
}

}  // namespace quillark
