/*
 * Seals short text values with AES-256-GCM under a 256-bit key that lives in the keyring.
 * KeyFromKeyring reads the key as Base64 text, first storing a fresh random key when asked, and
 * decodes it into a SecretKey that wipes its bytes on destruction. SealText writes nonce,
 * ciphertext and tag and encodes them as Base64. OpenText decodes that layout, checks the tag over
 * the ciphertext and the context, and only then hands back the plaintext. Temporary copies of the
 * key text and of plaintext are wiped with WipeText.
 */
#include "core/secrets/sealed.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

namespace quillark {
namespace {

// 12 bytes is GCM's default IV length, so no IV-length control call is needed. The tag is the full
// 16 bytes.
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

// EVP_CIPHER_CTX_new may return null; both ciphers check ctx before use.
struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

SecretKey::~SecretKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

// The first 8 digest bytes become 16 lowercase hex digits, high nibble first: a byte 0xA3 gives
// "a3".
std::string SecretKey::Id() const {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes_.data(), bytes_.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 8; ++i) {
    id += kHex[digest[i] >> 4];
    id += kHex[digest[i] & 15];
  }
  return id;
}

std::string Base64Encode(std::string_view bytes) {
  // The buffer holds 4 characters for every 3 bytes, rounded up, plus one for the NUL that
  // EVP_EncodeBlock writes. For 32 bytes that is 4*11+1 = 45; n is 44, and the string is cut to
  // 44.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), Bytes(bytes), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool Base64Decode(std::string_view text, std::string& bytes) {
  bytes.clear();
  // The length must be a multiple of 4, so "" decodes to no bytes and "QQ=" is refused.
  if (text.size() % 4 != 0) return false;
  if (text.empty()) return true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // '=' is accepted only in the last two positions, and one in the second-to-last must be
    // followed by another, so "QQ==" and "QUI=" pass and "QQ=A" fails.
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '/' || (c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '='));
    if (!ok) return false;
  }
  bytes.resize(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()), Bytes(text), static_cast<int>(text.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t size = static_cast<std::size_t>(n);
  // For example, "QQ==" gives n = 3; both '=' characters are dropped, leaving 1 byte. text.size()
  // is at least 4 here, so text.size() - 2 is in range.
  if (text.back() == '=') --size;
  if (text[text.size() - 2] == '=') --size;
  bytes.resize(size);
  return true;
}

KeyringStatus KeyFromKeyring(std::string_view kind, std::string_view name, std::string_view label, bool create,
                             SecretKey& key, std::string* error) {
  std::string text;
  KeyringStatus status = KeyringLookup(kind, name, text, error);
  if (status == KeyringStatus::kNotFound && create) {
    // 32 random bytes, stored as 44 Base64 characters.
    std::string fresh(SecretKey::kBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), static_cast<int>(fresh.size())) != 1) {
      WipeText(fresh);
      if (error != nullptr) *error = "no random bytes for a new key";
      return KeyringStatus::kError;
    }
    text = Base64Encode(fresh);
    WipeText(fresh);
    status = KeyringStore(kind, name, label, text, error);
    // Read back: of two processes creating the key at once, both then use
    // the one the keyring kept last.
    if (status == KeyringStatus::kOk) status = KeyringLookup(kind, name, text, error);
  }
  // kNotFound when create is false, kLocked and kNoService are returned as they are, with nothing
  // written to key.
  if (status != KeyringStatus::kOk) {
    WipeText(text);
    return status;
  }
  std::string bytes;
  // Only text that decodes to exactly 32 bytes fills the key. On kError the key keeps its previous
  // bytes.
  const bool ok = Base64Decode(text, bytes) && bytes.size() == SecretKey::kBytes;
  if (ok) std::copy(bytes.begin(), bytes.end(), key.Data());
  WipeText(text);
  WipeText(bytes);
  if (!ok) {
    if (error != nullptr) *error = "the keyring's item is not a 256-bit key";
    return KeyringStatus::kError;
  }
  return KeyringStatus::kOk;
}

std::string SealText(const SecretKey& key, std::string_view plain, std::string_view context) {
  // GCM adds no padding, so the layout is 12 + plain.size() + 16 bytes; 5 bytes of plaintext give
  // 33 bytes, or 44 Base64 characters.
  std::string sealed(kNonceBytes + plain.size() + kTagBytes, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  CipherContext c;
  int n = 0;
  // The random nonce is written to the front of the output and used as the IV. The first update,
  // with a null output, feeds the context as authenticated data. Final writes no bytes for GCM,
  // and the tag is then copied after the ciphertext.
  const bool ok = c.ctx != nullptr && RAND_bytes(out, kNonceBytes) == 1 &&
                  EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.Data(), out) == 1 &&
                  EVP_EncryptUpdate(c.ctx, nullptr, &n, Bytes(context), static_cast<int>(context.size())) == 1 &&
                  EVP_EncryptUpdate(c.ctx, out + kNonceBytes, &n, Bytes(plain), static_cast<int>(plain.size())) == 1 &&
                  EVP_EncryptFinal_ex(c.ctx, out + kNonceBytes + n, &n) == 1 &&
                  EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, out + kNonceBytes + plain.size()) == 1;
  // OpenSSL's AES-GCM cannot fail on valid arguments; an empty result would
  // never open, so nothing unsealed is written either way.
  if (!ok) return {};
  return Base64Encode(sealed);
}

bool OpenText(const SecretKey& key, std::string_view sealed, std::string_view context, std::string& plain) {
  std::string bytes;
  // Anything shorter than 28 bytes cannot hold a nonce and a tag.
  if (!Base64Decode(sealed, bytes) || bytes.size() < static_cast<std::size_t>(kNonceBytes + kTagBytes)) return false;
  const std::size_t length = bytes.size() - kNonceBytes - kTagBytes;
  auto* in = reinterpret_cast<unsigned char*>(bytes.data());
  std::string out(length, '\0');
  CipherContext c;
  int n = 0;
  // The expected tag must be set before DecryptFinal, which fails when the tag does not match the
  // key, nonce, context and ciphertext.
  const bool ok =
      c.ctx != nullptr && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.Data(), in) == 1 &&
      EVP_DecryptUpdate(c.ctx, nullptr, &n, Bytes(context), static_cast<int>(context.size())) == 1 &&
      EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(out.data()), &n, in + kNonceBytes,
                        static_cast<int>(length)) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, in + kNonceBytes + length) == 1 &&
      EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &n) == 1;
  // On failure the unverified output is wiped and `plain` is left unchanged.
  if (!ok) {
    WipeText(out);
    return false;
  }
  plain = std::move(out);
  return true;
}

}  // namespace quillark
