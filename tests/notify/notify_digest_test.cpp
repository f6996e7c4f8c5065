// Digests: one heading per watch with its counts, alerts oldest first, cut
// at a whole line for each service's limit, marketplace text kept as data.
#include "core/notify/digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/notify/services.h"
#include "core/text/charset.h"
#include "core/text/text.h"

namespace quillark {
namespace {

// Alert id and time both take `at`, and the item id is 600000 + at, so at = 10 gives 600010. Query
// and title are stored in GBK, while the expected digest lines are UTF-8, so rendering converts
// them back.
DigestItem Item(std::int64_t watch, AlertKind kind, std::int64_t at, std::string title, std::string query = "连衣裙") {
  DigestItem i;
  i.watchId = watch;
  i.alert.id = at;
  i.alert.at = at;
  i.alert.kind = kind;
  i.alert.query = Utf8ToGbk(query);
  i.alert.itemId = std::to_string(600000 + at);
  i.alert.title = Utf8ToGbk(title);
  i.alert.oldValue = "100";
  i.alert.newValue = "110";
  i.alert.change = "+10%";
  return i;
}

// Empty lines are dropped, so blank separators in a body are not counted.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  for (std::string_view l : SplitText(text, "\n"))
    if (!l.empty()) out.emplace_back(l);
  return out;
}

TEST(NotifyDigest, HeadingPerWatchThenItsAlertsOldestFirst) {
  // Within watch 1 the alerts are given out of order (20, 10, 40) and come out by time as 10, 20,
  // 40. The heading counts each kind.
  std::vector<DigestItem> items = {Item(2, AlertKind::Price, 30, "裙子C", "衬衫"), Item(1, AlertKind::NewItem, 20, "裙子B"),
                                   Item(1, AlertKind::Price, 10, "裙子A"), Item(1, AlertKind::Price, 40, "裙子D")};
  DigestItem back;
  back.watchId = 3;
  // A recovered item has a heading and no alert line. The prefix names the watch kind: 店铺 for a
  // shop, 搜索 for a search.
  back.watchKind = CollectionKind::Shop;
  back.recovered = true;
  back.alert.at = 50;
  back.alert.query = "shop1";
  items.push_back(back);
  // Empty limits mean no cut, so nothing is left out.
  const DigestText d = RenderDigest(items, DigestFormat::Text, {});
  EXPECT_EQ(d.title, "Quillark 监控提醒：5条");
  EXPECT_EQ(d.leftOut, 0);
  EXPECT_EQ(Lines(d.body), (std::vector<std::string>{
                               "Quillark 监控提醒：5条",
                               "搜索 连衣裙：新上架1条，价格变动2条",
                               "- 价格变动 600010 裙子A 100 → 110 +10%",
                               "- 新上架 600020 裙子B 100 → 110 +10%",
                               "- 价格变动 600040 裙子D 100 → 110 +10%",
                               "搜索 衬衫：价格变动1条",
                               "- 价格变动 600030 裙子C 100 → 110 +10%",
                               "店铺 shop1：恢复正常",
                           }));
}

TEST(NotifyDigest, RobotsGetAtMostFiftyLinesAndWeComAtMost4096Bytes) {
  std::vector<DigestItem> items;
  // Long Chinese titles: three bytes a character, so a byte cut would split one.
  for (int i = 0; i < 300; ++i) items.push_back(Item(1 + i / 100, AlertKind::Sales, i + 1, std::string(40 * 3, 'x') + "销量很好的连衣裙"));
  for (auto [kind, lines] : {std::pair{ChannelKind::DingTalk, 50}, std::pair{ChannelKind::Feishu, 50}}) {
    const OutgoingMessage m = DigestMessage(kind, items);
    const std::string& body = kind == ChannelKind::Feishu ? m.text : m.markdown;
    const auto got = Lines(body);
    // The 50 lines include the title line, the headings and the closing "…另有" line.
    EXPECT_EQ(static_cast<int>(got.size()), lines) << ChannelKindName(kind);
    EXPECT_NE(got.back().find("…另有"), std::string::npos);
    EXPECT_NE(got.back().find("条，请在 Quillark 中查看"), std::string::npos);
  }
  const OutgoingMessage wecom = DigestMessage(ChannelKind::WeCom, items);
  EXPECT_LE(wecom.markdown.size(), 4096u);
  // The test relies on Utf8ToGbk turning a split character into '?', so none may appear.
  EXPECT_EQ(Utf8ToGbk(wecom.markdown).find('?'), std::string::npos) << "a character was cut";
  // Every alert told or counted as left out.
  const DigestText d = RenderDigest(items, DigestFormat::Markdown, DigestLimitsFor(ChannelKind::WeCom));
  int told = 0;
  for (const std::string& l : Lines(d.body)) told += l.rfind("- 销量变动", 0) == 0 ? 1 : 0;
  // Every alert is either listed or counted in leftOut: 300 in all.
  EXPECT_EQ(told + d.leftOut, 300);
  EXPECT_NE(d.body.find("…另有" + std::to_string(d.leftOut) + "条"), std::string::npos);

  // Mail carries every alert line up to 2,000.
  std::vector<DigestItem> many;
  for (int i = 0; i < 2001; ++i) many.push_back(Item(1 + i / 40, AlertKind::NewItem, i + 1, "t"));
  const DigestText mail = RenderDigest(many, DigestFormat::Text, DigestLimitsFor(ChannelKind::Email));
  // 2001 items against mail's 2000 lines leaves exactly one out.
  EXPECT_EQ(mail.leftOut, 1);
}

TEST(NotifyDigest, MarketplaceTextNeitherBreaksLinesNorBecomesMarkup) {
  const DigestItem i = Item(1, AlertKind::NewItem, 1, "[点我](http://evil.example)\n## <b>大</b>*促*_销_`x`|<@all>");
  const std::string md = RenderDigest({i}, DigestFormat::Markdown, {}).body;
  // Three lines (title, heading and one alert) show that the newline in the title did not start a
  // line of its own.
  EXPECT_EQ(Lines(md).size(), 3u);
  for (const char* markup : {"[", "](", "<b>", "*", "_", "`", "<@", "\n## "}) EXPECT_EQ(md.find(markup, 4), std::string::npos) << markup;
  const std::string html = RenderDigest({i}, DigestFormat::Html, {}).body;
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // Titles are cut to 30 characters.
  const DigestItem longTitle = Item(1, AlertKind::NewItem, 1, std::string(10, 'a') + std::string(30 * 3, 'b'));
  const std::string text = RenderDigest({longTitle}, DigestFormat::Text, {}).body;
  EXPECT_NE(text.find(" aaaaaaaaaa" + std::string(20, 'b') + "… "), std::string::npos) << text;
}

TEST(NotifyDigest, ItemsSurviveThePackingTheOutboxKeeps) {
  std::vector<DigestItem> items = {Item(1, AlertKind::Rank, 5, "雪纺 电脑端"), Item(2, AlertKind::Failed, 6, "")};
  items[1].watchKind = CollectionKind::Rank;
  items[1].alert.change = Utf8ToGbk("需要登录或验证：http://x");
  // Two packs joined end to end unpack as one list of three, so packed items can be appended one
  // after another.
  const std::string packed = PackDigestItems(items) + PackDigestItems({Item(3, AlertKind::Gone, 7, "z")});
  const std::vector<DigestItem> back = UnpackDigestItems(packed);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1].watchKind, CollectionKind::Rank);
  EXPECT_EQ(back[1].alert.kind, AlertKind::Failed);
  EXPECT_EQ(back[1].alert.change, items[1].alert.change);
  EXPECT_EQ(back[2].alert.kind, AlertKind::Gone);
  // Rendering the unpacked items gives the same body as rendering the originals, including the GBK
  // change text.
  EXPECT_EQ(RenderDigest(back, DigestFormat::Text, {}).body, RenderDigest({items[0], items[1], Item(3, AlertKind::Gone, 7, "z")}, DigestFormat::Text, {}).body);
}

}  // namespace
}  // namespace quillark
