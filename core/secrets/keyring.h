// The desktop's secret service (GNOME Keyring, KWallet) through libsecret:
// the few secrets of the program (the key that seals the session's cookies,
// the channels' tokens and passwords) are items of one schema,
// "io.quillark.Secret", with the attributes kind and name, in the default
// collection.
//
// A locked collection is unlocked only when prompts are allowed (the window
// allows them): a run started by a timer has nobody to answer a prompt, so
// it gets kLocked at once and falls back.
#pragma once

#include <string>
#include <string_view>

namespace quillark {

enum class KeyringStatus {
  kOk,
  kNotFound,   // the service answered; it holds no such item
  kNoService,  // no D-Bus session, or no secret service on it
  kLocked,     // the collection is locked and no prompt may be shown
  kError,      // anything else; the text says what
};

// The item kinds.
inline constexpr std::string_view kSessionKeyKind = "session-key";
inline constexpr std::string_view kChannelKind = "channel";

// Whether an unlock prompt may be shown (false until the window says so).
void AllowKeyringPrompts(bool allow);

// The secret of the item (kind, name) into `secret`. `error` gets the reason
// for any status but kOk and kNotFound; it never holds a secret.
KeyringStatus KeyringLookup(std::string_view kind, std::string_view name, std::string& secret,
                            std::string* error = nullptr);
// Stores (or replaces) the item (kind, name) in the default collection;
// `label` is what the keyring's own tools show for it.
KeyringStatus KeyringStore(std::string_view kind, std::string_view name, std::string_view label,
                           std::string_view secret, std::string* error = nullptr);
// Removes the item (kind, name); kNotFound when there was none.
KeyringStatus KeyringRemove(std::string_view kind, std::string_view name, std::string* error = nullptr);
// Whether a secret service answers and its default collection can be used
// now (kOk), is locked, or there is none.
KeyringStatus KeyringProbe(std::string* error = nullptr);

// "no secret service", "the keyring is locked", ... for messages.
std::string KeyringStatusText(KeyringStatus status);

// Overwrites the bytes of `text` before it is released.
void WipeText(std::string& text);

}  // namespace quillark
