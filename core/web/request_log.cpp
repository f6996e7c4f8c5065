#include "core/web/request_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

#include "core/web/http.h"
#include "core/web/transfer.h"

namespace quillark {
namespace {

std::mutex g_mutex;                    // guards g_path and keeps lines whole
std::optional<std::string> g_path;     // read from the environment on first use

const std::string& LogPath() {
  if (!g_path) {
    const char* env = std::getenv("QUILLARK_LOG");
    g_path = env != nullptr ? std::string(env) : std::string();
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
  const std::string logged = web::EscapeUrlBytes(url);
  std::string line = Now();
  for (std::string_view f : {method, std::string_view(logged), status, bytes, ms, error}) {
    line.push_back('\t');
    AppendField(line, f);
  }
  line.push_back('\n');

  std::lock_guard lock(g_mutex);
  const std::string& path = LogPath();
  if (path.empty()) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;  // the log is a diagnosis aid: never fail a request over it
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

void ResetRequestLogForTests() {
  std::lock_guard lock(g_mutex);
  g_path.reset();
}

}  // namespace quillark
