// Pasted-page samples for tab 4 in the demo: one sample page of each kind
// under http://MakerSiteHost/page-source/ with an index linking them, so a
// user can open one, copy its source and paste it; and the promotion
// declaration page at the campaign address, which 大促申报页专用 opens.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/fake_marketplace.h"

namespace quillark::testing {

inline void ServePageSourceDemo(FakeMarketplace& m, int latencyMs) {
  const std::vector<std::pair<const char*, const char*>> samples = {
      {"tmall-shop.html", "天猫店铺采集 / 淘宝店铺采集"},  {"customer-loss.html", "魔方流失顾客分析"},
      {"taobao-category.html", "淘宝类目采集"},           {"taobao-search.html", "淘宝搜索采集"},
      {"tmall-category.html", "天猫类目采集"},            {"tmall-search.html", "天猫搜索采集"},
      {"tmall-shop-name.html", "天猫搜索店铺名"},         {"promotion.html", "大促申报页专用"},
  };
  std::string index =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>手动采集示例页</title></head><body>"
      "<h1>手动采集示例页</h1><p>打开一页，查看源码（Ctrl+U），全选复制，粘贴到【4】手动采集，选择对应的功能后点采集。</p><ul>";
  for (const auto& [file, kind] : samples) {
    Response page = Ok(Fixture(std::string("page_source/") + file), "text/html; charset=utf-8");
    page.delayMs = latencyMs;
    m.Serve(HostRole::MakerSiteHost, std::string("/page-source/") + file, page);
    index += std::string("<li><a href=\"") + file + "\">" + file + "</a>：" + kind + "</li>";
  }
  Response list = Ok(index + "</ul></body></html>", "text/html; charset=utf-8");
  list.delayMs = latencyMs;
  m.Serve(HostRole::MakerSiteHost, "/page-source/", list);
  Response campaign = Ok(Fixture("page_source/promotion.html"), "text/html; charset=utf-8");
  campaign.delayMs = latencyMs;
  m.Serve(HostRole::TmallCampaignHost, "/campaign/specialItemApplyList.htm", campaign);
}

}  // namespace quillark::testing
