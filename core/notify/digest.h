// The digest: one message per channel and run that tells what the run's
// watches found, in the form each service takes (markdown for DingTalk and
// WeCom, plain text for Feishu and mail, HTML for mail), held to the
// service's size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/history/history_store.h"
#include "core/watch/watch.h"

namespace quillark {

// One line of a digest: an alert of a watch, or the word that a watch that
// failed runs normally again.
struct DigestItem {
  std::int64_t watchId = 0;
  CollectionKind watchKind = CollectionKind::Search;
  bool recovered = false;  // 恢复正常 (then `alert` is unused but for its time)
  Alert alert;             // GBK texts; alert.query is the watch's query
};

// Items packed into one value (the outbox keeps them so a digest reads the
// same whenever it is sent) and back. Packed lists joined end to end are the
// packed list of all their items.
std::string PackDigestItems(const std::vector<DigestItem>& items);
std::vector<DigestItem> UnpackDigestItems(const std::string& packed);

enum class DigestFormat { Markdown, Text, Html };

struct DigestLimits {
  int maxLines = 50;           // every line: the title, headings, items, the note of what was left out
  std::size_t maxBytes = 9000; // of the whole text
  int maxItems = 0;            // alert lines at most (0: only the limits above)
};

struct DigestText {
  std::string title;  // "Quillark 监控提醒：N条" (UTF-8), the mail's subject
  std::string body;   // UTF-8
  int items = 0;      // alerts and recoveries it tells of
  int leftOut = 0;    // of them, cut for the limits
};

// "Quillark 监控提醒：N条"
std::string DigestTitle(int items);

// The digest of `items`: a heading per watch (its kind and query, and the
// count of each alert kind) in the order the watches first appear, then its
// alerts oldest first, one a line (kind, item id, title cut to 30
// characters, old → new, change). When the whole would pass the limits it
// is cut at a whole line and ends with "…另有N条，请在 Quillark 中查看".
// Texts from the marketplace are data: line breaks become spaces, and the
// characters that would make markdown or HTML of them are replaced.
DigestText RenderDigest(const std::vector<DigestItem>& items, DigestFormat format, const DigestLimits& limits);

}  // namespace quillark
