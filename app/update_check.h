// The start-up version check: fetch the maker's update page, cut the
// version, digest and download link out of it, and decide which window
// opens. Qt-free so the decision is testable on its own.
#pragma once

#include <string>
#include <string_view>

namespace quillark {

struct UpdatePage {
  std::string latestMd5;      // GBK, as written on the page
  std::string downloadLink;
  std::string latestVersion;
};

// Cuts the three texts out of the page text (GBK). A missing marker leaves
// its text empty.
UpdatePage ParseUpdatePage(std::string_view pageText);

// The version text ends up in a file name, so only digits and dots are
// accepted (at least one digit, starting with one).
bool IsPlainVersion(std::string_view version);

enum class FirstWindow { Main, Update };

// Update when the page's version exceeds ProgramVersion by more than 1e-7 and
// is a plain version; anything else opens the main window.
FirstWindow DecideFirstWindow(std::string_view latestVersion);

// https://MakerSiteHost/295.html: downloaded code must come from a checked peer.
std::string UpdatePageFetchUrl();
// What the update window's manual-update label opens in the browser.
std::string UpdatePageBrowserUrl();

// Fetches the page (GET, 15 s, certificate checks on), converts it from
// UTF-8 and parses it. Network failure gives three empty texts.
UpdatePage FetchUpdatePage();

// CheckForUpdate without the window: fetches, stores LatestVersion,
// LatestMd5 and DownloadLink in the globals, and returns the decision.
FirstWindow CheckForUpdate();

}  // namespace quillark
