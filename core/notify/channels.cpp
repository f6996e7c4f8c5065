/*
 * Reads, checks, masks and writes the delivery channels kept in an INI-like file of [NAME]
 * sections and KEY=VALUE lines. LoadChannels parses the file line by line, then fills in the
 * secrets of channels marked with the keyring line from the desktop keyring, then runs
 * ChannelProblem on each, so every channel it returns has passed every check. SaveChannels builds
 * the whole file text, offering each channel's secret fields to the keyring first and writing them
 * inline only when the keyring does not take them. It then replaces the file and drops keyring
 * items of channels it no longer keeps there. Secret text passes through ReadSecretField and
 * WriteSecretFields only, and buffers holding it are wiped after use.
 */
#include "core/notify/channels.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/io/atomic_file.h"
#include "core/io/read_file.h"
#include "core/secrets/keyring.h"
#include "core/session/cookies_txt.h"
#include "core/session/session_store.h"
#include "core/text/text.h"
#include "core/web/hosts.h"

namespace quillark {

namespace {

// A channels file is a few hundred bytes; this bounds a wrong file.
constexpr std::uint64_t kMaxChannelsFileBytes = 1u << 20;

// Bytes below 0x20 and DEL count as control characters; the cast keeps UTF-8 bytes (0x80 and up)
// from reading as negative, so non-ASCII text passes.
bool HasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string JoinAddresses(const std::vector<std::string>& to) {
  std::string s;
  for (const std::string& a : to) s += (s.empty() ? "" : ",") + a;
  return s;
}

std::vector<std::string> SplitAddresses(std::string_view s) {
  std::vector<std::string> out;
  // Empty pieces are dropped, so "a@x,,b@y," gives two addresses; pieces are not trimmed, so a
  // blank after a comma stays and ValidMailAddress later rejects it.
  for (std::string_view a : SplitText(s, ","))
    if (!a.empty()) out.emplace_back(a);
  return out;
}

// The secrets' half of the file, read and written here only, so that they
// can move elsewhere (a keyring) without touching the rest.
bool ReadSecretField(std::string_view key, std::string_view value, ChannelSecrets& s) {
  // Only the four secret keys match; any other key returns false so the caller can try it as an
  // ordinary field, which is why LoadChannels asks this first.
  std::string* field = key == "token"      ? &s.token
                       : key == "key"      ? &s.key
                       : key == "secret"   ? &s.secret
                       : key == "password" ? &s.password
                                           : nullptr;
  if (field == nullptr) return false;
  *field = std::string(value);
  return true;
}

void WriteSecretFields(const ChannelSecrets& s, std::string& out) {
  // The order is fixed (token, key, secret, password) and empty fields are left out, so a channel
  // with no secret produces no text and SaveChannels writes no keyring marker for it.
  for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"token", &s.token},
                                   {"key", &s.key}, {"secret", &s.secret}, {"password", &s.password}})
    if (!value->empty()) out += std::string(key) + "=" + *value + "\n";
}

// In the file, a channel whose secrets are in the desktop keyring says so
// with this line; the keyring item (kind "channel", the channel's name)
// holds the secret fields as the file would.
constexpr std::string_view kSecretsInKeyring = "secrets=keyring";

// The label the keyring shows for the item; the item itself is looked up by kind and channel name,
// not by this text.
std::string KeyringLabel(const std::string& name) { return "Quillark: secrets of the alert channel " + name; }

// The channel's secrets out of the keyring; empty when they came, else why not.
std::string SecretsFromKeyring(NotifyChannel& c) {
  std::string text, error;
  const KeyringStatus status = KeyringLookup(kChannelKind, c.name, text, &error);
  // kNotFound gets its own explanation; any other failing status keeps the error text
  // KeyringLookup gave.
  if (status == KeyringStatus::kNotFound) error = "the keyring holds no secrets for it (a wiped keyring, or another machine)";
  if (status != KeyringStatus::kOk) return "the secrets of channel " + c.name + " are in the desktop keyring, and " + error;
  // The item holds the same KEY=VALUE lines WriteSecretFields produces; lines without '=' and
  // unknown keys are skipped, and values are taken verbatim.
  for (std::string_view line : SplitText(text, "\n")) {
    const std::size_t eq = line.find('=');
    if (eq != std::string_view::npos) ReadSecretField(line.substr(0, eq), line.substr(eq + 1), c.secrets);
  }
  // The plain secret text is wiped once it has been copied into the channel.
  WipeText(text);
  return {};
}

