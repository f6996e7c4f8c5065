/*
 * Wraps libsecret so the program's secrets live as items of one schema, looked up by a kind and a
 * name. Each public call takes one process-wide mutex, opens its own connection to the secret
 * service, and releases the connection, errors, attribute tables and search results through small
 * holders when it returns. Lookups and removals search for items; stores first check that the
 * default collection can be used. A global flag decides whether calls may unlock, and so prompt,
 * or must report kLocked. Every failure becomes a KeyringStatus plus a text.
 */
#include "core/secrets/keyring.h"

#include <libsecret/secret.h>
#include <openssl/crypto.h>

#include <atomic>
#include <mutex>

namespace quillark {
namespace {

// Read by every call without holding the mutex; it is atomic so one thread can set it while
// another call reads it.
std::atomic<bool> promptsAllowed{false};

// Calls into the service one at a time: a key is created once even when two
// threads of a process save at the same moment.
std::mutex& KeyringMutex() {
  static std::mutex m;
  return m;
}

// Built once, on first use, by a thread-safe static initializer. The attribute slots after the
// second stay zeroed by s{}, which ends libsecret's attribute list.
const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "io.quillark.Secret";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "kind";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    s.attributes[1].name = "name";
    s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// Owns the GError that a libsecret call fills in and frees it at scope end, so every early return
// releases it. Message still gives a text when the call failed without setting one.
struct ErrorHolder {
  GError* e = nullptr;
  ~ErrorHolder() {
    if (e != nullptr) g_error_free(e);
  }
  const char* Message() const { return e != nullptr && e->message != nullptr ? e->message : "unknown error"; }
};

// Copies the views into std::string because secret_attributes_build needs NUL-terminated strings
// and a nullptr to end its argument list.
struct Attributes {
  GHashTable* table;
  Attributes(std::string_view kind, std::string_view name) {
    const std::string k(kind), n(name);
    table = secret_attributes_build(Schema(), "kind", k.c_str(), "name", n.c_str(), nullptr);
  }
  ~Attributes() { g_hash_table_unref(table); }
};

// Owns a search result: the list and its items' references. An empty result is nullptr, which
// g_list_free_full accepts.
struct Items {
  GList* list = nullptr;
  ~Items() { g_list_free_full(list, g_object_unref); }
};

KeyringStatus Fail(KeyringStatus status, std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return status;
}

// The service lost on the bus reads as no service at all.
KeyringStatus FromError(const ErrorHolder& e, std::string* error, std::string_view what) {
  // For example, NameHasNoOwner from a D-Bus call gives kNoService with "searching the keyring:
  // <message>". Any other error domain or code gives kError.
  const bool gone = e.e != nullptr && e.e->domain == G_DBUS_ERROR &&
                    (e.e->code == G_DBUS_ERROR_SERVICE_UNKNOWN || e.e->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
                     e.e->code == G_DBUS_ERROR_DISCONNECTED);
  return Fail(gone ? KeyringStatus::kNoService : KeyringStatus::kError, error,
              std::string(what) + ": " + e.Message());
}

struct Service {
  SecretService* service = nullptr;
  ~Service() {
    if (service != nullptr) g_object_unref(service);
  }
};

// Any failure to connect is reported as kNoService, whatever the error, unlike FromError.
KeyringStatus Connect(Service& s, std::string* error) {
  ErrorHolder e;
  s.service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &e.e);
  if (s.service == nullptr) return Fail(KeyringStatus::kNoService, error, std::string("no secret service: ") + e.Message());
  return KeyringStatus::kOk;
}

// The default collection, unlocked if prompts are allowed.
KeyringStatus DefaultCollectionReady(SecretService* service, std::string* error) {
  ErrorHolder e;
  // A null collection with no error means nothing holds the default alias. With prompts allowed
  // this returns kOk and leaves the creation to the store that follows.
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &e.e);
  if (collection == nullptr) {
    if (e.e != nullptr) return FromError(e, error, "the keyring's default collection");
    // Creating one asks the user for a password.
    if (!promptsAllowed) return Fail(KeyringStatus::kLocked, error, "the keyring has no default collection yet");
    return KeyringStatus::kOk;
  }
  KeyringStatus status = KeyringStatus::kOk;
  if (secret_collection_get_locked(collection)) {
    if (!promptsAllowed) {
      status = Fail(KeyringStatus::kLocked, error, "the keyring is locked");
    } else {
      // The unlock call takes a list, so a one-node list is built on the stack. It returns the
      // number of objects unlocked, so a value below 1 means the collection is still locked.
      GList objects{collection, nullptr, nullptr};
      ErrorHolder u;
      if (secret_service_unlock_sync(service, &objects, nullptr, nullptr, &u.e) < 1)
        status = u.e != nullptr ? FromError(u, error, "unlocking the keyring")
                                : Fail(KeyringStatus::kLocked, error, "the keyring stayed locked");
    }
  }
  g_object_unref(collection);
  return status;
}

