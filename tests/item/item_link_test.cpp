/*
 * Checks the text helpers for item links: taking the id from a link, reading it as a 64-bit
 * number, turning a name into one safe path component, taking a picture's extension from its
 * address, and spotting the lowercase word in a link. Each test runs a table of inputs and prints
 * the input when a case fails.
 */
#include "core/item/item_link.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/charset.h"

namespace quillark {
namespace {

// The first id= with a non-empty value is taken. In the fourth case the empty id= before spm is
// skipped and 77 comes from the later one. A link with no id= at all, or an empty link, gives an
// empty id.
TEST(ItemIdOfLink, TakesTheFirstIdOrTheTextAfterTheLast) {
  struct Case {
    const char* link;
    const char* id;
  } cases[] = {
      {"https://item.taobao.com/item.htm?id=524375412093&spm=a1z10.1", "524375412093"},
      {"https://detail.tmall.com/item.htm?spm=a220o.1000855&id=45612378901", "45612378901"},
      {"https://item.taobao.com/item.htm?id=1&x=2&id=3", "1"},  // the first id= wins
      {"https://item.taobao.com/item.htm?id=&spm=1&id=77", "77"},
      {"https://item.taobao.com/item.htm?spm=1", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ItemIdOfLink(c.link), c.id) << c.link;
}

// Digits are read up to the first non-digit, so 123.9 gives 123, and text with no leading digit
// gives 0. 9007199254740993 is 2^53 + 1, which only comes back exact if it is kept as an integer.
TEST(ItemIdNumber, ReadsTheLeadingDigitsWithoutRounding) {
  struct Case {
    const char* text;
    std::int64_t number;
  } cases[] = {
      {"524375412093", 524375412093},
      {"123.9", 123},
      {"9007199254740993", 9007199254740993},  // above 2^53: a double would give ...992
      {"abc", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ItemIdNumber(c.text), c.number) << c.text;
}

// Slashes, backslashes, reserved bytes and control bytes each become one underscore, and a name
// made only of dots becomes a single underscore. The last cases show the input is walked as
// double-byte characters. A trail byte equal to a backslash or a bar stays part of its character,
// while a lead byte with no usable trail byte is replaced.
TEST(SafeNameComponent, KeepsANameInsideItsFolder) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"digits", "524375412093", "524375412093"},
      {"parent steps", "../../x", ".._.._x"},
      {"absolute", "/abs", "_abs"},
      {"backslashes", "..\\..\\x", ".._.._x"},
      {"only dots", "..", "_"},
      {"one dot", ".", "_"},
      {"reserved bytes", "a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
      {"control bytes", std::string("a\x01\x1f\x7f") + '\0' + "b", "a____b"},
      {"Chinese", G("首图"), G("首图")},
      // 乗 and 亅 end in the bytes of "\" and "|": one character each.
      {"trail byte 5C", "\x81\x5C", "\x81\x5C"},
      {"trail byte 7C", "\x81\x7C", "\x81\x7C"},
      // A lead byte before "/" is no character: the "/" is read on its own.
      {"lead byte then slash", "\x81/x", "__x"},
      {"lead byte at the end", "a\x81", "a_"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeNameComponent(c.in), c.out) << c.name;
}

// Query and fragment are cut before the dot is looked for. A dot before the last slash or
// backslash gives no extension. Reserved bytes inside the extension become underscores. An
// extension of 16 bytes is kept, and one of 17 bytes is dropped.
TEST(PictureExtension, ComesFromThePathAlone) {
  struct Case {
    const char* address;
    const char* extension;
  } cases[] = {
      {"//img.alicdn.com/bao/uploaded/i1/T1abc.jpg", "jpg"},
      {"//img.alicdn.com/a.jpg?x=image/w_750", "jpg"},
      {"//img.alicdn.com/a.png#frag.x/y", "png"},
      {"//host.com/abc", ""},             // the dot is in the host
      {"//img.alicdn.com/a.b/c", ""},     // the dot is in a folder
      {"//img.alicdn.com/a.b\\c", ""},
      {"//img.alicdn.com/abc", ""},
      {"a.<x>:*|", "_x____"},
      {"a.abcdefghijklmnop", "abcdefghijklmnop"},  // 16 bytes
      {"a.abcdefghijklmnopq", ""},                  // 17 bytes
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PictureExtension(c.address), c.extension) << c.address;
}

// Matching is case-sensitive and not tied to the host: the word anywhere in the query also counts.
TEST(IsTaobaoLink, LooksForTheLowerCaseWordAnywhere) {
  EXPECT_TRUE(IsTaobaoLink("https://item.taobao.com/item.htm?id=1"));
  EXPECT_TRUE(IsTaobaoLink("https://detail.tmall.com/item.htm?id=1&from=taobao"));
  EXPECT_FALSE(IsTaobaoLink("https://item.TAOBAO.com/item.htm?id=1"));
  EXPECT_FALSE(IsTaobaoLink("https://detail.tmall.com/item.htm?id=1"));
}

}  // namespace
}  // namespace quillark
