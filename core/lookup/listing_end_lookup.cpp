#include "core/lookup/listing_end_lookup.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/lists/list_schema.h"
#include "core/model/search_options.h"
#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/text/charset.h"
#include "core/text/encoding.h"
#include "core/text/regex_object.h"
#include "core/text/text.h"
#include "core/threads/threads.h"
#include "core/web/hosts.h"
#include "core/web/http.h"

namespace quillark {

namespace {

constexpr const char* kServiceAgent =
    "User-Agent:Mozilla/5.0 (MSIE 9.0; qdesk 2.5.1277.202; Windows NT 6.1; WOW64; Trident/7.0; "
    "rv:11.0) like Gecko\r\n";
constexpr const char* kPageAgent =
    "User-Agent:Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/39.0.2171.99 Safari/537.36 LBBROWSER\r\n";
constexpr int kTimeoutSeconds = 5;

std::string Normalized(std::string_view text) {
  return NormalizeDashText(NormalizeDateText(text));
}

std::string ItemPageAddress(const std::string& id) {
  return UrlFor(HostRole::TaobaoItemHost, "http", "/item.htm?id=" + id);
}

// The answer's text between two markers, UTF-8 answer converted first.
std::string ServicePost(const std::string& url, const std::string& body) {
  std::string headers = kServiceAgent;
  return Utf8ToGbk(HttpComRequest(url, HttpMethod::Post, body, nullptr, &headers, kTimeoutSeconds, RequestProfile::Lookup));
}

// Source 1: the item module's itemEnds milliseconds.
std::string AskItemModule(const std::string& id) {
  std::string answer = HttpApiRequest(
      UrlFor(HostRole::ItemModuleHost, "http", "/modulet/jsonp.do?id=" + id + "&name=itemSalesProperties"),
      RequestProfile::Lookup);
  std::string millis = TextBetween(answer, G("#引号itemEnds#引号:"), ",");
  return Normalized(MillisToLocalTime(millis));
}

// Source 2: outside service A, the list item after 下架时间.
std::string AskServiceA(const std::string& id) {
  std::string text = ServicePost(UrlFor(HostRole::ListingEndServiceHostA, "http", "/seo/item-off.htm"),
                                 "flagLink=flagLink&word=" + ItemPageAddress(id));
  std::string s = TextBetween(text, G("下架时间</li>"), "/li>");
  s = TextBetween(s, ">", "<");
  return Normalized(s);
}

// Source 3: outside service B; its not-found sentence means no answer.
std::string AskServiceB(const std::string& id) {
  std::string text = ServicePost(UrlFor(HostRole::ListingEndServiceHostB, "http", "/?do=tool.shxj:query"),
                                 "url=" + ItemPageAddress(id));
  std::string s = TextBetween(text, G("下架时间：<span id=#引号jg#引号>"), "</span>");
  std::string result = Normalized(s);
  if (result == G("没有找到下架时间，请检查地址是否正确。")) result.clear();
  return result;
}

// Cookie items of a jar in the form MergeCookies leaves it in.
std::vector<std::string> JarItems(const std::string& jar) {
  std::string tidy = jar;
  MergeCookies(tidy, "");
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start < tidy.size()) {
    std::size_t end = tidy.find("; ", start);
    if (end == std::string::npos) end = tidy.size();
    if (end > start) items.push_back(tidy.substr(start, end - start));
    start = end + 2;
  }
  return items;
}

std::string CookieName(const std::string& item) { return item.substr(0, item.find('=')); }

// What one answer changed in a copy of the jar, as fresh cookies for
// MergeCookies: items set or altered, and "name=deleted" for items dropped.
std::string JarChanges(const std::string& before, const std::string& after) {
  std::vector<std::string> old = JarItems(before);
  std::vector<std::string> now = JarItems(after);
  std::string fresh;
  auto add = [&](const std::string& item) {
    if (!fresh.empty()) fresh += "; ";
    fresh += item;
  };
  for (const auto& item : now)
    if (std::find(old.begin(), old.end(), item) == old.end()) add(item);
  for (const auto& item : old) {
    std::string name = CookieName(item);
    bool kept = std::any_of(now.begin(), now.end(), [&](const std::string& n) { return CookieName(n) == name; });
    if (!kept) add(name + "=deleted");
  }
  return fresh;
}

// Source 4: the item page, whose text carries "&ends=" and 13 digits. The
// shared jar is never held across the request: the request works on a copy,
// and only what its answer changed is merged back, so concurrent lookups
// never overwrite each other's cookies.
std::string AskItemPage(const std::string& id) {
  SharedCookieJar& shared = ListingEndCookies();
  std::string before;
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    before = shared.jar;
  }
  std::string jar = before;
  std::string headers = kPageAgent;
  std::string page = HttpComRequest(ItemPageAddress(id), HttpMethod::Get, {}, &jar, &headers, kTimeoutSeconds, RequestProfile::Lookup);
  std::string changes = JarChanges(before, jar);
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    MergeCookies(shared.jar, changes);
  }
  RegexObject regex;
  std::string millis;
  if (regex.Search(R"(<title>([\S|\s]*?)</title>[\S|\s]*?&ends=(\d{13}))", page) && regex.MatchCount() > 0)
    millis = regex.SubMatchText(1, 2);
  return NormalizeDashText(MillisToLocalTime(millis));
}