KeyringStatus Search(SecretService* service, std::string_view kind, std::string_view name, bool loadSecrets,
                     Items& items, std::string* error) {
  Attributes attributes(kind, name);
  // Secrets are loaded only for a lookup. The unlock flag, which may prompt, is added only when
  // prompts are allowed. Without it, locked items can come back still locked, which the callers
  // check.
  int flags = loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE;
  if (promptsAllowed) flags |= SECRET_SEARCH_UNLOCK;
  ErrorHolder e;
  items.list = secret_service_search_sync(service, Schema(), attributes.table, static_cast<SecretSearchFlags>(flags),
                                          nullptr, &e.e);
  if (e.e != nullptr) return FromError(e, error, "searching the keyring");
  return items.list == nullptr ? KeyringStatus::kNotFound : KeyringStatus::kOk;
}

}  // namespace

void AllowKeyringPrompts(bool allow) { promptsAllowed = allow; }

KeyringStatus KeyringLookup(std::string_view kind, std::string_view name, std::string& secret, std::string* error) {
  std::lock_guard lock(KeyringMutex());
  Service s;
  if (KeyringStatus status = Connect(s, error); status != KeyringStatus::kOk) return status;
  Items items;
  if (KeyringStatus status = Search(s.service, kind, name, true, items, error); status != KeyringStatus::kOk)
    return status;
  // Only the first item of the result is read.
  auto* item = static_cast<SecretItem*>(items.list->data);
  if (secret_item_get_locked(item)) return Fail(KeyringStatus::kLocked, error, "the keyring is locked");
  SecretValue* value = secret_item_get_secret(item);
  if (value == nullptr) return Fail(KeyringStatus::kError, error, "the keyring gave no secret for its item");
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // The old contents of `secret` are wiped before the new bytes are written. The copy uses the
  // explicit length, so zero bytes inside the secret are kept.
  WipeText(secret);
  secret.assign(bytes, length);
  secret_value_unref(value);
  return KeyringStatus::kOk;
}

KeyringStatus KeyringStore(std::string_view kind, std::string_view name, std::string_view label,
                           std::string_view secret, std::string* error) {
  std::lock_guard lock(KeyringMutex());
  Service s;
  if (KeyringStatus status = Connect(s, error); status != KeyringStatus::kOk) return status;
  // Checked first so that, with prompts off, a locked or missing collection gives kLocked instead
  // of the store call trying to unlock or create it.
  if (KeyringStatus status = DefaultCollectionReady(s.service, error); status != KeyringStatus::kOk) return status;
  Attributes attributes(kind, name);
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  const std::string l(label);
  ErrorHolder e;
  const gboolean stored = secret_service_store_sync(s.service, Schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                                    l.c_str(), value, nullptr, &e.e);
  secret_value_unref(value);
  if (!stored) return FromError(e, error, "storing in the keyring");
  return KeyringStatus::kOk;
}

KeyringStatus KeyringRemove(std::string_view kind, std::string_view name, std::string* error) {
  std::lock_guard lock(KeyringMutex());
  Service s;
  if (KeyringStatus status = Connect(s, error); status != KeyringStatus::kOk) return status;
  Items items;
  if (KeyringStatus status = Search(s.service, kind, name, false, items, error); status != KeyringStatus::kOk)
    return status;
  // Stops at the first locked item or failed deletion. Items deleted before that stay deleted.
  for (GList* at = items.list; at != nullptr; at = at->next) {
    auto* item = static_cast<SecretItem*>(at->data);
    if (secret_item_get_locked(item)) return Fail(KeyringStatus::kLocked, error, "the keyring is locked");
    ErrorHolder e;
    if (!secret_item_delete_sync(item, nullptr, &e.e)) return FromError(e, error, "removing from the keyring");
  }
  return KeyringStatus::kOk;
}

KeyringStatus KeyringProbe(std::string* error) {
  std::lock_guard lock(KeyringMutex());
  Service s;
  if (KeyringStatus status = Connect(s, error); status != KeyringStatus::kOk) return status;
  return DefaultCollectionReady(s.service, error);
}

std::string KeyringStatusText(KeyringStatus status) {
  switch (status) {
    case KeyringStatus::kOk: return "the keyring answered";
    case KeyringStatus::kNotFound: return "the keyring holds no such item";
    case KeyringStatus::kNoService: return "no secret service (desktop keyring) answers";
    case KeyringStatus::kLocked: return "the keyring is locked";
    case KeyringStatus::kError: return "the keyring failed";
  }
  // Reached only for a value outside the enum's five cases.
  return "the keyring failed";
}

// OPENSSL_cleanse overwrites the bytes in a way the compiler cannot drop as a dead store. clear()
// then sets the size to zero but keeps the buffer.
void WipeText(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

}  // namespace quillark
