// libsecret, loaded when the credential store is first used rather than at
// start-up: it brings GLib, GIO and a dozen more libraries that a run which
// never touches the store (help, a configuration error, IBKR) would load for
// nothing.
#pragma once

#include <libsecret/secret.h>

#include "vexmoor/error.hpp"

namespace vexmoor::secret_service {

// The calls the credential store makes, taken from the loaded library.
struct Library {
  decltype(&::secret_attributes_build) attributes_build;
  decltype(&::secret_service_lookup_sync) lookup_sync;
  decltype(&::secret_service_search_sync) search_sync;
  decltype(&::secret_service_store_sync) store_sync;
  decltype(&::secret_item_set_secret_sync) item_set_secret_sync;
  decltype(&::secret_value_new) value_new;
  decltype(&::secret_value_get) value_get;
  decltype(&::secret_value_unref) value_unref;
  decltype(&::g_hash_table_unref) hash_table_unref;
  decltype(&::g_error_free) error_free;
  decltype(&::g_list_free_full) list_free_full;
  decltype(&::g_object_unref) object_unref;
};

// Loads the library on the first call (once per process, thread-safe) and
// keeps it loaded. Fails with a configuration error naming the library when
// it is not installed; the store then counts as unreachable.
Result<const Library*> library();

}  // namespace vexmoor::secret_service
