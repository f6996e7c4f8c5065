// cookies.txt as it lies on disk: the Netscape format either way, with its
// values sealed (AES-256-GCM under the session key kept in the desktop
// keyring) whenever a keyring answers, plain in a private file where none
// does. A sealed file starts with a comment line naming the scheme and the
// key it was sealed with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/secrets/keyring.h"
#include "core/session/cookies_txt.h"

namespace quillark {

// The first line of a sealed cookies.txt begins with this.
inline constexpr std::string_view kSealedCookiesMark = "# Quillark sealed cookies: AES-256-GCM";

bool IsSealedCookieFile(std::string_view text);

struct SessionFileOpen {
  CookieFileRead read;  // the cookies that could be read, values opened
  bool sealed = false;
  // For a sealed file: whether its key could be asked for. Anything but kOk
  // and kNotFound means the file could not be opened now and must be left
  // alone (a locked keyring, no keyring in this session).
  KeyringStatus keyring = KeyringStatus::kOk;
  std::string keyringError;
  bool keyGone = false;  // the keyring holds no key, or another one than the file's
  int unopened = 0;      // sealed values that did not open, dropped from `read`
};
SessionFileOpen OpenSessionFile(std::string_view text, std::int64_t now);

// The file's text for `cookies`: sealed when the keyring answers (its key is
// created on the first save), plain otherwise. `placeOf` gets kOk when the
// text is sealed, else the keyring's status (and `keyringError` its reason).
std::string SessionFileText(const std::vector<SessionCookie>& cookies, std::string_view generation,
                            KeyringStatus& placeOf, std::string* keyringError = nullptr);

// Where the session's secrets are kept now: kOk for the keyring; otherwise
// the keyring's status (kNoService: in the private file).
KeyringStatus SessionSecretsPlace(std::string* error = nullptr);

}  // namespace quillark
