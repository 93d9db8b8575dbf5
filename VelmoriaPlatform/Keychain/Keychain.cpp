/*
 * Stores, reads and deletes secrets through libsecret's Secret Service calls. Each operation on
 * items opens its own service connection, builds an attribute table, searches with it and then
 * walks the items found, so no connection or result outlives a call. GLib errors are turned into
 * KeychainError by errorFrom, while the smart pointers and ItemList release the C objects even
 * when a throw cuts the work short. The cancellable and the prompt reporting come from prompts_,
 * which the Keychain shares with its owner.
 */
#include "VelmoriaPlatform/Keychain/Keychain.h"

#include <libsecret/secret.h>

#include <memory>
#include <optional>
#include <utility>

#include "VelmoriaPlatform/Keychain/KeychainSecretService.h"

namespace velmoria::platform {

namespace {

// The Secret Service itself rather than libsecret's password helpers: those
// may fall back to a file of their own, and secrets must live in the keyring
// or nowhere.
const SecretSchema* secretSchema() {
  // Built once, on first use; being static, the returned pointer stays valid for the whole run.
  // Zero-initialising the value leaves the attribute entry after "account" with a null name, which
  // is how libsecret finds the end of the list.
  static const SecretSchema schema = [] {
    SecretSchema value{};
    value.name = "com.velmoria.remote.Secret";
    // With no flags set, a search matches the schema name as well as the attributes.
    value.flags = SECRET_SCHEMA_NONE;
    value.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    value.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return value;
  }();
  return &schema;
}

constexpr const char* kContentType = "application/octet-stream";

// These deleters make no null check because unique_ptr calls its deleter only for a non-null
// pointer.
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// The items a search returned, released together.
class ItemList {
 public:
  // Takes over the list nodes and one reference on each item. Copying is deleted because two
  // owners would release both twice.
  explicit ItemList(GList* list) : list_(list) {}
  ~ItemList() { g_list_free_full(list_, g_object_unref); }
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;

  // GLib represents an empty list as a null pointer, which the destructor and forEach also accept.
  bool empty() const { return list_ == nullptr; }
  template <typename Visit>
  void forEach(Visit&& visit) const {
    for (GList* node = list_; node != nullptr; node = node->next) {
      visit(SECRET_ITEM(node->data));
    }
  }

 private:
  GList* list_;
};

// Tells a missing or vanished service from one that answered with a failure. Error codes are only
// unique within their domain, so the closed-connection case, a G_IO_ERROR, is matched apart from
// the D-Bus codes.
bool meansNoService(const GError* error) {
  static constexpr GDBusError absent[] = {
      G_DBUS_ERROR_SERVICE_UNKNOWN,    G_DBUS_ERROR_NAME_HAS_NO_OWNER, G_DBUS_ERROR_NO_SERVER,
      G_DBUS_ERROR_DISCONNECTED,       G_DBUS_ERROR_SPAWN_EXEC_FAILED, G_DBUS_ERROR_SPAWN_FAILED,
      G_DBUS_ERROR_SPAWN_CHILD_EXITED,
  };
  for (GDBusError code : absent) {
    if (g_error_matches(error, G_DBUS_ERROR, code)) return true;
  }
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED);
}

KeychainError unavailableError(const std::string& detail) {
  return KeychainError(KeychainStatus::unavailable,
                       "No keyring is available: no Secret Service (such as GNOME Keyring or "
                       "KWallet) answers on the session bus (" +
                           detail + ").");
}

KeychainError lockedError(const std::string& detail) {
  return KeychainError(KeychainStatus::locked,
                       "The keyring is locked; unlock it and try again (" + detail + ").");
}

// Needs a non-null error. The action completes "could not ...", so callers pass a bare verb
// phrase: "store an item" gives "The keyring could not store an item (...)". Unavailable, locked
// and cancelled errors have their own sentences and ignore it.
KeychainError errorFrom(const GError* error, const std::string& action) {
  const std::string detail = error->message != nullptr ? error->message : "no detail";
  if (meansNoService(error)) return unavailableError(detail);
  if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return lockedError(detail);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return KeychainError(KeychainStatus::failed, "The keyring call was called off (" + detail + ").");
  }
  return KeychainError(KeychainStatus::failed, "The keyring could not " + action + " (" + detail + ").");
}

