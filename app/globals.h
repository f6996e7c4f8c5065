// Program-wide state that lives from start-up to the end of the process.
// Texts are GBK. Everything here is created by CreateGlobals and released
// once by ReleaseGlobals.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/threads/threads.h"

namespace quillark {

inline constexpr std::string_view ProgramVersion = "3.95";

class UpdateDownload;

struct Globals {
  std::string LatestVersion;
  std::string LatestMd5;
  std::string DownloadLink;
  std::unique_ptr<UpdateDownload> UpdateDownloadTask;  // created by the update window
  std::atomic<double> UpdateTotalSize{0};
  ThreadPool SearchPool;
  ThreadPool ShopPool;
  // Header-click counters of the search, shop and manual lists (window thread only).
  int SearchListClicks = 0;
  int ShopListClicks = 0;
  int ManualListClicks = 0;
  std::vector<std::string> ThumbnailSlots;  // slot n is index n - 1
};

inline constexpr int ThumbnailSlotCount = 100000;

// Creates the state with its initial values (idempotent).
void CreateGlobals();
Globals& AppGlobals();
// Stops every worker and transfer, waits up to `waitMs` for them, then frees
// the state. Returns false when some worker was still running at the end of
// the wait; the caller must then not destroy anything a worker might touch.
bool ReleaseGlobals(int waitMs = 5000);

}  // namespace quillark
