/*
 * Turns the cookie list into the text of cookies.txt and back. Each value is sealed under the
 * session key from the desktop keyring when one answers; otherwise the file holds plain Netscape
 * lines. A sealed file's first line names the key it was sealed with. OpenSessionFile parses all
 * lines first, then opens each value against that key and drops, while counting, the values that
 * do not open.
 */
#include "core/session/session_file.h"

#include "core/secrets/sealed.h"

namespace quillark {
namespace {

constexpr std::string_view kKeyName = "cookies";
constexpr std::string_view kKeyLabel = "Quillark: key of the marketplace session (cookies.txt)";
constexpr std::string_view kKeyWord = ", key ";

// A value opens only on the cookie it was sealed for.
std::string PlaceOf(const SessionCookie& c) { return c.domain + '\t' + c.path + '\t' + c.name; }

// Gives the first line without its CR or LF, so the key mark is read the same from files with
// either line ending.
std::string FirstLine(std::string_view text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

bool IsSealedCookieFile(std::string_view text) { return text.substr(0, kSealedCookiesMark.size()) == kSealedCookiesMark; }

SessionFileOpen OpenSessionFile(std::string_view text, std::int64_t now) {
  SessionFileOpen out;
  out.sealed = IsSealedCookieFile(text);
  if (!out.sealed) {
    out.read = ParseCookieFile(text, now);
    return out;
  }
  // Base64 of nonce, the longest value and tag.
  out.read = ParseCookieFile(text, now, (12 + kMaxCookieValueBytes + 16 + 2) / 3 * 4);
  const std::string header = FirstLine(text);
  const std::size_t at = header.find(kKeyWord);
  // The 16 bytes after ", key " name the key the file was sealed with; a header without that word
  // gives an empty mark.
  const std::string fileKey = at == std::string::npos ? std::string() : header.substr(at + kKeyWord.size(), 16);
  SecretKey key;
  // Passes false where SessionFileText passes true; the header says the key is created only on the
  // first save.
  out.keyring = KeyFromKeyring(kSessionKeyKind, kKeyName, kKeyLabel, false, key, &out.keyringError);
  // A keyring that cannot be asked (locked, absent) leaves nothing to open, so the cookies are
  // emptied and no still-sealed value reaches the caller.
  if (out.keyring != KeyringStatus::kOk && out.keyring != KeyringStatus::kNotFound) {
    out.read.cookies.clear();
    return out;
  }
  // With no key, or another one than the file's, no value is tried and every one is counted
  // unopened.
  out.keyGone = out.keyring == KeyringStatus::kNotFound || fileKey != key.Id();
  std::vector<SessionCookie> opened;
  for (SessionCookie& c : out.read.cookies) {
    std::string plain;
    if (!out.keyGone && OpenText(key, c.value, PlaceOf(c), plain)) {
      c.value = std::move(plain);
      opened.push_back(std::move(c));
    } else {
      ++out.unopened;
    }
  }
  out.read.cookies = std::move(opened);
  return out;
}

std::string SessionFileText(const std::vector<SessionCookie>& cookies, std::string_view generation,
                            KeyringStatus& placeOf, std::string* keyringError) {
  SecretKey key;
  placeOf = KeyFromKeyring(kSessionKeyKind, kKeyName, kKeyLabel, true, key, keyringError);
  if (placeOf != KeyringStatus::kOk) return WriteCookieFile(cookies, generation);
  std::vector<SessionCookie> sealed = cookies;
  for (SessionCookie& c : sealed) {
    // The cookie's domain, path and name go in as the place, so a sealed value copied onto another
    // cookie's line does not open.
    const std::string value = SealText(key, c.value, PlaceOf(c));
    WipeText(c.value);
    c.value = value;
  }
  return std::string(kSealedCookiesMark) + " values" + std::string(kKeyWord) + key.Id() +
         " in the desktop keyring (io.quillark.Secret, kind session-key)\n" +
         WriteCookieFile(sealed, generation);
}

KeyringStatus SessionSecretsPlace(std::string* error) { return KeyringProbe(error); }

}  // namespace quillark
