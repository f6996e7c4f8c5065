/*
 * Fetches the maker's update page, cuts the latest version, MD5 and download link out of it,
 * stores them in the globals and decides whether the update window or the main window opens first.
 */
#include "app/update_check.h"

#include "app/globals.h"
#include "core/text/charset.h"
#include "core/text/text.h"
#include "core/web/hosts.h"
#include "core/web/http.h"

namespace quillark {

UpdatePage ParseUpdatePage(std::string_view pageText) {
  UpdatePage page;
  // The page text has been converted to GBK, so the markers are GBK too for the cuts to match.
  page.latestMd5 = TextBetween(pageText, G("<p>MD5："), "</p>");
  page.downloadLink = TextBetween(pageText, G("<p>Quillark下载：<a href=#引号"), G("#引号"));
  page.latestVersion = TextBetween(pageText, G("<p>版本："), "</p>");
  return page;
}

bool IsPlainVersion(std::string_view version) {
  // "3.96" passes; "", ".5" and "3.9b" fail.
  if (version.empty() || version.front() < '0' || version.front() > '9') return false;
  for (char c : version)
    if (c != '.' && (c < '0' || c > '9')) return false;
  return true;
}

FirstWindow DecideFirstWindow(std::string_view latestVersion) {
  // A failed fetch leaves the version empty, so it is sent to Main here before any number is read.
  if (!IsPlainVersion(latestVersion)) return FirstWindow::Main;
  const double diff = LeadingNumber(latestVersion) - LeadingNumber(ProgramVersion);
  return diff > 0.0000001 ? FirstWindow::Update : FirstWindow::Main;
}

std::string UpdatePageFetchUrl() { return UrlFor(HostRole::MakerSiteHost, "https", "/295.html"); }
std::string UpdatePageBrowserUrl() { return UrlFor(HostRole::MakerSiteHost, "http", "/295.html"); }

UpdatePage FetchUpdatePage() {
  const std::string body = HttpComRequest(UpdatePageFetchUrl());
  return ParseUpdatePage(Utf8ToGbk(body));
}

FirstWindow CheckForUpdate() {
  UpdatePage page = FetchUpdatePage();
  Globals& g = AppGlobals();
  g.LatestMd5 = std::move(page.latestMd5);
  g.DownloadLink = std::move(page.downloadLink);
  g.LatestVersion = std::move(page.latestVersion);
  return DecideFirstWindow(g.LatestVersion);
}

}  // namespace quillark
