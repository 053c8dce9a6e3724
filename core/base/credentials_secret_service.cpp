// The system credential store: the Secret Service (gnome-keyring, KWallet)
// reached through libsecret, which is loaded on first use.
#include <memory>
#include <string>

#include <fmt/format.h>

#include "base/secret_service_library.hpp"
#include "base/text.hpp"
#include "vexmoor/config.hpp"

namespace vexmoor {
namespace {

using secret_service::Library;

constexpr const char* service_name = "vexmoor";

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

// Owners of what libsecret hands out, released through the loaded library.
struct Release {
  const Library* calls;
  void operator()(GHashTable* table) const { calls->hash_table_unref(table); }
  void operator()(SecretValue* value) const { calls->value_unref(value); }
  void operator()(GError* error) const { calls->error_free(error); }
  void operator()(GList* items) const { calls->list_free_full(items, calls->object_unref); }
};
using AttributesPtr = std::unique_ptr<GHashTable, Release>;
using SecretValuePtr = std::unique_ptr<SecretValue, Release>;
using ErrorPtr = std::unique_ptr<GError, Release>;
using ItemListPtr = std::unique_ptr<GList, Release>;

Error store_error(const Library* calls, GError* raw) {
  const ErrorPtr error(raw, Release{calls});
  return Error::config(error && error->message ? error->message
                                               : "unknown credential store failure");
}

class SecretServiceEntry final : public CredentialEntry {
 public:
  explicit SecretServiceEntry(std::string user) : user_(std::move(user)) {}

  Result<std::string> read_secret() const override {
    auto loaded = secret_service::library();
    if (!loaded) return std::move(loaded).error();
    const Library* calls = *loaded;
    GError* error = nullptr;
    const SecretValuePtr value(
        calls->lookup_sync(nullptr, credential_schema(), attributes(calls).get(), nullptr, &error),
        Release{calls});
    if (error != nullptr) return store_error(calls, error);
    if (!value) return Error::config(missing_credential_text);
    gsize length = 0;
    const gchar* bytes = calls->value_get(value.get(), &length);
    return std::string(bytes, length);
  }

  Result<void> write_secret(const std::string& secret) const override {
    auto loaded = secret_service::library();
    if (!loaded) return std::move(loaded).error();
    const Library* calls = *loaded;
    const AttributesPtr attrs = attributes(calls);
    const SecretValuePtr value(
        calls->value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"),
        Release{calls});
    // Storing replaces only an item of our own schema; an item made by
    // another tool would stay beside it and could still be the one a lookup
    // returns. So every existing item is updated in place, and a new one is
    // made only when there is none.
    GError* error = nullptr;
    const ItemListPtr items(calls->search_sync(nullptr, credential_schema(), attrs.get(),
                                               SECRET_SEARCH_ALL, nullptr, &error),
                            Release{calls});
    if (error != nullptr) return store_error(calls, error);
    for (GList* node = items.get(); node != nullptr; node = node->next) {
      // A plain cast: the SECRET_ITEM macro would call into GObject's type
      // system, which is not linked.
      auto* item = static_cast<SecretItem*>(node->data);
      if (!calls->item_set_secret_sync(item, value.get(), nullptr, &error))
        return store_error(calls, error);
    }
    if (items) return {};
    const std::string label = fmt::format("{} {}", service_name, user_);
    if (!calls->store_sync(nullptr, credential_schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                           label.c_str(), value.get(), nullptr, &error)) {
      return store_error(calls, error);
    }
    return {};
  }

 private:
  AttributesPtr attributes(const Library* calls) const {
    return AttributesPtr(calls->attributes_build(credential_schema(), "service", service_name,
                                                 "username", user_.c_str(), nullptr),
                         Release{calls});
  }

  std::string user_;
};

class SecretServiceStore final : public CredentialStore {
 public:
  Result<std::unique_ptr<CredentialEntry>> get_entry(const std::string& user) const override {
    // Attribute values travel over D-Bus as strings: no NUL, valid UTF-8.
    if (user.find('\0') != std::string::npos || !text::is_valid_utf8(user)) {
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
