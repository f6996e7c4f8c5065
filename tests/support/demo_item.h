// Items for the single-item tools (tab 6) and the search list's first-picture
// entry: a Taobao item page (pictures, colours, description in its first
// address form), a second Taobao page with the description's second form, a
// Tmall item page, their descriptions and pictures, the item module with a
// leaf category and a listing end, and the category service. Tests, the
// benchmark and the demo server use the same answers.
#pragma once

#include <string>
#include <vector>

#include "core/text/charset.h"
#include "core/text/text.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"

namespace quillark::testing {

inline constexpr const char* kItemDemoTaobaoPath = "/pictures/item.htm";
inline constexpr const char* kItemDemoTaobaoPlainPath = "/pictures/item_plain.htm";
inline constexpr const char* kItemDemoTmallPath = "/item.htm";

// A picture's bytes: a one-pixel GIF (so a file manager shows something)
// followed by the picture's own path, so every picture's bytes differ.
inline std::string DemoPictureBytes(const std::string& path) {
  static const unsigned char kGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,
                                       0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00,
                                       0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02,
                                       0x44, 0x01, 0x00, 0x3B};
  return std::string(reinterpret_cast<const char*>(kGif), sizeof kGif) + "\n" + path;
}

// A fixture with "$PORT" put in for the marketplace's port.
inline std::string ItemFixture(const FakeMarketplace& m, const std::string& relPath) {
  return ReplaceExact(Fixture(relPath), "$PORT", std::to_string(m.Port()));
}

// The picture paths each page's addresses point at, by host.
inline const std::vector<std::string>& TaobaoDemoPicturePaths() {
  static const std::vector<std::string> paths = {"/bao/main1.jpg", "/bao/main2.png", "/bao/red.jpg", "/bao/green.jpg",
                                                 "/bao/blue.gif", "/desc/d1.jpg", "/desc/d2.jpg", "/demo/first.jpg"};
  return paths;
}
inline const std::vector<std::string>& TmallDemoPicturePaths() {
  static const std::vector<std::string> paths = {"/bao/t1.jpg", "/bao/t2.jpg", "/bao/t3.webp", "/bao/black.jpg",
                                                 "/bao/white.png", "/desc/s1.jpg", "/desc/s2.jpg", "/desc/s3.jpg"};
  return paths;
}

// Serves every item answer, each after `latencyMs`. The item module answers
// as the busy marketplace's does (a listing end within the week) and also
// names the leaf category; the search pages' first pictures point here.
inline void ServeItemDemo(FakeMarketplace& m, int latencyMs) {
  using H = HostRole;
  const auto later = [latencyMs](Response r) {
    r.delayMs = latencyMs;
    return r;
  };
  m.Serve(H::TaobaoItemHost, kItemDemoTaobaoPath, later(Ok(ItemFixture(m, "taobaoitemhost/item_pictures.htm"))));
  m.Serve(H::TaobaoItemHost, kItemDemoTaobaoPlainPath,
          later(Ok(ItemFixture(m, "taobaoitemhost/item_pictures_desc_plain.htm"))));
  for (const char* path : {"/i4/desc_taobao.js", "/i7/desc_taobao.js"})
    m.Serve(H::TaobaoItemHost, path, later(Ok(ItemFixture(m, "taobaoitemhost/desc_taobao.js"), "application/javascript")));
  m.Serve(H::TmallItemHost, kItemDemoTmallPath, later(Ok(ItemFixture(m, "tmallitemhost/item_pictures.htm"))));
  m.Serve(H::TmallItemHost, "/desc/tmall_desc.js",
          later(Ok(ItemFixture(m, "tmallitemhost/desc_tmall.js"), "application/javascript")));
  for (const std::string& path : TaobaoDemoPicturePaths())
    m.Serve(H::TaobaoItemHost, path, later(Ok(DemoPictureBytes(path), "image/gif")));
  for (const std::string& path : TmallDemoPicturePaths())
    m.Serve(H::TmallItemHost, path, later(Ok(DemoPictureBytes(path), "image/gif")));

  // On top of what the module answered before (the seller of the bundle tool).
  m.Handle(H::ItemModuleHost, "/modulet/jsonp.do",
           [latencyMs, earlier = m.HandlerOf(H::ItemModuleHost, "/modulet/jsonp.do")](const RecordedRequest& r) {
    Response out = earlier ? earlier(r) : ItemModuleAnswer(r);
    out.body = ReplaceExact(out.body, "\"itemSalesProperties\":{", "\"itemSalesProperties\":{\"leafCategoryId\":50010850,");
    out.delayMs = latencyMs;
    return out;
  });
  m.Serve(H::CategoryInfoHost, "/catinfo", later(Ok(Fixture("categoryinfohost/catinfo.json"), "application/json")));
  const std::string pictures = "//img.taobaoitemhost.localhost:" + std::to_string(m.Port()) + "/demo/first.jpg?TB1";
  m.Handle(H::TaobaoSearchHost, "/search", [latencyMs, pictures](const RecordedRequest& r) {
    Response out = PcSearchAnswer(r);
    out.body = ReplaceExact(out.body, "//g-search1.alicdn.com/img/bao/uploaded/i4/TB1", pictures);
    out.delayMs = latencyMs;
    return out;
  });
}

// A Tmall item with `mainCount` main, `colourCount` colour and
// `descriptionCount` description pictures at TmallItemHost "/many/item.htm",
// every answer after `latencyMs` (the benchmarks' item).
inline constexpr const char* kManyPicturesPath = "/many/item.htm";
inline void ServeManyPicturesItem(FakeMarketplace& m, int latencyMs, int mainCount, int colourCount,
                                  int descriptionCount) {
  using H = HostRole;
  const std::string img = "//img.tmallitemhost.localhost:" + std::to_string(m.Port());
  // Serves picture `kind` + i and returns its address with `suffix`.
  const auto picture = [&](const std::string& kind, int i, const char* suffix) {
    const std::string path = "/many/" + kind + std::to_string(i) + ".jpg";
    Response r = Ok(DemoPictureBytes(path), "image/gif");
    r.delayMs = latencyMs;
    m.Serve(H::TmallItemHost, path, r);
    return img + path + suffix;
  };
  std::string page = "<html><body><ul id=\"J_UlThumb\" class=\"tb-thumb tm-clear\">";
  for (int i = 1; i <= mainCount; ++i)
    page += "<li><a href=\"#\"><img src=\"" + picture("main", i, "_60x60q90.jpg") + "\" /></a></li>";
  page += "</ul><dl><dt class=\"tb-metatit\">" + Utf8ToGbk("颜色分类") + "</dt><dd><ul>";
  for (int i = 1; i <= colourCount; ++i)
    page += "<li><a href=\"#\" style=\"background:url(" + picture("colour", i, "_40x40q90.jpg") +
            ") center no-repeat;\"></a></li>";
  page += "</ul></dd></dl><script>TShop.Setup({\"api\":{\"descUrl\":\"" + img + "/many/desc.js\"}});</script></body></html>";
  std::string description = "var desc='<p>";
  for (int i = 1; i <= descriptionCount; ++i) description += "<img src=\"" + picture("desc", i, "") + "\" />";
  description += "</p>';";
  Response answer = Ok(page);
  answer.delayMs = latencyMs;
  m.Serve(H::TmallItemHost, kManyPicturesPath, answer);
  answer.body = description;
  m.Serve(H::TmallItemHost, "/many/desc.js", answer);
}

}  // namespace quillark::testing