// The channels the file at `path` keeps in the keyring now.
std::vector<std::string> ChannelsInKeyring(const std::string& path) {
  std::vector<std::string> names;
  std::string bytes, current;
  // A file that cannot be read yields no names, so SaveChannels then removes no keyring item.
  if (!ReadRegularFile(path, kMaxChannelsFileBytes, "1 MB", bytes).empty()) return names;
  for (std::string_view line : SplitText(bytes, "\n")) {
    const std::string trimmed = TrimAsciiBlanks(line);
    // A section needs at least one character between the brackets; the marker line counts only
    // once a section has been seen.
    if (trimmed.size() > 2 && trimmed.front() == '[' && trimmed.back() == ']')
      current = trimmed.substr(1, trimmed.size() - 2);
    else if (trimmed == kSecretsInKeyring && !current.empty())
      names.push_back(current);
  }
  return names;
}

}  // namespace

const char* ChannelKindName(ChannelKind kind) {
  switch (kind) {
    case ChannelKind::WeCom: return "wecom";
    case ChannelKind::Feishu: return "feishu";
    case ChannelKind::Email: return "email";
    // DingTalk leaves the switch to the shared return, so a value the switch does not list also
    // yields "dingtalk" and the function never returns null.
    case ChannelKind::DingTalk: break;
  }
  return "dingtalk";
}

std::optional<ChannelKind> ChannelKindNamed(std::string_view name) {
  // Matches exactly against ChannelKindName, case and blanks included: "Email" or "email " give
  // nullopt.
  for (ChannelKind k : {ChannelKind::DingTalk, ChannelKind::WeCom, ChannelKind::Feishu, ChannelKind::Email})
    if (name == ChannelKindName(k)) return k;
  return std::nullopt;
}

