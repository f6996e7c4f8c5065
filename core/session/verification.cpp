#include "core/session/verification.h"

#include <sys/stat.h>

#include "core/io/atomic_file.h"
#include "core/io/read_file.h"
#include "core/session/cookies_txt.h"
#include "core/session/session_store.h"
#include "core/text/charset.h"
#include "core/text/text.h"

namespace quillark {
namespace {

std::string HostPart(std::string_view hostAndPort) {
  std::string_view h = hostAndPort;
  if (const std::size_t scheme = h.find("://"); scheme != std::string_view::npos) h.remove_prefix(scheme + 3);
  h = h.substr(0, h.find_first_of(":/"));
  return AsciiLowered(h);
}

}  // namespace

const std::vector<std::string>& DefaultVerificationMarkers() {
  static const std::vector<std::string> markers = {
      "_____tmd_____",        // the path of the marketplace's block and slider pages
      "x5secdata",            // the token those pages carry in their address
      "punish",               // ".../punish?..." block page
      "sec.taobao.com",       // the security host's check pages
      "nocaptcha",            // the slider widget's script
      "baxia-dialog",         // the slider dialog that covers a page
      "请按住滑块",           // "hold the slider..."
      "拖动到最右边",         // "...and drag it to the far right"
      "滑动验证",             // "slide to verify"
      "访问验证",             // "access verification"
  };
  return markers;
}

std::string VerificationMarkersPath() { return DataFolder() + "/verification-markers.txt"; }

std::vector<std::string> LoadVerificationMarkers() {
  const std::string path = VerificationMarkersPath();
  std::string bytes;
  if (!ReadRegularFile(path, 1024 * 1024, "1 MB", bytes).empty()) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return DefaultVerificationMarkers();  // there, but not readable
    std::string text =
        "# Texts that mark a login or verification page, one a line. A page that gave no items\n"
        "# and whose address or text holds one of them pauses the collection for the user.\n";
    for (const std::string& m : DefaultVerificationMarkers()) text += m + "\n";
    MakeParentFolders(path);
    WriteFileAtomically(path, text);
    return DefaultVerificationMarkers();
  }
  std::vector<std::string> markers;
  for (std::string_view line : SplitText(bytes, "\n")) {
    const std::string m = TrimAsciiBlanks(line);
    if (m.empty() || m.front() == '#') continue;
    markers.push_back(m);
  }
  return markers;
}

bool NeedsVerification(std::string_view finalUrl, std::string_view page, std::string_view loginHost,
                       const std::vector<std::string>& markers) {
  const std::string login = HostPart(loginHost);
  if (!login.empty() && CookieTargetOf(finalUrl).host == login) return true;
  for (const std::string& m : markers) {
    if (m.empty()) continue;
    if (FindIgnoringAsciiCase(finalUrl, m) != std::string_view::npos) return true;
    if (page.find(m) != std::string_view::npos) return true;
    const std::string gbk = Utf8ToGbk(m);
    if (gbk != m && GbkFind(page, gbk) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace quillark