// What the calls of one Keychain share: its prompts' cancellable, if any.
GCancellable* cancellableOf(const KeychainPrompts* prompts) {
  return prompts != nullptr ? prompts->cancellable() : nullptr;
}

ServicePtr connectService(const KeychainPrompts* prompts) {
  GError* raw = nullptr;
  SecretService* service = openKeychainSecretService(prompts, cancellableOf(prompts), &raw);
  ErrorPtr error(raw);
  if (service == nullptr) {
    // Cancellation is singled out so that it reports status failed; any other failure to open the
    // service counts as unavailable, even one that meansNoService does not list.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      throw errorFrom(error.get(), "be reached");
    }
    // Without a session bus or a Secret Service on it there is no keyring.
    throw unavailableError(error ? error->message : "no session bus");
  }
  return ServicePtr(service);
}

// Attributes borrow the strings they point at: keep those alive meanwhile.
TablePtr attributesOf(const std::string& service, const std::string* account) {
  // The table has no free functions, so releasing it leaves the strings alone. A null account
  // leaves that key out, and the search then matches the service's items under any account.
  TablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  if (account != nullptr) {
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account->c_str()));
  }
  return table;
}

GList* search(SecretService* service, GHashTable* attributes, int flags, GCancellable* cancellable,
              const std::string& action) {
  GError* raw = nullptr;
  GList* found = secret_service_search_sync(service, secretSchema(), attributes,
                                            static_cast<SecretSearchFlags>(flags), cancellable, &raw);
  ErrorPtr error(raw);
  // Success is judged by the error, not by the list, since a null list just means that nothing
  // matched.
  if (error) {
    g_list_free_full(found, g_object_unref);
    throw errorFrom(error.get(), action);
  }
  return found;
}

void requireUnlocked(SecretItem* item) {
  // Unlocking was asked for in the search; still locked means the user said no.
  if (secret_item_get_locked(item)) throw lockedError("an item stayed locked");
}

std::optional<Bytes> secretOf(SecretItem* item) {
  // Null when the search did not load a secret for this item.
  ValuePtr value(secret_item_get_secret(item));
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  // Copies the bytes before ValuePtr releases the value that owns them. A zero length gives an
  // empty Bytes, which callers can tell from nullopt, the sign of no secret.
  return Bytes(bytes, bytes + length);
}

// Without SECRET_SEARCH_ALL a search stops at one match, so loadAll would return at most one item.
// Changes leave out LOAD_SECRETS because save and remove never read the old secret.
constexpr int kLoadFlags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS;
constexpr int kChangeFlags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;

}  // namespace

Keychain::Keychain(std::string service, std::string label, std::shared_ptr<const KeychainPrompts> prompts)
    : service_(std::move(service)), label_(std::move(label)), prompts_(std::move(prompts)) {}

std::vector<KeychainItem> Keychain::loadAll() const {
  ServicePtr service = connectService(prompts_.get());
  TablePtr attributes = attributesOf(service_, nullptr);
  ItemList items(
      search(service.get(), attributes.get(), kLoadFlags, cancellableOf(prompts_.get()), "read its items"));
  std::vector<KeychainItem> result;
  items.forEach([&](SecretItem* item) {
    // Comes before the secret is read: a locked item has none loaded and would otherwise be left
    // out silently. One item that stays locked therefore fails the whole call.
    requireUnlocked(item);
    TablePtr itemAttributes(secret_item_get_attributes(item));
    const auto* account = static_cast<const char*>(g_hash_table_lookup(itemAttributes.get(), "account"));
    std::optional<Bytes> secret = secretOf(item);
    if (account == nullptr || !secret) return;
    result.push_back(KeychainItem{account, std::move(*secret)});
  });
  return result;
}

