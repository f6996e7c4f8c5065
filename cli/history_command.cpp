// quillark-cli history: the collections saved when they ended, listed,
// exported, compared, deleted and followed across one query (trend).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/list_output.h"
#include "cli/standard_output.h"
#include "cli/terminal_text.h"
#include "core/history/comparison.h"
#include "core/history/history_store.h"
#include "core/history/rank_comparison.h"
#include "core/history/trend.h"
#include "core/lists/rank_list.h"
#include "core/text/charset.h"
#include "core/text/text.h"

namespace quillark::cli {
namespace {

// The name goes in front of every usage error and is handed to WriteListOutputs for export's and
// diff's messages.
constexpr const char* kName = "history";
// Printed with every usage error through Usage and handed to the Command, so all five subcommands'
// forms appear whichever one was misused.
constexpr const char* kUsage =
    "usage: quillark-cli history list [--kind search|shop|rank] [--query TEXT]\n"
    "       quillark-cli history export ID [--csv FILE] [--xlsx FILE]\n"
    "       quillark-cli history diff OLD_ID NEW_ID [--csv FILE] [--xlsx FILE]\n"
    "       quillark-cli history delete ID\n"
    "       quillark-cli history trend --kind search|shop|rank --query TEXT [--item ID] [--keyword K]\n";

// One instance serves all five subcommands: id holds export's and delete's ID as well as diff's
// OLD_ID, and kind and query are bound both by list's options and by trend's.
struct HistoryOptions {
  // Set in AddHistoryCommand; RunHistory asks each one whether it was parsed to pick the handler.
  CLI::App* list = nullptr;
  CLI::App* exportList = nullptr;
  CLI::App* diff = nullptr;
  CLI::App* remove = nullptr;
  CLI::App* trend = nullptr;
  std::string kind, query, id, newId, item, keyword;
  // These point at list's options only; RunList uses their count() to tell an option left out from
  // one given empty, while trend looks its own options up by name.
  CLI::Option* kindOption = nullptr;
  CLI::Option* queryOption = nullptr;
  ListOutputOptions exported, compared;  // export's and diff's
};

// Adds this command's name and usage to the message and returns what UsageError returns.
int Usage(const std::string& message) { return UsageError(kName, message, kUsage); }

// These commands only read or delete: before the first collection is saved
// there is nothing to show, and no folder or file is made for it.
bool HistoryExists() {
  // The error_code overload keeps a path that cannot be examined from throwing; it then counts as
  // absent, and the callers treat it as an empty history.
  std::error_code error;
  return std::filesystem::exists(DefaultHistoryPath(), error);
}

// The store, or the reason it cannot be used on standard error (status 1).
std::unique_ptr<HistoryStore> OpenStore() {
  auto store = std::make_unique<HistoryStore>(DefaultHistoryPath());
  // The note is printed whenever there is one, even when the store is usable; it is kept in GBK
  // and converted for the terminal.
  if (!store->Note().empty())
    std::fprintf(stderr, "quillark-cli history: %s\n", GbkToUtf8(store->Note()).c_str());
  if (!store->Ok()) return nullptr;
  return store;
}

// Filters are checked before the disk is touched, so a bad --kind is a usage error even with no
// history; each entry becomes one TAB-separated line of id, local start time, kind, query, row
// count and end state, in the order List returns them.
int RunList(const HistoryOptions& o) {
  HistoryFilter filter;
  // KindNamed gives an empty optional for any name other than search, shop or rank, which is what
  // the check below relies on.
  if (o.kindOption->count() > 0) {
    filter.kind = KindNamed(o.kind);
    if (!filter.kind) return Usage("--kind must be search, shop or rank");
  }
  if (o.queryOption->count() > 0) {
    // Only an explicit empty --query is refused; without the option the filter carries no query at
    // all.
    if (o.query.empty()) return Usage("--query needs a text");
    // Saved queries are GBK, so the UTF-8 text is converted before the whole-query match that
    // exactQuery asks for.
    filter.query = Utf8ToGbk(o.query);
    filter.exactQuery = true;
  }
  // With no history file the listing is empty and the status is 0; no store is opened.
  if (!HistoryExists()) return 0;
  auto store = OpenStore();
  if (!store) return 1;
  std::string out;
  for (const HistoryEntry& e : store->List(filter))
    out += std::to_string(e.id) + "\t" + LocalTimeText(e.startedAt) + "\t" + KindName(e.kind) + "\t" +
           SafeColumn(GbkToUtf8(e.query)) + "\t" + std::to_string(e.rowCount) + "\t" + EndName(e.end) + "\n";
  // Status 1 only when standard output cannot take the text.
  return WriteStandardOutput(out) ? 0 : 1;
}

// The ID and the output options are checked before the history is looked at; a missing history
// gives the same "no collection" usage error as an unknown id.
int RunExport(const HistoryOptions& o) {
  std::int64_t id = 0;
  if (!ReadCollectionId(o.id, id)) return Usage("ID must be a collection id as history list shows it");
  ListOutputs to;
  if (std::string e = ReadListOutputs(o.exported, to); !e.empty()) return Usage(e);
  if (!HistoryExists()) return Usage("no collection has the id " + o.id);
  auto store = OpenStore();
  if (!store) return 1;
  std::optional<HistoryCollection> c = store->Load(id);
  if (!c) return Usage("no collection has the id " + o.id);
  // The schema name saved with the collection picks the layout; a name this build does not know is
  // reported with status 1 rather than as a usage error, because the arguments were right.
  const SavedListLayout* layout = SavedListLayoutNamed(c->entry.schema);
  if (layout == nullptr) {
    std::fprintf(stderr, "quillark-cli history: collection %s holds a list this version does not know (%s)\n",
                 o.id.c_str(), c->entry.schema.c_str());
    return 1;
  }
  // The table is sized from the schema's column count, and the loaded rows are moved into it
  // rather than copied.
  TextTable list(layout->schema->ColumnCount());
  for (auto& row : c->rows) list.AppendRow(std::move(row));
  return WriteListOutputs(kName, to, *layout->schema, layout->sheetName, list);
}

// Checks run in this order: both ids readable, output options, both collections loadable, same
// kind, query and schema, neither Failed; only then are the rows compared.
int RunDiff(const HistoryOptions& o) {
  std::int64_t oldId = 0, newId = 0;
  if (!ReadCollectionId(o.id, oldId) || !ReadCollectionId(o.newId, newId))
    return Usage("OLD_ID and NEW_ID must be collection ids as history list shows them");
  ListOutputs to;
  if (std::string e = ReadListOutputs(o.compared, to); !e.empty()) return Usage(e);
  // With no history at all the message names OLD_ID, the first id asked for.
  if (!HistoryExists()) return Usage("no collection has the id " + o.id);
  auto store = OpenStore();
  if (!store) return 1;
  // The older one is loaded first, so when both ids are unknown only OLD_ID is named.
  std::optional<HistoryCollection> older = store->Load(oldId);
  if (!older) return Usage("no collection has the id " + o.id);
  std::optional<HistoryCollection> newer = store->Load(newId);
  if (!newer) return Usage("no collection has the id " + o.newId);
  // The queries are shown converted from GBK so the user can see which two differ.
  if (older->entry.kind != newer->entry.kind || older->entry.query != newer->entry.query ||
      older->entry.schema != newer->entry.schema)
    return Usage("collections " + o.id + " and " + o.newId + " are of different queries ('" +
                 GbkToUtf8(older->entry.query) + "', '" + GbkToUtf8(newer->entry.query) + "')");
  // A collection that reached no page says nothing about the market: on
  // either side it would show every item as gone or as new.
  for (const HistoryCollection* c : {&*older, &*newer})
    if (c->entry.end == CollectionEnd::Failed)
      return Usage("collection " + std::to_string(c->entry.id) +
                   " failed (no page could be fetched) and cannot be compared");
  // Only the newer side's kind is tested here; the kinds already matched above, so both sides are
  // rank collections.
  if (newer->entry.kind == CollectionKind::Rank) {
    // Rank queries compare by keyword and end; an item's and a seller's
    // queries of the same text are not the same query.
    if (older->entry.source != newer->entry.source)
      return Usage("collections " + o.id + " and " + o.newId + " are of different queries");
    // The rank comparison has its own column count and is written with the "rank-comparison"
    // layout, not with the layout of the saved lists.
    TextTable list(kRankComparisonColumnCount);
    for (auto& row : CompareRankQueries(older->rows, newer->rows)) list.AppendRow(std::move(row));
    const SavedListLayout& comparison = *SavedListLayoutNamed("rank-comparison");
    return WriteListOutputs(kName, to, *comparison.schema, comparison.sheetName, list);
  }
  // Search and shop collections are compared through the newer one's layout; a layout that is
  // unknown or whose salePrice is negative cannot be compared.
  const SavedListLayout* layout = SavedListLayoutNamed(newer->entry.schema);
  if (layout == nullptr || layout->salePrice < 0)
    return Usage("collections of this kind cannot be compared");
  TextTable list(kComparisonColumnCount);
  for (auto& row : CompareCollections(older->rows, newer->rows, *layout)) list.AppendRow(std::move(row));
  const SavedListLayout& comparison = *SavedListLayoutNamed("comparison");
  return WriteListOutputs(kName, to, *comparison.schema, comparison.sheetName, list);
}

// An unknown id is a usage error found through Entry before anything is deleted; status 1 is kept
// for a delete the store refuses.
int RunDelete(const HistoryOptions& o) {
  std::int64_t id = 0;
  if (!ReadCollectionId(o.id, id)) return Usage("ID must be a collection id as history list shows it");
  if (!HistoryExists()) return Usage("no collection has the id " + o.id);
  auto store = OpenStore();
  if (!store) return 1;
  if (!store->Entry(id)) return Usage("no collection has the id " + o.id);
  if (!store->Delete(id)) {
    std::fprintf(stderr, "quillark-cli history: collection %s could not be deleted\n", o.id.c_str());
    return 1;
  }
  return 0;
}

// Arguments are checked before the history is opened: kind present and known, query not empty,
// then --item required for search and shop and refused for rank, and --keyword refused outside
// rank.
int RunTrend(const HistoryOptions& o) {
  const CLI::App& t = *o.trend;
  // The trend subcommand's own --kind option is looked up here, since kindOption points at list's.
  if (t.get_option("--kind")->count() == 0) return Usage("--kind is missing: search, shop or rank");
  TrendRequest request;
  const std::optional<CollectionKind> kind = KindNamed(o.kind);
  if (!kind) return Usage("--kind must be search, shop or rank");
  request.kind = *kind;
  // An absent --query and an empty one both leave o.query empty and get the same message.
  if (o.query.empty()) return Usage("--query is missing: the keyword, shop or rank query as history list shows it");
  request.query = Utf8ToGbk(o.query);
  const bool rank = request.kind == CollectionKind::Rank;
  if (!rank && o.item.empty()) return Usage("--item is missing: the item id (商品ID) whose price and sales to follow");
  if (rank && t.get_option("--item")->count() > 0) return Usage("--item is for search and shop trends");
  if (!rank && t.get_option("--keyword")->count() > 0) return Usage("--keyword is for rank trends");
  // Both are converted even when empty: for rank the item stays empty, and an empty keyword goes
  // into the request unchanged.
  request.itemId = Utf8ToGbk(o.item);
  request.keyword = Utf8ToGbk(o.keyword);
  // With no history file there is no trend to show: empty output and status 0, as with list.
  if (!HistoryExists()) return 0;
  auto store = OpenStore();
  if (!store) return 1;
  const Trend trend = LoadTrend(*store, request);
  if (!trend.ok) {
    std::fprintf(stderr, "quillark-cli history: the history could not be read\n");
    return 1;
  }
  // One line per point, oldest collection first; within one the series keep their order.
  struct Line {
    // Each point is flattened with the index of its series, so the series name can be looked up
    // once the points are re-sorted.
    std::int64_t time, collection;
    std::size_t series;
    double value;
  };
  std::vector<Line> lines;
  for (std::size_t s = 0; s < trend.series.size(); ++s)
    for (const TrendPoint& p : trend.series[s].points) lines.push_back({p.time, p.collection, s, p.value});
  // The lines are sorted by time, then by collection id; a stable sort keeps the series order
  // within one collection because the points were pushed series by series. Example: 价格 at
  // collections 3 and 5, then 销量 at 3 and 5, come out as 价格@3, 销量@3, 价格@5, 销量@5.
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    return a.time != b.time ? a.time < b.time : a.collection < b.collection;
  });
  // Each name is converted once per series and then used through Line::series for every line.
  std::vector<std::string> names;
  for (const TrendSeries& s : trend.series) names.push_back(SafeColumn(GbkToUtf8(s.name)));
  std::string out;
  for (const Line& l : lines) out += LocalTimeText(l.time) + "\t" + names[l.series] + "\t" + FormatNumber(l.value) + "\n";
  return WriteStandardOutput(out) ? 0 : 1;
}

