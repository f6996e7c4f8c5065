// Answers of the price-history service, its pictures and the seller id the
// bundle tool reads, for the tests of tabs 8 and 9 and the demo server.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"

namespace quillark::testing {

struct PriceReplyPoint {
  long long seconds;  // epoch seconds, as the service writes them
  std::string price;
};

// "\uXXXX" escapes of a UTF-8 text's characters (ASCII kept), as the service
// writes its texts.
inline std::string EscapeForScript(std::string_view utf8) {
  const std::u32string chars = GbkToUtf32(Utf8ToGbk(utf8));
  std::string out;
  char buffer[16];
  for (char32_t c : chars) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out;
}

// A reply of the price-history service. `picture` is the picture's address
// without its "_310x310.jpg" ending; its slashes are escaped as the service
// escapes them. Texts are UTF-8 and go out as \u escapes.
inline std::string PriceHistoryReply(std::string_view title, std::string_view shop, std::string_view stars,
                                     std::string_view picture, const std::vector<PriceReplyPoint>& points,
                                     std::string_view usedPrice = "299.00", std::string_view price = "199.00") {
  std::string escapedPicture;
  for (char c : picture) {
    if (c == '/') escapedPicture += '\\';
    escapedPicture += c;
  }
  std::string body = "({\"Item\":{\"Title\":\"" + EscapeForScript(title) + "\",\"UsedPrice\":" +
                     std::string(usedPrice) + ",\"Price\":\"" + std::string(price) + "\",\"LargeImageUrl\":\"" +
                     escapedPicture + "_310x310.jpg\",\"FastTrack\":\"" + EscapeForScript(shop) +
                     "\",\"Stars\":\"" + EscapeForScript(stars) + "\"},\"PriceHistory\":[";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) body += ",";
    body += "[" + std::to_string(points[i].seconds) + "," + points[i].price + "]";
  }
  body += "]})";
  return body;
}

// A picture of width x height: an uncompressed 24-bit BMP with a gradient.
inline std::string GradientBitmap(int width, int height) {
  const int rowBytes = (width * 3 + 3) / 4 * 4;
  const std::uint32_t pixels = static_cast<std::uint32_t>(rowBytes * height);
  std::string out;
  auto put = [&out](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  out += "BM";
  put(54 + pixels, 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(static_cast<std::uint32_t>(width), 4);
  put(static_cast<std::uint32_t>(height), 4);
  put(1, 2);
  put(24, 2);
  put(0, 4);
  put(pixels, 4);
  put(2835, 4);
  put(2835, 4);
  put(0, 4);
  put(0, 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      out.push_back(static_cast<char>(200));                // blue
      out.push_back(static_cast<char>(255 * y / height));   // green
      out.push_back(static_cast<char>(255 * x / width));    // red
    }
    out.append(static_cast<std::size_t>(rowBytes - width * 3), '\0');
  }
  return out;
}

// The item-module answer of the busy marketplace with the seller id as a
// number, as the bundle tool reads it.
inline Response ItemModuleAnswerWithSeller(const RecordedRequest& r) {
  Response out = ItemModuleAnswer(r);
  const std::string key = "{\"itemSalesProperties\":{";
  const std::size_t at = out.body.find(key);
  if (at != std::string::npos) out.body.insert(at + key.size(), "\"sellerId\":725677994,");
  return out;
}

// The price history of a summer dress over the past months, its picture,
// and seller ids for the bundle tool.
inline void ServePricesDemo(FakeMarketplace& market, int latencyMs) {
  const std::string picture = market.Url(HostRole::PriceHistoryHost, "/pic/dress");
  market.Handle(HostRole::PriceHistoryHost, "/ext/productLinkSearch", [picture, latencyMs](const RecordedRequest&) {
    const long long day = 24 * 3600;
    const long long now = static_cast<long long>(std::time(nullptr)) / day * day - 8 * 3600;
    std::vector<PriceReplyPoint> points;
    const char* prices[] = {"299.00", "259.00", "279.00", "199.00", "239.00", "229.00", "189.00", "259.00"};
    for (int i = 0; i < 8; ++i) points.push_back({now - (8 - i) * 12 * day, prices[i]});
    Response out = Ok(PriceHistoryReply("夏季新款 雪纺连衣裙 包邮", "连衣裙旗舰店", "★★★★☆ 4.8分", picture, points),
                      "application/javascript");
    out.delayMs = latencyMs;
    return out;
  });
  market.Serve(HostRole::PriceHistoryHost, "/pic/dress_240x240.jpg", Ok(GradientBitmap(240, 240), "image/jpeg"));
  // 查看图例 on tab 9 opens the maker's page on what the three links do.
  market.Serve(HostRole::MakerSiteHost, "/419.html",
               Ok("<html><head><meta charset=\"utf-8\"><title>搭配链接图例</title></head><body>"
                  "<h1>搭配链接图例（演示）</h1>"
                  "<p>填入几个商品链接，点击生成，得到三条链接：</p><ol>"
                  "<li>电脑端链接</li><li>手机端链接</li><li>单品集合页</li></ol></body></html>"));
  market.Handle(HostRole::ItemModuleHost, "/modulet/jsonp.do", [latencyMs](const RecordedRequest& r) {
    Response out = ItemModuleAnswerWithSeller(r);
    out.delayMs = latencyMs;
    return out;
  });
}

}  // namespace quillark::testing
