// Values sealed with AES-256-GCM: they open only with their key and in their
// place, and any change to what was written is caught.
#include <gtest/gtest.h>

#include <string>

#include "core/secrets/sealed.h"

namespace quillark {
namespace {

// Key bytes are seed, seed+1, and so on, wrapping within unsigned char. Keys filled from seeds 1
// and 2 therefore differ in every byte.
void Fill(SecretKey& key, unsigned char seed) {
  for (std::size_t i = 0; i < SecretKey::kBytes; ++i) key.Data()[i] = static_cast<unsigned char>(seed + i);
}

TEST(Base64, EncodesAndDecodesStandardPaddedText) {
  const struct {
    std::string bytes, text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {std::string("\0\xff\x10", 3), "AP8Q"}};
  // Each case encodes to the padded text and decodes back: 1 byte ends in "==", 2 bytes in "=",
  // and 3 bytes need no padding.
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    std::string back;
    EXPECT_TRUE(Base64Decode(c.text, back)) << c.text;
    EXPECT_EQ(back, c.bytes) << c.text;
  }
  // Decoding refuses padding of the wrong length, "=" at the start or before data, and any
  // character outside the alphabet, space and newline included.
  for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "=Zm9", "Zg=a", "Zm 9v", "Zm9v\n"}) {
    std::string back;
    EXPECT_FALSE(Base64Decode(bad, back)) << bad;
  }
}

TEST(Sealing, OpensOnlyWithItsKeyInItsPlaceAndUnchanged) {
  SecretKey key, other;
  Fill(key, 1);
  Fill(other, 2);
  EXPECT_NE(key.Id(), other.Id());
  EXPECT_EQ(key.Id().size(), 16u);
  for (const std::string& plain : {std::string(), std::string("a"), std::string(3000, 'v')}) {
    // The third argument is the place, and the seal is bound to it, so the text opens only with
    // that same place.
    const std::string sealed = SealText(key, plain, "taobao.com\t/\tcookie2");
    ASSERT_FALSE(sealed.empty());
    // nonce, ciphertext and tag
    std::string raw;
    ASSERT_TRUE(Base64Decode(sealed, raw));
    // The layout is a 12-byte nonce, ciphertext as long as the text, and a 16-byte tag: 28 bytes
    // for the empty text, 29 for "a".
    EXPECT_EQ(raw.size(), 12 + plain.size() + 16);
    std::string opened;
    ASSERT_TRUE(OpenText(key, sealed, "taobao.com\t/\tcookie2", opened));
    EXPECT_EQ(opened, plain);
    EXPECT_FALSE(OpenText(other, sealed, "taobao.com\t/\tcookie2", opened));
    EXPECT_FALSE(OpenText(key, sealed, "taobao.com\t/\tcookie3", opened));
    // One bit changed anywhere: in the nonce, the ciphertext or the tag.
    for (std::size_t at : {std::size_t{0}, std::size_t{12}, raw.size() - 1}) {
      if (at >= raw.size()) continue;
      std::string changed = raw;
      changed[at] = static_cast<char>(changed[at] ^ 1);
      EXPECT_FALSE(OpenText(key, Base64Encode(changed), "taobao.com\t/\tcookie2", opened)) << at;
    }
    EXPECT_FALSE(OpenText(key, Base64Encode(raw.substr(0, raw.size() - 1)), "taobao.com\t/\tcookie2", opened));
  }
  std::string opened;
  for (const char* bad : {"", "AAAA", "not base64 at all", "QUJD"}) EXPECT_FALSE(OpenText(key, bad, "", opened));
}

TEST(Sealing, EveryValueHasANonceOfItsOwn) {
  SecretKey key;
  Fill(key, 7);
  const std::string a = SealText(key, "same", "place");
  const std::string b = SealText(key, "same", "place");
  EXPECT_NE(a, b);
  std::string rawA, rawB;
  ASSERT_TRUE(Base64Decode(a, rawA) && Base64Decode(b, rawB));
  // The first 12 raw bytes are the nonce, and they differ between two seals of the same text and
  // place.
  EXPECT_NE(rawA.substr(0, 12), rawB.substr(0, 12));
}

}  // namespace
}  // namespace quillark
