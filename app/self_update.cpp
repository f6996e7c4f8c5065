/*
 * Helpers for the self-update that keep no state: the path the new executable is written to, the
 * progress figures and the text shown with them, an MD5 check of the downloaded file and a desktop
 * launcher for it. Only the progress text reads global state, the running ProgramVersion.
 */
#include "app/self_update.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "app/globals.h"
#include "core/text/charset.h"

namespace quillark {

std::string UpdateTargetPath(const std::string& programDir, std::string_view latestVersion) {
#ifdef _WIN32
  constexpr std::string_view suffix = ".exe";
#else
  constexpr std::string_view suffix = "";
#endif
  std::string path = programDir;
  // A separator is added only when the folder does not already end in one; an empty folder gives
  // the bare relative name, e.g. "Quillark3.96" for version 3.96 outside Windows.
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += "Quillark";
  path += latestVersion;
  path += suffix;
  return path;
}

UpdateProgress ComputeUpdateProgress(double done, double totalSize) {
  UpdateProgress p;
  if (totalSize > 0) {
    // Example: 512 of 2048 bytes gives 25; the clamping keeps overshooting or negative counts
    // within the bar.
    p.position = static_cast<int>(std::lround(done / totalSize * 100.0));
    if (p.position < 0) p.position = 0;
    if (p.position > 100) p.position = 100;
  }
  p.percentage = static_cast<int>(static_cast<double>(p.position) / 100.0 * 100.0);
  return p;
}

std::string UpdateProgressText(std::string_view latestVersion, int percentage) {
  std::string text = G("当前版本");
  text += ProgramVersion;
  text += G("    最新版本");
  text += latestVersion;
  text += G("    自动更新中，已下载");
  text += std::to_string(percentage);
  text += "%";
  return text;
}

std::string Md5HexUpper(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // One-shot digest; a failing call yields an empty string, which FileDigestMatches treats as no
  // match.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first, so the byte 0x3A becomes "3A".
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0x0F];
  }
  return out;
}

bool FileDigestMatches(const std::string& filePath, std::string_view expectedMd5) {
  std::ifstream in(filePath, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  const std::string actual = Md5HexUpper(bytes);
  // An empty or wrongly sized expected digest never matches; only the expected side is
  // upper-cased, since the computed one already is.
  if (actual.empty() || actual.size() != expectedMd5.size()) return false;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    char e = expectedMd5[i];
    if (e >= 'a' && e <= 'z') e = static_cast<char>(e - 'a' + 'A');
    if (e != actual[i]) return false;
  }
  return true;
}

namespace {
// The Exec value of a desktop entry: a quoted argument in which the quote,
// backquote, dollar and backslash characters take a backslash, written
// through the string escape that doubles backslashes; % is doubled so it is
// not read as a field code.
std::string QuoteExec(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$')
      out += "\\\\";
    else if (c == '\\')
      out += "\\\\\\";
    else if (c == '%')
      out += '%';
    // Each special character gets its escape first and is then written itself: a$b becomes "a\\$b"
    // and 50% becomes "50%%".
    out += c;
  }
  out += '"';
  return out;
}
}  // namespace

std::string CreateDesktopShortcut(const std::string& desktopDir, const std::string& targetPath) {
  if (desktopDir.empty()) return {};
  std::string path = desktopDir;
  if (path.back() != '/') path += '/';
  path += "Quillark.desktop";
  // trunc replaces any launcher already at that path.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return {};
  out << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Name=Quillark\n"
      << "Exec=" << QuoteExec(targetPath) << "\n"
      << "Terminal=false\n";
  out.close();
  // Checked after close, so a write that fails only on the final flush still returns empty.
  if (!out) return {};
  ::chmod(path.c_str(), 0755);  // desktops only launch entries marked executable
  return path;
}

std::string UpdateMessages::SuccessText() { return G("更新成功！是否立即打开？"); }
std::string UpdateMessages::SuccessTitle() { return G("Quillark更新成功！"); }
std::string UpdateMessages::FailureText() { return G("更新失败！软件将重新启动！"); }
std::string UpdateMessages::FailureTitle() { return G("更新失败！"); }
std::string UpdateMessages::ErrorText() {
  return G("文件更新失败！") + "\r\n" + G("请联系作者 报错") + "\r\n" + G("错误代码：0852");
}
std::string UpdateMessages::ErrorTitle() { return G("链接失效"); }

}  // namespace quillark