bool ValidChannelName(std::string_view name) {
  // Length is counted in bytes, and any non-ASCII byte fails the character test.
  if (name.empty() || name.size() > 32) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool ValidMailAddress(std::string_view a) {
  const std::size_t at = a.find('@');
  // Exactly one '@', with at least one character before and after it, in at most 254 bytes: "a@b"
  // passes, while "@b", "a@" and "a@b@c" fail.
  if (a.size() > 254 || at == std::string_view::npos || at == 0 || at + 1 >= a.size() || a.find('@', at + 1) != a.npos)
    return false;
  return std::all_of(a.begin(), a.end(), [](char c) {
    // Blanks, control bytes, DEL and all non-ASCII bytes fail, as do the listed punctuation marks.
    return c > 0x20 && c < 0x7f && std::strchr("\"',;<>()[]\\", c) == nullptr;
  });
}

std::string ChannelProblem(const NotifyChannel& c) {
  // Checks run in a fixed order and the first failure is returned, so a channel with a bad name
  // and a missing token reports only the name.
  if (!ValidChannelName(c.name)) return "NAME must be 1 to 32 letters, digits, '-' or '_'";
  const ChannelSecrets& s = c.secrets;
  // Every text field is checked whatever the kind, because a line break in any of them would split
  // a line of the channels file.
  for (const std::string* v : {&c.smtpUrl, &c.from, &c.user, &s.token, &s.key, &s.secret, &s.password})
    if (HasControl(*v)) return "a value holds a control character (a line break, a tab)";
  switch (c.kind) {
    case ChannelKind::DingTalk:
    case ChannelKind::Feishu:
      if (s.token.empty()) return "--token is missing";
      // The Feishu token is a path segment, the DingTalk one a query value.
      if (s.token.find_first_of("/?#&% ") != std::string::npos) return "--token holds a character no token has";
      break;
    case ChannelKind::WeCom:
      if (s.key.empty()) return "--key is missing";
      if (s.key.find_first_of("/?#&% ") != std::string::npos) return "--key holds a character no key has";
      break;
    case ChannelKind::Email: {
      if (c.smtpUrl.empty()) return "--smtp is missing";
      // rfind at position 0 is a prefix test; only the scheme is checked, not the host or port.
      if (c.smtpUrl.rfind("smtps://", 0) != 0 && c.smtpUrl.rfind("smtp://", 0) != 0)
        return "--smtp must be smtps://HOST[:PORT] or smtp://HOST[:PORT]";
      if (c.from.empty()) return "--from is missing";
      if (!ValidMailAddress(c.from)) return "--from is not a mail address";
      if (c.to.empty()) return "--to is missing";
      // Each address is checked before the count, so 101 valid addresses report the limit, while
      // 101 with one bad address report that address.
      for (const std::string& a : c.to)
        if (!ValidMailAddress(a)) return "--to: '" + a + "' is not a mail address";
      if (c.to.size() > 100) return "--to takes at most 100 addresses";
      break;
    }
  }
  return {};
}

std::string MaskSecret(std::string_view secret) {
  // Lengths are in bytes: a 16-byte token "abcdefghijklmnop" gives "****mnop", and a 15-byte one
  // gives just "****".
  if (secret.empty()) return {};
  if (secret.size() < 16) return "****";
  return "****" + std::string(secret.substr(secret.size() - 4));
}

std::string MaskedTarget(const NotifyChannel& c) {
  const ChannelSecrets& s = c.secrets;
  // Only DingTalk and Feishu append the signing secret; WeCom and email have no such field in
  // their target.
  const std::string signedBy = s.secret.empty() ? "" : " secret " + MaskSecret(s.secret);
  switch (c.kind) {
    case ChannelKind::DingTalk:
      return UrlFor(HostRole::DingTalkRobotHost, "https", "/robot/send?access_token=" + MaskSecret(s.token)) + signedBy;
    case ChannelKind::WeCom:
      return UrlFor(HostRole::WeComRobotHost, "https", "/cgi-bin/webhook/send?key=" + MaskSecret(s.key));
    case ChannelKind::Feishu:
      return UrlFor(HostRole::FeishuRobotHost, "https", "/open-apis/bot/v2/hook/" + MaskSecret(s.token)) + signedBy;
    case ChannelKind::Email:
      break;
  }
  // Email falls out of the switch to here; the user is shown in full and only the password is
  // masked.
  std::string t = c.smtpUrl + " from " + c.from + " to " + JoinAddresses(c.to);
  if (!c.user.empty()) t += " user " + c.user;
  if (!s.password.empty()) t += " password " + MaskSecret(s.password);
  return t;
}

std::string WithoutSecrets(std::string text, const NotifyChannel& c) {
  const ChannelSecrets& s = c.secrets;
  for (const std::string* secret : {&s.token, &s.key, &s.secret, &s.password}) {
    if (secret->empty()) continue;
    // The search resumes 4 bytes past the start of each replacement, just after the inserted
    // "****", so the mask is not searched again; e.g. secret "abc" in "abc abc" becomes "****
    // ****".
    for (std::size_t at = text.find(*secret); at != std::string::npos; at = text.find(*secret, at + 4))
      text.replace(at, secret->size(), "****");
  }
  return text;
}

std::string NotifyFilePath() { return DataFolder() + "/notify.ini"; }

ChannelsRead LoadChannels(const std::string& path) {
  ChannelsRead out;
  struct stat st {};
  // Only a missing file is silent, giving no channels and no error; any other stat failure is
  // reported with errno's text.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) out.error = EscapeForMessage(path) + ": " + std::strerror(errno);
    return out;
  }
  // A file copied in by hand and left readable by others is made private.
  if (S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) ::chmod(path.c_str(), st.st_mode & 0700);
  std::string bytes;
  if (std::string e = ReadRegularFile(path, kMaxChannelsFileBytes, "1 MB", bytes); !e.empty()) {
    out.error = e;
    return out;
  }
  int lineNo = 0;
  // Every parse failure clears the channels, so a caller never gets part of a malformed file; the
  // message carries the line number while lineNo is above 0.
  auto fail = [&](const std::string& why) {
    out.channels.clear();
    out.error = EscapeForMessage(path) + (lineNo > 0 ? ":" + std::to_string(lineNo) : std::string()) + ": " + why;
    return out;
  };
  NotifyChannel* current = nullptr;
  for (std::string_view line : SplitText(bytes, "\n")) {
    ++lineNo;
    // Stripping the carriage return lets a CRLF file read like an LF one.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string trimmed = TrimAsciiBlanks(line);
    // A comment must start the trimmed line; a '#' after a value is part of the value.
    if (trimmed.empty() || trimmed.front() == '#') continue;
    if (trimmed.front() == '[') {
      if (trimmed.back() != ']') return fail("a section line must be [NAME]");
      const std::string name(trimmed.substr(1, trimmed.size() - 2));
      if (!ValidChannelName(name)) return fail("not a channel name: " + EscapeForMessage(name));
      // Duplicate names are refused rather than merged.
      if (FindChannel(out.channels, name) != nullptr) return fail("a second channel named " + name);
      // push_back may move the vector, so current is taken again from back() after each section
      // line and never kept across one.
      out.channels.push_back({});
      current = &out.channels.back();
      current->name = name;
      continue;
    }
    const std::size_t eq = line.find('=');
    // A KEY=VALUE line before any section, or a line of neither form, fails the whole file.
    if (current == nullptr || eq == std::string_view::npos) return fail("expected [NAME] or KEY=VALUE");
    const std::string key = TrimAsciiBlanks(line.substr(0, eq));
    const std::string_view value = line.substr(eq + 1);  // verbatim: a password may end in a blank
    if (ReadSecretField(key, value, current->secrets)) continue;
    // This is asked after ReadSecretField, so "secrets" is never a secret key; the marker matches
    // with blanks around its value, e.g. "secrets= keyring ".
    if (key + "=" + TrimAsciiBlanks(value) == kSecretsInKeyring) {
      current->secretsInKeyring = true;
      continue;
    }
    if (key == "kind") {
      // The value is not trimmed here, so "kind=email " with a trailing blank is an unknown kind.
      const auto kind = ChannelKindNamed(value);
      if (!kind) return fail("unknown kind " + EscapeForMessage(value));
      current->kind = *kind;
    } else if (key == "smtp") {
      current->smtpUrl = std::string(value);
    } else if (key == "from") {
      current->from = std::string(value);
    } else if (key == "to") {
      // A later "to" line replaces the list instead of adding to it; for every key, the last line
      // in the section wins.
      current->to = SplitAddresses(value);
    } else if (key == "user") {
      current->user = std::string(value);
    } else {
      return fail("unknown key " + EscapeForMessage(key));
    }
  }
  // From here on, errors name the file without a line, since the keyring step and the checks are
  // not tied to one line.
  lineNo = 0;
  // Keyring values overwrite any secret fields the same section also wrote in the file; the first
  // channel the keyring cannot serve fails the whole load.
  for (NotifyChannel& c : out.channels)
    if (c.secretsInKeyring)
      if (std::string problem = SecretsFromKeyring(c); !problem.empty()) {
        out.channels.clear();
        out.error = EscapeForMessage(path) + ": " + problem;
        return out;
      }
  // The checks run after the keyring step, so a keyring channel's token is checked as it came from
  // the keyring.
  for (const NotifyChannel& c : out.channels)
    if (std::string problem = ChannelProblem(c); !problem.empty()) return fail("channel " + c.name + ": " + problem);
  return out;
}

