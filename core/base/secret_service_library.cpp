/*
 * Opens libsecret at run time and fills a table of function pointers from it, which the credential
 * store calls through. The table is handed out only when every symbol was found, so its users need
 * not test single pointers. The outcome of the first attempt, good or bad, is kept for the life of
 * the process.
 */
#include "base/secret_service_library.hpp"

#include <dlfcn.h>

#include <string>

#include <fmt/format.h>

namespace vexmoor::secret_service {
namespace {

// The run-time name (SONAME) of libsecret, package libsecret-1-0.
constexpr const char* library_name = "libsecret-1.so.0";

// Records only the first name not found; later failures leave `missing` as it is, so the error
// names one symbol.
template <class Function>
bool resolve(void* handle, const char* name, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  if (function == nullptr && missing.empty()) missing = name;
  return function != nullptr;
}

Result<const Library*> load() {
  // GLib's symbols come with libsecret, which depends on it.
  void* handle = ::dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror may return null, which must not reach the formatter as a string.
    const char* reason = ::dlerror();
    return Error::config(fmt::format("cannot load {} for the Secret Service: {}", library_name,
                                     reason != nullptr ? reason : "unknown reason"));
  }
  // Static because the returned pointer has to outlive this call.
  static Library calls{};
  std::string missing;
  resolve(handle, "secret_attributes_build", calls.attributes_build, missing);
  resolve(handle, "secret_service_lookup_sync", calls.lookup_sync, missing);
  resolve(handle, "secret_service_search_sync", calls.search_sync, missing);
  resolve(handle, "secret_service_store_sync", calls.store_sync, missing);
  resolve(handle, "secret_item_set_secret_sync", calls.item_set_secret_sync, missing);
  resolve(handle, "secret_value_new", calls.value_new, missing);
  resolve(handle, "secret_value_get", calls.value_get, missing);
  resolve(handle, "secret_value_unref", calls.value_unref, missing);
  resolve(handle, "g_hash_table_unref", calls.hash_table_unref, missing);
  resolve(handle, "g_error_free", calls.error_free, missing);
  resolve(handle, "g_list_free_full", calls.list_free_full, missing);
  resolve(handle, "g_object_unref", calls.object_unref, missing);
  if (!missing.empty()) {
    // Kept loaded all the same: GLib may have started threads of its own.
    return Error::config(fmt::format("{} lacks {}", library_name, missing));
  }
  return &calls;
}

}  // namespace

Result<const Library*> library() {
  // A failure is kept too: after installing the library, the program must be restarted to find it.
  static const Result<const Library*> loaded = load();
  return loaded;
}

}  // namespace vexmoor::secret_service
