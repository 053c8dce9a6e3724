// The system credential store: the Secret Service (gnome-keyring, KWallet)
// reached through libsecret.
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include <fmt/format.h>

#include "vexmoor/config.hpp"

namespace vexmoor {
namespace {

constexpr const char* service_name = "vexmoor";

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ItemListFree {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// DONT_MATCH_NAME: items match on service and username alone, whichever
// schema stored them, so entries made with secret-tool or by other programs
// are found too.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = [] {
    SecretSchema value{};
    value.name = "org.vexmoor.Credential";
    value.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    value.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    value.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    value.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return value;
  }();
  return &schema;
}

Error store_error(GError* raw) {
  const ErrorPtr error(raw);
  return Error::config(error && error->message ? error->message : "unknown credential store failure");
}

class SecretServiceEntry final : public CredentialEntry {
 public:
  explicit SecretServiceEntry(std::string user) : user_(std::move(user)) {}

  Result<std::string> read_secret() const override {
    GError* error = nullptr;
    const SecretValuePtr value(
        secret_service_lookup_sync(nullptr, credential_schema(), attributes().get(), nullptr, &error));
    if (error != nullptr) return store_error(error);
    if (!value) return Error::config(missing_credential_text);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
  }

  Result<void> write_secret(const std::string& secret) const override {
    const AttributesPtr attrs = attributes();
    const SecretValuePtr value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    // Storing replaces only an item of our own schema; an item made by
    // another tool would stay beside it and could still be the one a lookup
    // returns. So every existing item is updated in place, and a new one is
    // made only when there is none.
    GError* error = nullptr;
    const ItemListPtr items(secret_service_search_sync(nullptr, credential_schema(), attrs.get(),
                                                       SECRET_SEARCH_ALL, nullptr, &error));
    if (error != nullptr) return store_error(error);
    for (GList* node = items.get(); node != nullptr; node = node->next) {
      if (!secret_item_set_secret_sync(SECRET_ITEM(node->data), value.get(), nullptr, &error)) {
        return store_error(error);
      }
    }
    if (items) return {};
    const std::string label = fmt::format("{} {}", service_name, user_);
    if (!secret_service_store_sync(nullptr, credential_schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                   label.c_str(), value.get(), nullptr, &error)) {
      return store_error(error);
    }
    return {};
  }

 private:
  AttributesPtr attributes() const {
    return AttributesPtr(secret_attributes_build(credential_schema(), "service", service_name,
                                                 "username", user_.c_str(), nullptr));
  }

  std::string user_;
};

class SecretServiceStore final : public CredentialStore {
 public:
  Result<std::unique_ptr<CredentialEntry>> get_entry(const std::string& user) const override {
    // Attribute values travel over D-Bus as strings: no NUL, valid UTF-8.
    if (user.find('\0') != std::string::npos || !g_utf8_validate(user.data(), static_cast<gssize>(user.size()), nullptr)) {
      return Error::config("invalid credential user name");
    }
    return std::unique_ptr<CredentialEntry>(std::make_unique<SecretServiceEntry>(user));
  }
};

}  // namespace

const CredentialStore& system_credential_store() {
  static const SecretServiceStore store;
  return store;
}

Result<std::unique_ptr<CredentialEntry>> get_entry(const std::string& user) {
  return system_credential_store().get_entry(user);
}

}  // namespace vexmoor
