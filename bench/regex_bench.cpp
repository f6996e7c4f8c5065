// Parse throughput of the scrapers' patterns over synthetic search pages.
//
// The pages are generated here (fixed seed) and written to the directory
// named by QUILLARK_BENCH_INPUTS (default "bench-inputs" in the working
// directory) so that bench/python_re.py can run Python's re on the very same
// bytes. See bench/README.md.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/text/charset.h"
#include "core/text/regex_object.h"
#include "core/text/text.h"

namespace quillark {
namespace {

// The PC search block pattern with its escaped quotes, as it is stored (ECMAScript
// reads \" as a quote), and the Taobao app search pattern.
const char* const kBlockPattern = R"re(\"nid\":\"\d*\"[\S\s]*?}})re";
// Nine lazy groups in field order: sold, userType, item_id, nick, price, isP4p, the picture path
// before "_60x60.jpg", name and originalPrice. AppPage writes the fields in this order, and the
// "[\s\S]*?" gaps step over the fields in between.
const char* const kAppPattern =
    R"re(\"sold\":\"([\s\S]*?)\",\"userType\":\"([\s\S]*?)\",\"item_id\":\"([\s\S]*?)\",\"nick\":\"([\s\S]*?)\"[\s\S]*?\"price\":\"([\s\S]*?)\"[\s\S]*?\"isP4p\":\"([\s\S]*?)\"[\s\S]*?\"pic_path\":\"([\s\S]*?)_60x60.jpg\"[\s\S]*?\"name\":\"([\s\S]*?)\"[\s\S]*?\"originalPrice\":\"([\s\S]*?)\")re";

// Multi-byte words give Utf8ToGbk real text to convert. Title and Filler both draw from them.
const char* const kWords[] = {"连衣裙", "女",   "夏季", "新款",   "韩版", "修身", "显瘦",
                              "雪纺",   "碎花", "中长款", "气质", "包邮", "2026", "法式",
                              "复古",   "小个子", "高腰", "收腰", "A字", "短袖", "冰丝",
                              "纯棉",   "宽松", "大码", "旗舰店", "正品", "清仓", "特价"};
const char* const kCities[] = {"浙江 杭州", "广东 广州", "江苏 苏州", "上海", "福建 泉州"};

// Every page comes from a std::mt19937 seeded by the caller, so a given seed yields the same bytes
// on every run. The files written for the Python side depend on this.
class Gen {
 public:
  explicit Gen(unsigned seed) : rng_(seed) {}
  // Returns a value in [0, n), so n must not be zero.
  unsigned Num(unsigned n) { return rng_() % n; }
  // The first digit is 1 to 9, so the result has exactly n digits and no leading zero; Digits(12)
  // gives a twelve-digit id. An n of 0 still gives one digit.
  std::string Digits(int n) {
    std::string s(1, static_cast<char>('1' + Num(9)));
    for (int i = 1; i < n; ++i) s += static_cast<char>('0' + Num(10));
    return s;
  }
  std::string Title() {
    // About one title in three gets the prefix, and 8 to 15 words follow.
    std::string t = Num(3) == 0 ? "【包邮】" : "";
    int n = 8 + static_cast<int>(Num(8));
    for (int i = 0; i < n; ++i) t += kWords[Num(std::size(kWords))];
    return t;
  }
  // Gives 9 to 508, one random tenth and a trailing zero, for example "42.70".
  std::string Price() { return std::to_string(9 + Num(500)) + "." + std::to_string(Num(10)) + "0"; }
  std::string Hex(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "0123456789abcdef"[Num(16)];
    return s;
  }
  // HTML and script of the kind that surrounds the data on a search page.
  void Filler(std::string& out, std::size_t bytes, bool json) {
    std::size_t end = out.size() + bytes;
    while (out.size() < end) {
      switch (Num(json ? 2 : 5)) {
        case 0:
          out += R"({"catid":")" + Digits(8) + R"(","name":")" + Title() +
                 R"(","url":"//s.taobao.com/list?cat=)" + Digits(8) + R"(","sub":[{"id":)" +
                 Digits(5) + R"(,"text":")" + kWords[Num(std::size(kWords))] + R"("}],"trace":")" +
                 Hex(16) + "\"},";
          break;
        case 1:
          out += R"({"key":"ppath","value":")" + Digits(5) + ":" + Digits(7) + R"(","title":")" +
                 kWords[Num(std::size(kWords))] + R"(","isMulti":true,"pic":"//img.alicdn.com/tps/)" +
                 Hex(24) + ".png\"},";
          break;
        case 2:
          out += "<li class=\"nav-item\"><a href=\"//www.taobao.com/markets/" + Hex(8) +
                 "\" data-spm=\"d" + Digits(4) + "\">" + Title() + "</a></li>\n";
          break;
        case 3:
          out += "function f" + Hex(6) + "(e){var t=e||{};if(t.a){return {v:t.a,w:\"" + Hex(10) +
                 "\"};}return null;}\n";
          break;
        default:
          out += ".m-" + Hex(6) + " .item{margin:0 " + Digits(1) + "px;color:#" + Hex(6) +
                 ";background:url(//img.alicdn.com/tfs/" + Hex(20) + ".png)}\n";
      }
    }
  }

