// Program-wide state that lives from start-up to the end of the process.
// Texts are GBK. Everything here is created by CreateGlobals and released
// once by ReleaseGlobals.
//
// Only what is program-wide lives here: the update information and the
// pattern table. State that belongs to one feature lives in that feature's
// session and is created with it: the search list's lookup pool and
// header-click counter in SearchSession (app/search_session.h), the shop
// collection's pools and list counter in ShopSession (app/shop_session.h),
// and the page-source list's counter in its list (core/page_source). SharedLock is in
// core/threads, and the listing-end lookup keeps its own cookie jar
// (ListingEndCookies, core/lookup), since the item tools share it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "core/search/pattern_table.h"

namespace quillark {

// QUILLARK_VERSION comes from the project's version in CMake.
inline constexpr std::string_view ProgramVersion = QUILLARK_VERSION;

class UpdateDownload;

struct Globals {
  std::string LatestVersion;
  std::string LatestMd5;
  std::string DownloadLink;
  std::unique_ptr<UpdateDownload> UpdateDownloadTask;  // created by the update window
  std::atomic<double> UpdateTotalSize{0};
  // Read by the search scrapers, the page-source parsers and the item tab.
  // The main window replaces the built-in patterns on its own thread once the
  // maker's file has arrived; until then nothing that reads them may start.
  PatternTable Patterns = DefaultPatternTable();
};

// Creates the state with its initial values (idempotent).
void CreateGlobals();
Globals& AppGlobals();
// Stops every worker and transfer, waits up to `waitMs` for them, then frees
// the state. Returns false when some worker was still running at the end of
// the wait; the caller must then not destroy anything a worker might touch.
bool ReleaseGlobals(int waitMs = 5000);

}  // namespace quillark
