// Pages that ask for a login or a human check instead of answering: the
// marketplace sends fast or anonymous visitors to its login host or to a
// slider page. Such a page is "verification needed", which a run answers by
// pausing for the user (window) or stopping (command line), never by
// fetching it again at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillark {

// The texts that mark a verification page when the data folder has no list
// yet (UTF-8, one per entry).
const std::vector<std::string>& DefaultVerificationMarkers();
// verification-markers.txt in the data folder.
std::string VerificationMarkersPath();
// The markers of verification-markers.txt, one text a line (UTF-8; blank
// lines and lines starting with "#" skipped). The file is created with the
// defaults the first time; when it cannot be read or written the defaults
// are used.
std::vector<std::string> LoadVerificationMarkers();

// An answer that gave no items needs verification when it came from the
// login host (after redirects; `loginHost` as the host table gives it, a
// port allowed), or when its final address or its text holds a marker.
// `page` may be GBK or UTF-8: each marker is looked for in both forms.
bool NeedsVerification(std::string_view finalUrl, std::string_view page, std::string_view loginHost,
                       const std::vector<std::string>& markers);

}  // namespace quillark
