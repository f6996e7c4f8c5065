// The one place where the window converts between core texts (GBK) and Qt's
// strings.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "core/text/charset.h"

namespace quillark::ui {

inline QString FromGbk(std::string_view gbk) { return QString::fromStdString(GbkToUtf8(gbk)); }
inline std::string ToGbk(const QString& text) { return Utf8ToGbk(text.toStdString()); }
// Object names and captions are written in UTF-8 source literals.
inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace quillark::ui