 private:
  std::mt19937 rng_;
};

// One PC search page (UTF-8, as fetched): HTML, then the page's JSON config
// with `items` item objects on one long line, then more HTML.
std::string PcPage(std::size_t size, int items, unsigned seed) {
  Gen g(seed);
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>连衣裙_淘宝搜索</title>\n<style>\n";
  g.Filler(page, size * 3 / 10, false);
  page += "</style></head><body>\n<script>\ng_page_config = {\"pageName\":\"mainsrp\",\"mods\":{"
          "\"header\":{\"status\":\"show\",\"data\":{\"q\":\"连衣裙\",\"tabs\":[";
  g.Filler(page, size / 10, true);
  page += "{}]}},\"itemlist\":{\"status\":\"show\",\"data\":{\"postFeeText\":\"运费\",\"auctions\":[";
  for (int i = 0; i < items; ++i) {
    std::string nid = g.Digits(12);
    std::string title = g.Title();
    bool tmall = g.Num(2) == 0;
    // Each item object closes with the shopcard's "}}", the first "}}" after its "nid" field, so
    // one block match spans one item. The "nid=" inside the similar link has no quotes and starts
    // no match.
    page += R"({"i2iTags":{"samestyle":{"url":""},"similar":{"url":"/search?type=similar&app=i2i&rec_type=1&uniqpid=&nid=)" +
            nid + R"("}},"p4pTags":[],"nid":")" + nid + R"(","category":"50010850","pid":"","title":"<span class=H>连衣裙</span>)" +
            title + R"(","raw_title":")" + title + R"(","pic_url":"//g-search1.alicdn.com/img/bao/uploaded/i4/i)" +
            g.Digits(10) + "/O1CN01" + g.Hex(20) + R"(.jpg","detail_url":"//detail.tmall.com/item.htm?id=)" +
            nid + "&ns=1&abbucket=" + g.Digits(2) + R"(","view_price":")" + g.Price() +
            R"(","view_fee":"0.00","item_loc":")" + kCities[g.Num(std::size(kCities))] +
            R"(","view_sales":")" + g.Digits(1 + static_cast<int>(g.Num(4))) +
            R"(人付款","comment_count":")" + g.Digits(3) + R"(","user_id":")" + g.Digits(10) +
            R"(","nick":")" + g.Title().substr(0, 12) + R"(旗舰店","reserve_price":")" + g.Price() +
            R"(","icon":[{"title":"尚天猫，就购了","dom_class":"icon-service-tianmao","position":"1","show_type":"0","icon_category":"baobei","outer_text":"0","html":"","icon_key":"icon-service-tianmao","trace":"srpservice","traceIdx":0,"innerText":"天猫宝贝","url":"//www.tmall.com/"}],"comment_url":"//detail.tmall.com/item.htm?id=)" +
            nid + R"(&on_comment=1","shopLink":"//store.taobao.com/shop/view_shop.htm?user_number_id=)" +
            g.Digits(10) + R"(","risk":"","shopcard":{"levelClasses":[],"isTmall":)" +
            (tmall ? "true" : "false") + R"(,"delivery":[480,1,2094],"description":[483,1,2191],"service":[481,1,1882],"encryptedUserId":")" +
            g.Hex(22) + "\"}}";
    // Commas go only between items.
    page += i + 1 < items ? "," : "";
  }
  page += "]}},\"pager\":{\"status\":\"show\",\"data\":{\"pageSize\":44,\"totalPage\":100,"
          "\"currentPage\":1,\"totalCount\":4400}}},\"mainInfo\":{\"traceInfo\":{\"traceData\":{"
          "\"baobeiTotalHit\":\"123456\"}}}};\n</script>\n";
  if (page.size() < size) g.Filler(page, size - page.size(), false);
  page += "</body></html>\n";
  return page;
}

