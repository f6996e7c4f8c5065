// Values sealed with AES-256-GCM under a 256-bit key kept in the keyring:
// each value gets a random 96-bit nonce and is written as the Base64 of
// nonce, ciphertext and tag. The key is read from the keyring into memory
// only for a save or a load, and wiped when it goes.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/secrets/keyring.h"

namespace quillark {

class SecretKey {
 public:
  static constexpr std::size_t kBytes = 32;
  SecretKey() = default;
  ~SecretKey();
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;

  unsigned char* Data() { return bytes_.data(); }
  const unsigned char* Data() const { return bytes_.data(); }
  // 16 hexadecimal digits of the key's SHA-256: names the key in a file
  // without saying anything about it, so a file sealed with another key is
  // told apart from one edited by hand.
  std::string Id() const;

 private:
  std::array<unsigned char, kBytes> bytes_{};
};

// The key of the keyring item (kind, name). When there is none and `create`
// is set, a fresh random key is stored there first.
KeyringStatus KeyFromKeyring(std::string_view kind, std::string_view name, std::string_view label, bool create,
                             SecretKey& key, std::string* error = nullptr);

// `plain` sealed; `context` (not secret, not written) binds the value to its
// place, so a value moved to another place does not open there.
std::string SealText(const SecretKey& key, std::string_view plain, std::string_view context);
// False when `sealed` is not one of SealText's values under this key and
// context (another key, or the text was changed).
bool OpenText(const SecretKey& key, std::string_view sealed, std::string_view context, std::string& plain);

std::string Base64Encode(std::string_view bytes);
// False on anything that is not padded standard Base64.
bool Base64Decode(std::string_view text, std::string& bytes);

}  // namespace quillark