bool SaveChannels(const std::string& path, const std::vector<NotifyChannel>& channels, std::string* error) {
  // The keyring is probed once per save; when the probe fails, every channel's secrets go into the
  // file.
  const bool keyring = KeyringProbe() == KeyringStatus::kOk;
  // Read before the file is replaced, so it lists the channels that kept secrets in the keyring
  // until now.
  const std::vector<std::string> inKeyringBefore = ChannelsInKeyring(path);
  // After a good write, names in inKeyringBefore but not here are removed from the keyring,
  // including a channel whose store failed this time and whose secrets therefore went to the file.
  std::vector<std::string> inKeyringNow;
  std::string text =
      keyring ? "# Quillark's delivery channels (quillark-cli notify). Their tokens and passwords are in the desktop "
                "keyring.\n"
              : "# Quillark's delivery channels (quillark-cli notify). Private: it holds robot tokens and passwords.\n";
  for (const NotifyChannel& c : channels) {
    text += "\n[" + c.name + "]\nkind=" + ChannelKindName(c.kind) + "\n";
    if (c.kind == ChannelKind::Email) {
      text += "smtp=" + c.smtpUrl + "\nfrom=" + c.from + "\nto=" + JoinAddresses(c.to) + "\n";
      if (!c.user.empty()) text += "user=" + c.user + "\n";
    }
    std::string fields;
    WriteSecretFields(c.secrets, fields);
    // The keyring first: the file then never names secrets it does not hold.
    if (!fields.empty() && keyring &&
        KeyringStore(kChannelKind, c.name, KeyringLabel(c.name), fields) == KeyringStatus::kOk) {
      // Reached only when the store succeeded; a failed store falls to the else branch and leaves
      // the secrets in the file, so the channel does not lose them.
      text += std::string(kSecretsInKeyring) + "\n";
      inKeyringNow.push_back(c.name);
    } else {
      text += fields;
    }
    WipeText(fields);
  }
  MakeParentFolders(path);
  // Mode 0600 holds for the new file whatever the old one had; Write and Commit must both succeed,
  // and the text, which may hold secrets, is wiped either way.
  AtomicFile file(path, 0600);
  const bool ok = file.Write(text) && file.Commit();
  WipeText(text);
  if (!ok) {
    // On failure the keyring items are left alone, so the old file's marker lines still find their
    // secrets.
    if (error != nullptr) *error = EscapeForMessage(path) + ": " + file.Error();
    return false;
  }
  // Secrets of channels gone from the file (removed, renamed) leave the keyring.
  for (const std::string& name : inKeyringBefore)
    if (std::find(inKeyringNow.begin(), inKeyringNow.end(), name) == inKeyringNow.end())
      KeyringRemove(kChannelKind, name);
  return true;
}

const NotifyChannel* FindChannel(const std::vector<NotifyChannel>& channels, std::string_view name) {
  // Linear search returning the first match; the pointer points into the vector and stays good
  // only while the vector is not changed.
  for (const NotifyChannel& c : channels)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace quillark
