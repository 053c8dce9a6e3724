// libcurl, loaded when the first request or URL parse needs it rather than
// at start-up. With its dependencies (GnuTLS, Kerberos, LDAP, SSH, ...) it
// is most of the libraries the program would load before main, also for
// runs that never connect (help, a configuration error).
//
// The functions below stand in for libcurl's own, under the same names, and
// forward to the loaded library. Only those the HTTP client calls are here,
// and the program does not link libcurl: a call to another libcurl function
// fails to link until it is added below.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <ctime>

namespace {

// The run-time name (SONAME) of libcurl, package libcurl4.
constexpr const char* library_name = "libcurl.so.4";

struct Calls {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_free) free;
  decltype(&::curl_getdate) getdate;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_set) url_set;
};

template <class Function>
bool resolve(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  return function != nullptr;
}

const Calls* load() {
  void* handle = ::dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  static Calls calls{};
  const bool complete = resolve(handle, "curl_global_init", calls.global_init) &&
                        resolve(handle, "curl_easy_init", calls.easy_init) &&
                        resolve(handle, "curl_easy_setopt", calls.easy_setopt) &&
                        resolve(handle, "curl_easy_perform", calls.easy_perform) &&
                        resolve(handle, "curl_easy_getinfo", calls.easy_getinfo) &&
                        resolve(handle, "curl_easy_reset", calls.easy_reset) &&
                        resolve(handle, "curl_easy_cleanup", calls.easy_cleanup) &&
                        resolve(handle, "curl_easy_strerror", calls.easy_strerror) &&
                        resolve(handle, "curl_free", calls.free) &&
                        resolve(handle, "curl_getdate", calls.getdate) &&
                        resolve(handle, "curl_slist_append", calls.slist_append) &&
                        resolve(handle, "curl_slist_free_all", calls.slist_free_all) &&
                        resolve(handle, "curl_url", calls.url) &&
                        resolve(handle, "curl_url_cleanup", calls.url_cleanup) &&
                        resolve(handle, "curl_url_get", calls.url_get) &&
                        resolve(handle, "curl_url_set", calls.url_set);
  return complete ? &calls : nullptr;
}

// Loaded once, on the first call, from whichever thread makes it. Null when
// the library is missing: every call then fails the way libcurl reports a
// failure of its own (no handle, CURLE_FAILED_INIT), so the HTTP client's
// own error paths apply.
const Calls* curl() {
  static const Calls* const loaded = load();
  return loaded;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  const Calls* c = curl();
  return c != nullptr ? c->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
  const Calls* c = curl();
  return c != nullptr ? c->easy_init() : nullptr;
}

// libcurl's own declarations put an enum before the `...`; clang warns that
// an enum may be promoted, but these enums are int-sized and are not.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// libcurl reads the one argument by the type its option number announces,
// so it is passed on as that type.
CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
  const Calls* c = curl();
  if (c == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode result = CURLE_OK;
  if (option < CURLOPTTYPE_OBJECTPOINT) {  // NOLINT(bugprone-branch-clone): the va_arg types differ
    result = c->easy_setopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = c->easy_setopt(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    result = c->easy_setopt(handle, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = c->easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    result = c->easy_setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

CURLcode curl_easy_perform(CURL* handle) {
  const Calls* c = curl();
  return c != nullptr ? c->easy_perform(handle) : CURLE_FAILED_INIT;
}

// Every CURLINFO takes a pointer to where the answer goes.
CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO info, ...) {
  const Calls* c = curl();
  if (c == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  void* answer = va_arg(args, void*);
  va_end(args);
  return c->easy_getinfo(handle, info, answer);
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

void curl_easy_reset(CURL* handle) {
  if (const Calls* c = curl()) c->easy_reset(handle);
}

void curl_easy_cleanup(CURL* handle) {
  if (const Calls* c = curl()) c->easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
  const Calls* c = curl();
  return c != nullptr ? c->easy_strerror(code) : "libcurl.so.4 could not be loaded";
}

void curl_free(void* pointer) {
  if (const Calls* c = curl()) c->free(pointer);
}

time_t curl_getdate(const char* text, const time_t* unused) {
  const Calls* c = curl();
  return c != nullptr ? c->getdate(text, unused) : -1;
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  const Calls* c = curl();
  return c != nullptr ? c->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
  if (const Calls* c = curl()) c->slist_free_all(list);
}

CURLU* curl_url(void) {
  const Calls* c = curl();
  return c != nullptr ? c->url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
  if (const Calls* c = curl()) c->url_cleanup(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  const Calls* c = curl();
  return c != nullptr ? c->url_get(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  const Calls* c = curl();
  return c != nullptr ? c->url_set(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

}  // extern "C"
