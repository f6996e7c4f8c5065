#include "core/web/request_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <utility>

#include "core/io/read_file.h"
#include "core/web/http.h"
#include "core/web/transfer.h"

namespace quillark {
namespace {

std::mutex g_mutex;                    // guards the state below and keeps lines whole
std::optional<std::string> g_path;     // read from the environment on first use; "" when off
std::string g_warning;                 // why the named log is not used, until taken

// Opens the log for appending: a regular file, created when missing if
// `create`. O_NONBLOCK keeps a FIFO from blocking the open (with no reader it
// fails, with one fstat refuses it), and nothing but a regular file is
// written, so a device or a kernel file named by mistake is left alone.
// Returns -1 and says why otherwise; `missing` tells that nothing is there.
int OpenLog(const std::string& path, bool create, std::string& why, bool* missing = nullptr) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (create ? O_CREAT : 0),
                        0644);
  if (fd < 0) {
    const int err = errno;
    if (missing != nullptr) *missing = err == ENOENT;
    why = NotARegularFile(path);
    if (why.empty()) why = std::strerror(err);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) why = std::strerror(errno);
  else why = NotARegularFile(fd, st.st_mode);
  if (!why.empty()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The log is off from here on, with one warning naming the file.
void GiveUp(const std::string& path, const std::string& why) {
  g_warning = "QUILLARK_LOG: " + EscapeForMessage(path) + ": " + why + "; requests are not logged";
  g_path = std::string();
}

// Caller holds g_mutex.
const std::string& LogPath() {
  if (!g_path) {
    const char* env = std::getenv("QUILLARK_LOG");
    g_path = env != nullptr ? std::string(env) : std::string();
    // Checked once up front, so a name that cannot be a log is reported at
    // start and never tried again. A file still to be made is made by the
    // first line, as before.
    std::string why;
    if (!g_path->empty()) {
      bool missing = false;
      const int fd = OpenLog(*g_path, false, why, &missing);
      if (fd >= 0) ::close(fd);
      else if (!missing) GiveUp(*g_path, why);
    }
  }
  return *g_path;
}

std::string Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[40];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(buf + n, sizeof buf - n, ".%03d", static_cast<int>(ms));
  return buf;
}

// One field: tabs and line breaks would split the line, so they become spaces.
void AppendField(std::string& line, std::string_view field) {
  for (char c : field) line.push_back((c == '\t' || c == '\r' || c == '\n') ? ' ' : c);
}


void Append(std::string_view method, std::string_view url, std::string_view status, std::string_view bytes,
            std::string_view ms, std::string_view error) {
  const std::string logged = MaskedForLog(web::EscapeUrlBytes(url));
  std::string line = Now();
  for (std::string_view f : {method, std::string_view(logged), status, bytes, ms, error}) {
    line.push_back('\t');
    AppendField(line, f);
  }
  line.push_back('\n');

  std::lock_guard lock(g_mutex);
  const std::string& path = LogPath();
  if (path.empty()) return;
  std::string why;
  const int fd = OpenLog(path, true, why);
  if (fd < 0) {
    // The log is a diagnosis aid: never fail a request over it. A file that
    // became something else since the start is given up; one that merely
    // could not be opened this time is tried again on the next line.
    if (!NotARegularFile(path).empty()) GiveUp(path, why);
    return;
  }
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

}  // namespace

std::string MaskedForLog(std::string_view url) {
  constexpr std::string_view kFeishuHook = "/open-apis/bot/v2/hook/";
  constexpr std::string_view kWeComHook = "/cgi-bin/webhook/send";
  const std::size_t query = std::min(url.find('?'), url.find('#'));
  std::string_view path = url.substr(0, query);
  std::string out;
  if (const std::size_t hook = path.find(kFeishuHook); hook != std::string_view::npos) {
    std::size_t end = path.find('/', hook + kFeishuHook.size());
    if (end == std::string_view::npos) end = path.size();
    out.append(path.substr(0, hook + kFeishuHook.size())).append("****").append(path.substr(end));
  } else {
    out.append(path);
  }
  if (query == std::string_view::npos) return out;
  const bool wecom = path.size() >= kWeComHook.size() && path.substr(path.size() - kWeComHook.size()) == kWeComHook;
  std::string_view rest = url.substr(query);
  out.push_back(rest.front());
  rest.remove_prefix(1);
  bool first = true;
  while (true) {
    const std::size_t amp = rest.find('&');
    std::string_view param = rest.substr(0, amp);
    if (!first) out.push_back('&');
    first = false;
    const std::string_view name = param.substr(0, param.find('='));
    if (name.size() < param.size() && (name == "access_token" || name == "sign" || (wecom && name == "key")))
      out.append(name).append("=****");
    else
      out.append(param);
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

bool RequestLogEnabled() {
  std::lock_guard lock(g_mutex);
  return !LogPath().empty();
}

void LogRequestNote(std::string_view url, std::string_view note) {
  if (!RequestLogEnabled()) return;
  Append("NOTE", url, {}, {}, {}, note);
}

void LogRequest(std::string_view method, std::string_view url, const RequestResult& result) {
  if (!RequestLogEnabled()) return;
  std::string error;
  if (result.curlCode != 0 || !result.curlError.empty())
    error = "curl " + std::to_string(result.curlCode) + ": " + result.curlError;
  Append(method, url, std::to_string(result.status), std::to_string(result.bytes), std::to_string(result.elapsedMs),
         error);
}

std::string CheckRequestLog() {
  std::lock_guard lock(g_mutex);
  LogPath();
  return std::exchange(g_warning, std::string());
}

void ResetRequestLogForTests() {
  std::lock_guard lock(g_mutex);
  g_path.reset();
  g_warning.clear();
}

}  // namespace quillark
