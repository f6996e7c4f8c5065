// Delivery channels: the named places a watch's alerts go to (a DingTalk,
// WeCom or Feishu group robot, or a mail box through an SMTP server), kept in
// notify.ini in the data folder. The file is private (mode 0600), replaced
// whole on every save, and never part of the history file.
//
// Texts here are UTF-8 (ASCII for names and addresses): they are typed on
// the command line or in the window and sent to the services as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillark {

enum class ChannelKind { DingTalk, WeCom, Feishu, Email };

// "dingtalk", "wecom", "feishu", "email": as the command line and the file name them.
const char* ChannelKindName(ChannelKind kind);
std::optional<ChannelKind> ChannelKindNamed(std::string_view name);

// Every secret of a channel, in one place: nothing here is ever shown whole
// (MaskSecret), logged or written anywhere but the desktop keyring or,
// where none answers, the channels file. Which of
// them a kind uses: dingtalk token (+ secret), wecom key, feishu token
// (+ secret), email password (optional).
struct ChannelSecrets {
  std::string token;     // the robot's access token (dingtalk) or hook token (feishu)
  std::string key;       // the webhook key (wecom)
  std::string secret;    // the signing secret (dingtalk, feishu); empty: unsigned
  std::string password;  // the SMTP password (email); empty: no login
};

struct NotifyChannel {
  std::string name;  // 1-32 letters, digits, '-' or '_'
  ChannelKind kind = ChannelKind::DingTalk;
  // email: the server ("smtps://host[:465]", "smtp://host[:587]"), the
  // sender, the receivers, the login user (empty: none).
  std::string smtpUrl, from, user;
  std::vector<std::string> to;
  ChannelSecrets secrets;
  bool secretsInKeyring = false;  // as loaded: its secrets came from the desktop keyring
};

// A channel name: 1 to 32 ASCII letters, digits, '-' or '_'.
bool ValidChannelName(std::string_view name);
// A mail address as a channel takes it: local@domain, printable ASCII
// without spaces, quotes, commas, angle brackets or semicolons.
bool ValidMailAddress(std::string_view address);
// What is wrong with the channel (missing or malformed field), in English
// for the command line; empty when it can be used.
std::string ChannelProblem(const NotifyChannel& channel);

// "****" and the secret's last 4 characters; only "****" for a secret too
// short to show any of it (under 16 characters), "" for none.
std::string MaskSecret(std::string_view secret);
// Where the channel delivers, every secret masked: the robot's address or
// the mail server, sender and receivers.
std::string MaskedTarget(const NotifyChannel& channel);
// `text` (an error from a service, say) with every secret of the channel
// that appears in it masked.
std::string WithoutSecrets(std::string text, const NotifyChannel& channel);

// notify.ini in the data folder (core/session's DataFolder).
std::string NotifyFilePath();

struct ChannelsRead {
  std::vector<NotifyChannel> channels;  // in the file's order
  std::string error;                    // why the file could not be used; empty when it could
};
// Reads the channels file, and the secrets of the channels that keep them
// in the desktop keyring. A missing file is no channel and no error; a
// file readable by others is made private again. A malformed file is an
// error (nothing is guessed from it), and so is a channel whose secrets the
// keyring cannot give now (locked, absent in this session, wiped).
ChannelsRead LoadChannels(const std::string& path);
// Writes every channel, replacing the file atomically with mode 0600. When
// a desktop keyring answers, each channel's secrets go there (kind
// "channel", the channel's name) before the file is written, and the file
// keeps only the rest; otherwise they stay in the file.
bool SaveChannels(const std::string& path, const std::vector<NotifyChannel>& channels, std::string* error = nullptr);

const NotifyChannel* FindChannel(const std::vector<NotifyChannel>& channels, std::string_view name);

}  // namespace quillark
