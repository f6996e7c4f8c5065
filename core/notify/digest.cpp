/*
 * Turns an outbox's digest items into one channel's message text, and keeps those items in a
 * packed form between runs. PackDigestItems and UnpackDigestItems write and read each item's
 * eleven fields as nested cells. RenderDigest sorts the items by time and groups them per watch in
 * first-appearance order. It then builds heading and item lines, shapes them for Markdown, plain
 * text or HTML, and keeps whole lines while the line, byte and item limits allow, ending with a
 * note of what was cut. Marketplace text goes through Plain on its way into a line.
 */
#include "core/notify/digest.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "core/text/charset.h"

namespace quillark {

namespace {

// Replacements for the ASCII characters a robot's markdown or text (or an
// HTML part) would read as markup: full-width twins read the same to people.
const char* FullWidth(char c) {
  // Only single ASCII bytes match, so UTF-8 lead and continuation bytes (all 0x80 and above) fall
  // to the default and pass unchanged.
  switch (c) {
    case '*': return "＊";
    case '_': return "＿";
    case '`': return "｀";
    case '[': return "［";
    case ']': return "］";
    case '<': return "＜";
    case '>': return "＞";
    case '#': return "＃";
    case '|': return "｜";
    case '~': return "～";
    case '\\': return "＼";
    case '&': return "＆";
    default: return nullptr;
  }
}

// A value from the marketplace (GBK) as one line of a digest (UTF-8): no
// control characters, no markup, at most `maxChars` characters.
std::string Plain(const std::string& gbk, std::size_t maxChars = 0) {
  const std::string utf8 = GbkToUtf8(gbk);
  std::string out;
  std::size_t chars = 0;
  // A character is counted at each byte that is not a continuation byte (10xxxxxx), so the cut
  // falls between whole characters: with maxChars 2, "abc" becomes "ab…"; maxChars 0 means no cut.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const bool starts = (c & 0xC0) != 0x80;
    if (starts && maxChars != 0 && chars == maxChars) {
      out += "…";
      break;
    }
    if (starts) ++chars;
    if (c < 0x20 || c == 0x7f) {
      out.push_back(' ');
    } else if (const char* twin = FullWidth(static_cast<char>(c))) {
      out += twin;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

const char* KindCaption(CollectionKind kind) {
  switch (kind) {
    case CollectionKind::Shop: return "店铺";
    case CollectionKind::Rank: return "排名";
    case CollectionKind::Search: break;
  }
  return "搜索";
}

// Headings carry the count of their watch's recoveries, since a recovery gets no line of its own;
// item lines carry 1 and the title 0. The cutting loop adds these up to know how many items the
// digest still tells of.
struct Line {
  std::string text;
  bool heading = false;
  int items = 0;  // how many of the digest's items this line tells of
};

std::string ItemText(const Alert& a) {
  std::string s = GbkToUtf8(AlertKindName(a.kind));
  for (const std::string* v : {&a.itemId})
    if (!v->empty()) s += " " + Plain(*v, 30);
  if (!a.title.empty()) s += " " + Plain(a.title, 30);
  if (!a.oldValue.empty() || !a.newValue.empty()) s += " " + Plain(a.oldValue, 30) + " → " + Plain(a.newValue, 30);
  if (!a.change.empty()) s += " " + Plain(a.change, 60);
  return s;
}

std::string Shaped(const Line& line, DigestFormat format, bool first) {
  switch (format) {
    case DigestFormat::Markdown:
      if (first) return "### " + line.text;
      // Headings after the first begin with a line break, which puts a blank line before each
      // watch in Markdown and text; that byte is part of the shaped string, so the limits count
      // it.
      return line.heading ? "\n#### " + line.text : "- " + line.text;
    case DigestFormat::Text:
      if (first) return line.text;
      return line.heading ? "\n" + line.text : "- " + line.text;
    case DigestFormat::Html:
      if (first) return "<h3>" + line.text + "</h3>";
      return line.heading ? "<h4>" + line.text + "</h4>" : "<div>" + line.text + "</div>";
  }
  return line.text;
}

std::string LeftOutNote(int n) { return "…另有" + std::to_string(n) + "条，请在 Quillark 中查看"; }

}  // namespace

std::string DigestTitle(int items) { return "Quillark 监控提醒：" + std::to_string(items) + "条"; }

std::string PackDigestItems(const std::vector<DigestItem>& items) {
  std::string out;
  for (const DigestItem& i : items) {
    const Alert& a = i.alert;
    // Each item's eleven fields become one row, and that row becomes one outer cell, so
    // UnpackCells on the result gives one entry per item. A recovery stores "recovered" where the
    // alert kind key goes.
    out += PackCells({PackCells({std::to_string(i.watchId), KindName(i.watchKind),
                                 i.recovered ? "recovered" : AlertKindKey(a.kind), std::to_string(a.id),
                                 std::to_string(a.at), a.query, a.itemId, a.change, a.oldValue, a.newValue, a.title})});
  }
  return out;
}

std::vector<DigestItem> UnpackDigestItems(const std::string& packed) {
  std::vector<DigestItem> out;
  for (const std::string& one : UnpackCells(packed)) {
    const TextTable::Row c = UnpackCells(one);
    if (c.size() < 11) continue;  // a damaged entry is left out, not guessed
    DigestItem i;
    // atoll gives 0 for text it cannot read, an unknown watch kind falls back to Search and an
    // unknown alert key to Failed; the alert's watch id is not packed and is copied from the
    // item's.
    i.watchId = std::atoll(c[0].c_str());
    i.watchKind = KindNamed(c[1]).value_or(CollectionKind::Search);
    i.recovered = c[2] == "recovered";
    i.alert.kind = AlertKindOfKey(c[2]).value_or(AlertKind::Failed);
    i.alert.id = std::atoll(c[3].c_str());
    i.alert.at = std::atoll(c[4].c_str());
    i.alert.watchId = i.watchId;
    i.alert.query = c[5];
    i.alert.itemId = c[6];
    i.alert.change = c[7];
    i.alert.oldValue = c[8];
    i.alert.newValue = c[9];
    i.alert.title = c[10];
    out.push_back(std::move(i));
  }
  return out;
}

DigestText RenderDigest(const std::vector<DigestItem>& given, DigestFormat format, const DigestLimits& limits) {
  std::vector<DigestItem> items = given;
  std::stable_sort(items.begin(), items.end(), [](const DigestItem& a, const DigestItem& b) {
    return a.alert.at != b.alert.at ? a.alert.at < b.alert.at : a.alert.id < b.alert.id;
  });
  // Watches in the order they first appear, each with its items.
  std::vector<std::int64_t> order;
  std::map<std::int64_t, std::vector<const DigestItem*>> byWatch;
  for (const DigestItem& i : items) {
    if (byWatch.find(i.watchId) == byWatch.end()) order.push_back(i.watchId);
    byWatch[i.watchId].push_back(&i);
  }

  DigestText out;
  out.items = static_cast<int>(items.size());
  out.title = DigestTitle(out.items);
  std::vector<Line> lines;
  for (std::int64_t id : order) {
    const std::vector<const DigestItem*>& mine = byWatch[id];
    std::map<AlertKind, int> counts;
    int recovered = 0;
    for (const DigestItem* i : mine) i->recovered ? ++recovered : ++counts[i->alert.kind];
    std::string parts;
    // Kinds appear in AlertKind order because the map is ordered; recoveries add "恢复正常" once per
    // watch, whatever their number.
    for (const auto& [kind, n] : counts) parts += (parts.empty() ? "" : "，") + GbkToUtf8(AlertKindName(kind)) + std::to_string(n) + "条";
    if (recovered > 0) parts += std::string(parts.empty() ? "" : "，") + "恢复正常";
    const DigestItem& first = *mine.front();
    lines.push_back({std::string(KindCaption(first.watchKind)) + " " + Plain(first.alert.query, 30) + "：" + parts, true,
                     recovered});
    for (const DigestItem* i : mine)
      if (!i->recovered) lines.push_back({ItemText(i->alert), false, 1});
  }

  const Line titleLine{out.title, true, 0};
  std::vector<std::string> shaped{Shaped(titleLine, format, true)};
  std::size_t bytes = shaped.front().size();
  std::size_t total = bytes;
  for (const Line& l : lines) total += 1 + Shaped(l, format, false).size();
  // Everything fits when the title plus all lines stay within maxLines, the shaped bytes (one
  // newline between lines) within maxBytes, and the item count within maxItems when that is set.
  const bool fits = static_cast<int>(lines.size()) + 1 <= limits.maxLines && total <= limits.maxBytes &&
                    (limits.maxItems == 0 || out.items <= limits.maxItems);
  // Room kept for the note: its longest form.
  const std::size_t noteRoom = fits ? 0 : 1 + Shaped({LeftOutNote(9999999), false, 0}, format, false).size();
  // When cutting, one line and the bytes of a note with a seven-digit count are held back so the
  // note has room. With maxLines 50 the loop stops after 48 lines, and title, 48 lines and note
  // make 50.
  const int lineRoom = fits ? limits.maxLines : limits.maxLines - 1;
  int told = 0;
  std::size_t kept = 0;
  for (; kept < lines.size(); ++kept) {
    std::string s = Shaped(lines[kept], format, false);
    // Lines are kept in order up to the first one that breaks a limit; nothing after it is tried,
    // so a shorter later line never jumps the cut.
    if (static_cast<int>(shaped.size()) + 1 > lineRoom || bytes + 1 + s.size() + noteRoom > limits.maxBytes ||
        (limits.maxItems != 0 && told + lines[kept].items > limits.maxItems))
      break;
    bytes += 1 + s.size();
    shaped.push_back(std::move(s));
    told += lines[kept].items;
  }
  // A heading whose lines were all cut goes too (unless it is itself news).
  while (kept > 0 && kept < lines.size() && lines[kept - 1].heading && lines[kept - 1].items == 0) {
    --kept;
    shaped.pop_back();
  }
  // A recovery is counted as told with its heading; the note is added only when some line was cut.
  out.leftOut = out.items - told;
  if (kept < lines.size()) shaped.push_back(Shaped({LeftOutNote(out.leftOut), false, 0}, format, false));
  for (std::size_t i = 0; i < shaped.size(); ++i) out.body += (i == 0 ? "" : "\n") + shaped[i];
  if (format == DigestFormat::Html)
    out.body = "<html><head><meta charset=\"utf-8\"></head><body>\n" + out.body + "\n</body></html>";
  return out;
}

}  // namespace quillark
