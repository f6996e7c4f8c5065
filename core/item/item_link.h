// What the single-item tools read from a pasted item link, and the names
// they build from it: the item id, the shop kind, and file-name pieces that
// can never leave the folder they are meant for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillark {

// The text between the first "id=" and the next "&"; when that is empty, the
// text after the last "id=". Empty when the link has no id.
std::string ItemIdOfLink(std::string_view link);

// The id text read as a whole number: leading digits only ("123.9" gives
// 123), every digit kept however large the id.
std::int64_t ItemIdNumber(std::string_view idText);

// A link counts as Taobao when it holds "taobao" anywhere (case-sensitive);
// every other link counts as Tmall.
bool IsTaobaoLink(std::string_view link);

// `gbk` as one safe component of a file name: "/", "\", control bytes and
// : * ? " < > | become "_" (double-byte characters are stepped over whole, so
// a trail byte that happens to be "\" or "|" stays), and a name made only of
// dots becomes "_". Digit ids and ordinary names come back unchanged.
std::string SafeNameComponent(std::string_view gbk);

// The extension of a picture address: the text after the last "." of the
// address's path (query and fragment removed). None (empty) when the path
// has no ".", when the text after it holds "/" or "\" (the dot was in the
// host or a folder), or when it is longer than 16 bytes; unsafe bytes become
// "_" as in SafeNameComponent.
std::string PictureExtension(std::string_view address);

// A GBK name as the file system spells it (UTF-8 here), converted once where
// a file is opened.
std::string FileSystemName(std::string_view gbk);

}  // namespace quillark