// One app search answer (UTF-8 JSON) whose items the app pattern cuts.
std::string AppPage(std::size_t size, int items, unsigned seed) {
  Gen g(seed);
  std::string page = R"({"status":"success","totalResults":"123456","nav":[)";
  g.Filler(page, size * 2 / 5, true);
  page += R"({}],"listItem":[)";
  for (int i = 0; i < items; ++i) {
    // The picture path ends in ".jpg_60x60.jpg", so the seventh group captures it without that
    // suffix. The item's "name" comes before the icon's own "name", so the lazy gap stops at the
    // title.
    page += R"({"sold":")" + g.Digits(1 + static_cast<int>(g.Num(4))) + R"(","userType":")" +
            std::to_string(g.Num(2)) + R"(","item_id":")" + g.Digits(12) + R"(","nick":")" +
            g.Title().substr(0, 12) + R"(","location":")" + kCities[g.Num(std::size(kCities))] +
            R"(","price":")" + g.Price() + R"(","priceWap":")" + g.Price() +
            R"(","freight":"0.00","isP4p":")" + (g.Num(5) == 0 ? "true" : "false") +
            R"(","pic_path":"//g-search2.alicdn.com/img/bao/uploaded/i4/i)" + g.Digits(10) +
            "/O1CN01" + g.Hex(20) + R"(.jpg_60x60.jpg","commentCount":")" + g.Digits(3) +
            R"(","name":")" + g.Title() + R"(","originalPrice":")" + g.Price() +
            R"(","url":"//h5.m.taobao.com/awp/core/detail.htm?id=)" + g.Digits(12) +
            R"(","icons":[{"name":"tmall","url":"//gw.alicdn.com/tfs/)" + g.Hex(24) + R"(.png"}],"tags":[)";
    g.Filler(page, 600, true);
    page += "{}]}";
    page += i + 1 < items ? "," : "";
  }
  page += "],\"tail\":[";
  if (page.size() < size) g.Filler(page, size - page.size(), true);
  page += "{}]}";
  return page;
}

// Replaces until none is left ("}}}" needs two rounds for "}}").
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  // The next search starts one byte before the replaced spot. Tracing "}}}": the match at 0 gives
  // "} }}", the next search finds "}}" at 2 and gives "} } }", and then none is left.
  for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p > 0 ? p - 1 : 0))
    s.replace(p, from.size(), to);
  return s;
}

struct Inputs {
  // Both maps hold the same keys. The regex benchmarks read gbk, while WholePcPath reads utf8 and
  // converts it inside its timing.
  std::map<std::string, std::string> utf8;  // pages as fetched
  std::map<std::string, std::string> gbk;   // after Utf8ToGbk, the regex subjects
};