// The shop link on an item page. The marker is GBK; a page served in UTF-8
// carries the UTF-8 form of the same marker, so that form is tried too.
std::string ShopLinkOn(const std::string& page, bool tmall) {
  if (!tmall) return TextBetween(page, G("<a data-spm=#引号d21#引号 href=#引号"), G("#引号"));
  const std::string& left = G("<a class=#引号go-shop cell#引号 href=#引号");
  const std::string& right = G("#引号>进入店铺</a>");
  std::string e = TextBetween(page, left, right);
  if (e.empty()) e = TextBetween(page, left, R"(">)" + GbkToUtf8(G("进入店铺")) + "</a>");
  return e;
}

std::string ShopAddress(const std::string& id, const std::string& itemUrl) {
  bool tmall = itemUrl.find("tmall") != std::string::npos;
  std::string pageUrl = tmall ? UrlFor(HostRole::TmallMobileItemHost, "http", "/item.htm?id=" + id)
                               : ItemPageAddress(id);
  std::string e = ShopLinkOn(PlainGet(pageUrl, RequestProfile::Lookup), tmall);
  if (e.empty() && !CancelRequested()) e = ShopLinkOn(PlainGet(pageUrl, RequestProfile::Lookup), tmall);
  std::string address = NormalizeUrl(e);
  if (tmall) address = MultiReplace(address, {{".m.", "."}});
  return address;
}

}  // namespace

SharedCookieJar& ListingEndCookies() {
  static SharedCookieJar* jar = new SharedCookieJar;  // never freed: workers may outlive main
  return *jar;
}

std::string NormalizeDateText(std::string_view text) {
  return MultiReplace(text, {{G("年"), "/"}, {G("月"), "/"}, {G("日"), ""}});
}

std::string NormalizeDashText(std::string_view text) { return MultiReplace(text, {{"-", "/"}}); }

bool IsNoTimeText(std::string_view result) {
  static const char* const kStored[] = {
      "",
      "1970-1-1 08:00:00",
      "1970年1月1日",
      "1970/01/01 00:00:00",
      "1970/01/08 08:00:00",
      "01/01 08:00:00",
      "0001/01/01 00:00:00",
      "2015/01/01 08:00:00",
  };
  for (const char* stored : kStored)
    if (result == Normalized(G(stored))) return true;
  // The table is written for a machine at UTC+8; a missing number must read
  // as no time in every zone, so this zone's own zero time counts too.
  return result == Normalized(MillisToLocalTime("0"));
}

std::string ListingEndLookup(RowId row, std::int64_t itemId, const ListingEndEnv& env) {
  const bool rowMode = row >= 1;
  std::string id;
  LookupChoices choices;
  if (rowMode) {
    if (!env.list || !env.schema) return {};
    id = env.list->CellOf(row, env.schema->itemIdColumn);
    if (env.options) choices = env.options->Lookup();
    if (!choices.collectListingEnd) return G("已结束");
  } else {
    id = std::to_string(itemId);
  }

  std::string result = AskItemModule(id);
  PumpingWait(env.pauseMs);
  if (IsNoTimeText(result) && !CancelRequested()) result = AskServiceA(id);
  if (IsNoTimeText(result) && !CancelRequested()) result = AskServiceB(id);
  if (IsNoTimeText(result) && !CancelRequested()) result = AskItemPage(id);

  if (!rowMode) return result;
  if (CancelRequested()) return result;  // stopped or closing: leave the list alone

  // Read afresh: the radio buttons may have changed during the requests.
  // Cells are written by the row's id, so the answer reaches this item's row
  // even when the list was sorted or rows deleted meanwhile.
  if (env.options && env.options->Lookup().collectShopAddress) {
    std::string address = ShopAddress(id, env.list->CellOf(row, env.schema->itemUrlColumn));
    PumpingWait(env.pauseMs);
    if (CancelRequested()) return result;
    env.list->SetCellOf(row, env.schema->shopUrlColumn, address);
  }
  env.list->SetCellOf(row, env.schema->listingEndColumn, result);
  if (env.announceLastRow && env.surface) {
    const int index = env.list->IndexOf(row);
    if (index >= 0 && index == env.list->RowCount() - 1) env.surface->ShowMessage(G("数据采集完毕!"));
  }
  return result;
}

void LookupSelectedRowListingEnd(const ListingEndEnv& env) {
  if (!env.list) return;
  const RowId selected = env.list->IdAt(env.list->SelectedRow());
  if (selected == kNoRow) return;
  ListingEndEnv menu = env;
  menu.announceLastRow = true;
  ListingEndLookup(selected, 0, menu);
}

}  // namespace quillark
