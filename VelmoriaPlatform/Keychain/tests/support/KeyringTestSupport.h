#pragma once

// Helpers for tests that run against a real Secret Service on a private
// session bus (scripts/with-test-services starts one): skipping where none
// answers, unique service names, and items made as another program would.

#include <libsecret/secret.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "VelmoriaPlatform/Keychain/Keychain.h"

namespace velmoria::platform::testing {

// Empty when a keyring answers; otherwise why the test must skip.
inline std::string keyringSkipReason() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    return "DBUS_SESSION_BUS_ADDRESS is unset: no session bus with a keyring here "
           "(scripts/with-test-services starts one)";
  }
  try {
    (void)Keychain("com.velmoria.remote.test.probe").loadAll();
  } catch (const KeychainError& error) {
    if (error.status() == KeychainStatus::unavailable) return error.what();
    throw;
  }
  return {};
}

// A service name no other test run uses, so runs never see each other's items.
inline std::string uniqueTestService(const std::string& what) {
  static std::atomic<int> counter{0};
  return "com.velmoria.remote.test." + what + "." + std::to_string(getpid()) + "." +
         std::to_string(counter++);
}

// An item of another program: its own schema name and attributes.
class ForeignItem {
 public:
  ForeignItem(std::string schemaName, std::map<std::string, std::string> attributes)
      : schemaName_(std::move(schemaName)), attributes_(std::move(attributes)) {
    int index = 0;
    schema_.name = schemaName_.c_str();
    schema_.flags = SECRET_SCHEMA_NONE;
    for (const auto& [name, value] : attributes_) {
      schema_.attributes[index++] = {name.c_str(), SECRET_SCHEMA_ATTRIBUTE_STRING};
    }
  }
  ~ForeignItem() { clear(); }
  ForeignItem(const ForeignItem&) = delete;
  ForeignItem& operator=(const ForeignItem&) = delete;

  bool store(const std::string& secret) {
    return call([&](SecretService* service, GHashTable* table, GError** error) {
      SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
      const bool stored = secret_service_store_sync(service, &schema_, table, SECRET_COLLECTION_DEFAULT,
                                                    "foreign item", value, nullptr, error);
      secret_value_unref(value);
      return stored;
    });
  }

  std::optional<std::string> lookup() {
    std::optional<std::string> found;
    call([&](SecretService* service, GHashTable* table, GError** error) {
      SecretValue* value = secret_service_lookup_sync(service, &schema_, table, nullptr, error);
      if (value == nullptr) return false;
      gsize length = 0;
      const gchar* data = secret_value_get(value, &length);
      found = std::string(data, length);
      secret_value_unref(value);
      return true;
    });
    return found;
  }

  void clear() {
    call([&](SecretService* service, GHashTable* table, GError** error) {
      return secret_service_clear_sync(service, &schema_, table, nullptr, error);
    });
  }

 private:
  template <typename Body>
  bool call(Body&& body) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service == nullptr) {
      g_clear_error(&error);
      return false;
    }
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    for (const auto& [name, value] : attributes_) {
      g_hash_table_insert(table, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
    }
    const bool done = body(service, table, &error);
    g_hash_table_unref(table);
    g_object_unref(service);
    g_clear_error(&error);
    return done;
  }

  std::string schemaName_;
  std::map<std::string, std::string> attributes_;
  SecretSchema schema_{};
};

}  // namespace velmoria::platform::testing