const Inputs& TheInputs() {
  // A function-local static is built once, on first use. main calls it first, so generating,
  // converting and writing the eight pages is never timed.
  static const Inputs inputs = [] {
    Inputs in;
    const std::size_t mb = 1 << 20;
    // Each size holds 44 items per megabyte, and every page has its own seed.
    in.utf8["pc_1mb"] = PcPage(mb, 44, 1);
    in.utf8["pc_4mb"] = PcPage(4 * mb, 440, 2);
    in.utf8["app_1mb"] = AppPage(mb, 44, 3);
    in.utf8["app_4mb"] = AppPage(4 * mb, 440, 4);
    // Pages the pattern cannot match: its final literal is gone.
    in.utf8["pc_1mb_nomatch"] = ReplaceAll(in.utf8["pc_1mb"], "}}", "} }");
    // Splitting every "}}" leaves none anywhere in these pages. No block attempt that starts at a
    // "nid" field can then end.
    in.utf8["pc_4mb_nomatch"] = ReplaceAll(in.utf8["pc_4mb"], "}}", "} }");
    // Renaming the last field the app pattern needs removes its final literal, while the other
    // eight fields stay.
    in.utf8["app_1mb_nomatch"] = ReplaceAll(in.utf8["app_1mb"], "\"originalPrice\"", "\"listPrice\"");
    in.utf8["app_4mb_nomatch"] = ReplaceAll(in.utf8["app_4mb"], "\"originalPrice\"", "\"listPrice\"");
    for (const auto& [name, page] : in.utf8) in.gbk[name] = Utf8ToGbk(page);

    // An unset or empty variable falls back to the default directory.
    const char* env = std::getenv("QUILLARK_BENCH_INPUTS");
    std::filesystem::path dir = env && *env ? env : "bench-inputs";
    std::error_code ec;
    // With the error_code overload, a directory that cannot be made does not throw here.
    std::filesystem::create_directories(dir, ec);
    auto write = [&](const std::string& file, const std::string& bytes) {
      // Binary mode writes the bytes without newline translation, so the Python side reads exactly
      // the subjects used here.
      std::ofstream(dir / file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    for (const auto& [name, page] : in.utf8) write(name + ".utf8", page);
    for (const auto& [name, page] : in.gbk) write(name + ".gbk", page);
    // The patterns are written too, so both sides run the same pattern text.
    write("block_pattern.txt", kBlockPattern);
    write("app_pattern.txt", kAppPattern);
    return in;
  }();
  return inputs;
}

void ReportBytes(benchmark::State& state, const std::string& subject) {
  // Gives bytes per second over the subject's size. For WholePcPath that is the UTF-8 size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(subject.size()));
}

// Search plus reading every block, as the PC scraper does.
void BlockPattern(benchmark::State& state, const char* page) {
  const std::string& subject = TheInputs().gbk.at(page);
  int count = 0;
  for (auto _ : state) {
    // A fresh RegexObject each iteration means nothing from an earlier search carries over.
    // Matches are numbered from 1.
    RegexObject re;
    re.Search(kBlockPattern, subject);
    count = re.MatchCount();
    for (int n = 1; n <= count; ++n) benchmark::DoNotOptimize(re.MatchText(n));
  }
  // Reports the count from the last iteration.
  state.counters["matches"] = count;
  ReportBytes(state, subject);
}

// Search plus reading all nine groups of every match, as the app scraper does.
void AppPattern(benchmark::State& state, const char* page) {
  const std::string& subject = TheInputs().gbk.at(page);
  int count = 0;
  for (auto _ : state) {
    RegexObject re;
    re.Search(kAppPattern, subject);
    count = re.MatchCount();
    // Groups are numbered 1 to 9 within each match.
    for (int n = 1; n <= count; ++n)
      for (int k = 1; k <= 9; ++k) benchmark::DoNotOptimize(re.SubMatchText(n, k));
  }
  state.counters["matches"] = count;
  ReportBytes(state, subject);
}

// Fetched bytes to the fields of every item: Utf8ToGbk, the block pattern,
// then TextBetween for each field of the result row.
void WholePcPath(benchmark::State& state, const char* page) {
  const std::string& bytes = TheInputs().utf8.at(page);
  // Each pair is a start and an end marker for TextBetween. view_sales ends at its unit rather
  // than a quote, and isTmall, an unquoted boolean, ends at the next comma.
  const std::string q = G("#引号");
  const std::string markers[][2] = {
      {q + "nid" + q + ":" + q, "\""},        {q + "reserve_price" + q + ":" + q, "\""},
      {q + "pic_url" + q + ":" + q, "\""},    {q + "view_sales" + q + ":" + q, G("人")},
      {q + "view_price" + q + ":" + q, "\""}, {q + "raw_title" + q + ":" + q, "\""},
      {q + "nick" + q + ":" + q, "\""},       {q + "isTmall" + q + ":", ","},
  };
  std::size_t fields = 0;
  for (auto _ : state) {
    std::string text = Utf8ToGbk(bytes);
    RegexObject re;
    re.Search(kBlockPattern, text);
    // Reset on every iteration, so the counter holds one pass: at most eight fields per block.
    fields = 0;
    for (int n = 1; n <= re.MatchCount(); ++n) {
      std::string block = re.MatchText(n);
      for (const auto& m : markers) {
        std::string f = TextBetween(block, m[0], m[1]);
        fields += !f.empty();
        benchmark::DoNotOptimize(f);
      }
    }
  }
  state.counters["fields"] = static_cast<double>(fields);
  ReportBytes(state, bytes);
}

// Each capture passes the key of its page in TheInputs, and at() throws on a key that is missing.
BENCHMARK_CAPTURE(BlockPattern, pc_1mb, "pc_1mb")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BlockPattern, pc_4mb, "pc_4mb")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BlockPattern, pc_1mb_nomatch, "pc_1mb_nomatch")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BlockPattern, pc_4mb_nomatch, "pc_4mb_nomatch")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AppPattern, app_1mb, "app_1mb")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AppPattern, app_4mb, "app_4mb")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AppPattern, app_1mb_nomatch, "app_1mb_nomatch")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AppPattern, app_4mb_nomatch, "app_4mb_nomatch")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WholePcPath, pc_1mb, "pc_1mb")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WholePcPath, pc_4mb, "pc_4mb")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillark

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Unknown flags end the program with status 1 before any input is generated.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  quillark::TheInputs();  // generate and write the inputs before any timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
