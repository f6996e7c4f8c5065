// Download to a file: the body goes to a temporary file beside the target,
// which replaces the target only once the whole answer is on disk. A failed,
// refused, cut-off or cancelled download leaves an existing file as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/web/http.h"

namespace quillark {

struct DownloadOptions {
  // https only (certificates checked), unless plain http is allowed too.
  bool allowPlainHttp = false;
  // Called on the downloading thread every few milliseconds while the
  // transfer runs, and once more when it completed: bytes received and the
  // announced size (0 while unknown). Returning false cancels the download.
  std::function<bool(std::int64_t received, std::int64_t total)> progress;
  // A longer answer fails the download.
  std::uint64_t maxBytes = 1024ull * 1024 * 1024;
};

// True when `path` now holds the whole answer. An error status (400 and up)
// is a failure. The process closing or the calling thread's run being
// cancelled also cancels (result->cancelled). The request is logged like
// every other.
bool DownloadToFile(const std::string& url, const std::string& path, const DownloadOptions& options = {},
                    RequestResult* result = nullptr);

}  // namespace quillark
