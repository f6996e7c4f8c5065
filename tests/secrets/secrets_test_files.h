// Files and runs of quillark-cli shared by the keyring tests with and without
// a secret service.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/notify/channels.h"
#include "core/session/cookies_txt.h"
#include "tests/cli/cli_process.h"

namespace quillark::testing {

inline unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
}

// Every file under `dir`, one after another.
inline std::string EveryFileUnder(const std::string& dir) {
  std::string all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) all += ReadFile(entry.path().string());
  return all;
}

// Two cookies of a logged-in user; their values are what must never be on disk.
inline std::vector<SessionCookie> LoggedInCookies() {
  SessionCookie a;
  a.domain = "taobao.com";
  a.hostOnly = false;
  a.name = "cookie2";
  a.value = "SECRETVALUE-cookie2";
  SessionCookie b;
  b.domain = "login.taobao.com";
  b.path = "/member";
  b.secure = true;
  b.httpOnly = true;
  b.name = "_tb_token_";
  b.value = "SECRETVALUE-token";
  return {a, b};
}

// A signed group robot and a mail box with a login; every secret holds "SECRET".
inline std::vector<NotifyChannel> TeamChannels() {
  NotifyChannel robot;
  robot.name = "team";
  robot.kind = ChannelKind::DingTalk;
  robot.secrets.token = "DTTOKEN-SECRET-0123456789";
  robot.secrets.secret = "SIGN-SECRET-abcdefgh";
  NotifyChannel mail;
  mail.name = "mail";
  mail.kind = ChannelKind::Email;
  mail.smtpUrl = "smtps://smtp.example.com";
  mail.from = "shop@example.com";
  mail.to = {"boss@example.com"};
  mail.user = "shop";
  mail.secrets.password = "MAIL-SECRET- ends in a blank ";
  return {robot, mail};
}

struct CliRun {
  int status = -1;
  std::string out, err;
};

// quillark-cli with `args`, its data folder `dir`/data.
inline CliRun RunCli(const std::string& dir, const std::vector<std::string>& args) {
  std::string command = "QUILLARK_DATA_DIR='" + dir + "/data' '" QUILLARK_CLI "'";
  for (const auto& a : args) command += " '" + a + "'";
  command += " >'" + dir + "/out' 2>'" + dir + "/err'";
  CliRun r;
  r.status = RunShell(command);
  r.out = ReadFile(dir + "/out");
  r.err = ReadFile(dir + "/err");
  return r;
}

}  // namespace quillark::testing