int RunHistory(const CLI::App& history, const HistoryOptions& o) {
  // Leftover arguments are checked on the parent and on every subcommand, including those that
  // were not run, so a stray word anywhere is a usage error before any work starts.
  for (const CLI::App* sub : {&history, static_cast<const CLI::App*>(o.list), static_cast<const CLI::App*>(o.exportList),
                              static_cast<const CLI::App*>(o.diff), static_cast<const CLI::App*>(o.remove),
                              static_cast<const CLI::App*>(o.trend)})
    if (std::string e = LeftOverArgument(*sub, "unknown option '%s'", "unexpected argument '%s'"); !e.empty())
      return Usage(e);
  // When several subcommands were parsed, the first in this order runs and the rest are ignored.
  if (o.list->parsed()) return RunList(o);
  if (o.exportList->parsed()) return RunExport(o);
  if (o.diff->parsed()) return RunDiff(o);
  if (o.remove->parsed()) return RunDelete(o);
  if (o.trend->parsed()) return RunTrend(o);
  return Usage("a subcommand is missing: list, export, diff, delete or trend");
}

}  // namespace

Command AddHistoryCommand(CLI::App& parser) {
  // The options are shared with the run lambda, so they stay alive as long as the returned Command
  // holds it.
  auto o = std::make_shared<HistoryOptions>();
  CLI::App* history = parser.add_subcommand(
      kName,
      "The collections saved when they ended (QUILLARK_DATA_DIR, else $XDG_DATA_HOME/quillark, else "
      "~/.local/share/quillark): list them, export one, compare two of one query, delete one, follow one query's "
      "trend.");
  o->list = history->add_subcommand("list", "One line per collection, newest first: id, start time, kind, query, "
                                            "rows, state (TAB-separated, UTF-8).");
  o->kindOption = o->list->add_option("--kind", o->kind, "only collections of this kind")->type_name("search|shop|rank");
  o->queryOption = o->list->add_option("--query", o->query, "only collections of exactly this query")->type_name("TEXT");
  o->exportList = history->add_subcommand(
      "export", "Write a saved collection's list as its export writes it (CSV on standard output by default).");
  o->exportList->add_option("ID", o->id, "the collection's id");
  AddListOutputOptions(*o->exportList, o->exported, "write the list as GBK CSV to FILE",
                       "write the list as an Excel workbook to FILE");
  o->diff = history->add_subcommand(
      "diff",
      "Compare two collections of one query: items new, gone, with another price or other sales; for two rank "
      "queries, each keyword and end whose rank rose, fell, came in or dropped out.");
  o->diff->add_option("OLD_ID", o->id, "the earlier collection's id");
  o->diff->add_option("NEW_ID", o->newId, "the later collection's id");
  AddListOutputOptions(*o->diff, o->compared, "write the comparison as GBK CSV to FILE",
                       "write the comparison as an Excel workbook to FILE");
  o->remove = history->add_subcommand("delete", "Delete a saved collection.");
  o->remove->add_option("ID", o->id, "the collection's id");
  o->trend = history->add_subcommand(
      "trend",
      "One line per point of a query's trend across its saved collections, oldest first: time, series, value "
      "(TAB-separated, UTF-8). search and shop: the item's 价格 and 销量; rank: \"<keyword> 电脑端\" and "
      "\"<keyword> 手机端\" with the 总排名. Failed collections, an absent item and texts without a number give no "
      "point.");
  o->trend->add_option("--kind", o->kind, "the query's kind")->type_name("search|shop|rank");
  o->trend->add_option("--query", o->query, "the keyword, shop or rank query exactly as history list shows it")
      ->type_name("TEXT");
  o->trend->add_option("--item", o->item, "search and shop: the item id (商品ID); required there")->type_name("ID");
  o->trend->add_option("--keyword", o->keyword, "rank: only this keyword's series")->type_name("K");
  // allow_extras lets stray arguments through to LeftOverArgument, so they are reported with this
  // command's usage; TakeLast keeps the last value of an option given twice.
  for (CLI::App* sub : {o->list, o->exportList, o->diff, o->remove, o->trend}) {
    sub->allow_extras();
    sub->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  return Command{history, [history, o] { return RunHistory(*history, *o); }, kUsage};
}

}  // namespace quillark::cli
