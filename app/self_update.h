// The self-update steps that need no window: the target file, the progress
// figures and text, the digest check and the desktop shortcut.
#pragma once

#include <string>
#include <string_view>

namespace quillark {

// The new executable beside the running one: <dir>/Quillark<version> plus the
// platform's executable suffix (".exe" on Windows, none elsewhere).
std::string UpdateTargetPath(const std::string& programDir, std::string_view latestVersion);

struct UpdateProgress {
  int position = 0;    // of the 0..100 progress bar
  int percentage = 0;  // shown in the progress text
};
// 0 as long as the total size is unknown (0 or less).
UpdateProgress ComputeUpdateProgress(double done, double totalSize);

// "当前版本3.95    最新版本<v>    自动更新中，已下载<p>%" (GBK).
std::string UpdateProgressText(std::string_view latestVersion, int percentage);

// MD5 of the bytes as upper-case hexadecimal text.
std::string Md5HexUpper(std::string_view bytes);
// Digest of the file against the page's digest, letter case ignored (a page
// that writes the digest in lower case still names the same digest). A file
// that cannot be read never matches.
bool FileDigestMatches(const std::string& filePath, std::string_view expectedMd5);

// Writes <desktopDir>/Quillark.desktop (a freedesktop launcher) pointing at
// `targetPath`; on success returns the shortcut's path, else empty.
std::string CreateDesktopShortcut(const std::string& desktopDir, const std::string& targetPath);

// The message texts of the update window (GBK).
struct UpdateMessages {
  static std::string SuccessText();   // 更新成功！是否立即打开？
  static std::string SuccessTitle();  // Quillark更新成功！
  static std::string FailureText();   // 更新失败！软件将重新启动！
  static std::string FailureTitle();  // 更新失败！
  static std::string ErrorText();     // three lines joined by CR LF
  static std::string ErrorTitle();    // 链接失效
};

}  // namespace quillark
