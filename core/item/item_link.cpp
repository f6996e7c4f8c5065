#include "core/item/item_link.h"

#include "core/text/charset.h"
#include "core/text/text.h"

namespace quillark {

std::string ItemIdOfLink(std::string_view link) {
  std::string id = TextBetween(link, "id=", "&");
  if (id.empty()) id = TextAfterLastMarker(link, "id=");
  return id;
}

std::int64_t ItemIdNumber(std::string_view idText) { return LeadingInteger(idText); }

bool IsTaobaoLink(std::string_view link) { return link.find("taobao") != std::string_view::npos; }

namespace {

bool UnsafeByte(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string SafeNameComponent(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size());
  for (std::size_t i = 0; i < gbk.size(); ++i) {
    const auto c = static_cast<unsigned char>(gbk[i]);
    const auto next = i + 1 < gbk.size() ? static_cast<unsigned char>(gbk[i + 1]) : 0;
    if (c >= 0x81 && c <= 0xFE && next >= 0x40 && next <= 0xFE && next != 0x7F) {
      // A lead byte and its trail byte are one character, even when the
      // trail byte reads as "\" or "|" on its own.
      out.push_back(gbk[i]);
      out.push_back(gbk[++i]);
    } else if (c >= 0x80) {
      // A lead byte without a trail byte: its neighbour is read on its own.
      out.push_back(c == 0x80 ? gbk[i] : '_');
    } else {
      out.push_back(UnsafeByte(c) ? '_' : gbk[i]);
    }
  }
  if (!out.empty() && out.find_first_not_of('.') == std::string::npos) return "_";
  return out;
}

std::string PictureExtension(std::string_view address) {
  std::string_view path = address.substr(0, address.find_first_of("?#"));
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view after = path.substr(dot + 1);
  if (after.find_first_of("/\\") != std::string_view::npos) return {};
  if (after.size() > 16) return {};
  return SafeNameComponent(after);
}

std::string FileSystemName(std::string_view gbk) {
#ifdef _WIN32
  return std::string(gbk);  // the ANSI code page of a Chinese Windows is GBK
#else
  return GbkToUtf8(gbk);
#endif
}

}  // namespace quillark