Bytes Keychain::load(const std::string& account) const {
  ServicePtr service = connectService(prompts_.get());
  TablePtr attributes = attributesOf(service_, &account);
  ItemList items(
      search(service.get(), attributes.get(), kLoadFlags, cancellableOf(prompts_.get()), "read an item"));
  std::optional<Bytes> found;
  items.forEach([&](SecretItem* item) {
    requireUnlocked(item);
    // The first item with a secret wins, yet the walk goes on, so a later duplicate that is still
    // locked makes the call throw too.
    if (!found) found = secretOf(item);
  });
  if (!found) {
    throw KeychainError(KeychainStatus::itemNotFound,
                        "The keyring holds no item for " + account + " in " + service_ + ".");
  }
  // The explicit move is needed because found is an optional, not the returned type; without it
  // the bytes would be copied.
  return std::move(*found);
}

void Keychain::save(const std::string& account, ByteView secret) const {
  GCancellable* cancellable = cancellableOf(prompts_.get());
  ServicePtr service = connectService(prompts_.get());
  TablePtr attributes = attributesOf(service_, &account);
  // An empty view may hold a null data pointer, so an empty string stands in for it.
  const auto* data = secret.empty() ? "" : reinterpret_cast<const gchar*>(secret.data());
  // The explicit length keeps NUL bytes: the three bytes 41 00 42 are stored as three, where a
  // length of -1 would make libsecret stop at the first NUL.
  ValuePtr value(secret_value_new(data, static_cast<gssize>(secret.size()), kContentType));
  ItemList items(search(service.get(), attributes.get(), kChangeFlags, cancellable, "look up an item"));
  // Only an account with no item reaches the store call, which creates one in the default
  // collection. The label is built here alone, so an update keeps the item's existing label.
  if (items.empty()) {
    const std::string label = (label_.empty() ? service_ : label_) + " (" + account + ")";
    GError* raw = nullptr;
    secret_service_store_sync(service.get(), secretSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                              label.c_str(), value.get(), cancellable, &raw);
    ErrorPtr error(raw);
    if (error) throw errorFrom(error.get(), "store an item");
    return;
  }
  // Update in place, wherever the item lives, so no second copy appears.
  items.forEach([&](SecretItem* item) {
    requireUnlocked(item);
    GError* raw = nullptr;
    secret_item_set_secret_sync(item, value.get(), cancellable, &raw);
    ErrorPtr error(raw);
    // Items are updated one by one with no rollback: if the second of three fails, the first
    // already holds the new secret and the other two keep the old one.
    if (error) throw errorFrom(error.get(), "update an item");
  });
}

void Keychain::remove(const std::string& account) const {
  GCancellable* cancellable = cancellableOf(prompts_.get());
  ServicePtr service = connectService(prompts_.get());
  TablePtr attributes = attributesOf(service_, &account);
  ItemList items(search(service.get(), attributes.get(), kChangeFlags, cancellable, "look up an item"));
  // Deletes each duplicate of the account in turn; with an empty list the body never runs and the
  // call simply returns.
  items.forEach([&](SecretItem* item) {
    requireUnlocked(item);
    GError* raw = nullptr;
    secret_item_delete_sync(item, cancellable, &raw);
    ErrorPtr error(raw);
    if (error) throw errorFrom(error.get(), "remove an item");
  });
}

std::optional<KeychainStatus> Keychain::whyUnusable() const {
  try {
    ServicePtr service = connectService(prompts_.get());
    GError* raw = nullptr;
    // Looks up the default collection instead of searching for items, because a search with the
    // unlock flag could raise a prompt.
    std::unique_ptr<SecretCollection, ObjectUnref> collection(
        secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                         cancellableOf(prompts_.get()), &raw));
    ErrorPtr error(raw);
    // Checked before the null test, since a failed lookup also returns null and would hide its
    // real status. Only the status is kept; the message is dropped.
    if (error) return errorFrom(error.get(), "find its keyring").status();
    // A Secret Service without a keyring to keep new secrets in.
    if (!collection) return KeychainStatus::unavailable;
    if (secret_collection_get_locked(collection.get())) return KeychainStatus::locked;
    return std::nullopt;
  } catch (const KeychainError& error) {
    return error.status();
  }
}

}  // namespace velmoria::platform
