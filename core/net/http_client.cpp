#include "net/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/text.hpp"
#include "net/cookie_store.hpp"
#include "net/http_gzip.hpp"
#include "net/http_text.hpp"
#include "net/url_parts.hpp"

namespace vexmoor::net {
namespace {

using SteadyClock = std::chrono::steady_clock;

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return equals_ignoring_case(header.first, name); });
}

void remove_header(HeaderList& headers, std::string_view name) {
  std::erase_if(headers,
                [&](const auto& header) { return equals_ignoring_case(header.first, name); });
}

const char* method_name(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get:
      return "GET";
    case HttpMethod::Post:
      return "POST";
    case HttpMethod::Put:
      return "PUT";
    case HttpMethod::Delete:
      return "DELETE";
  }
  return "GET";
}

// A header name must be a non-empty token; a value must not hold CR, LF or
// NUL, which would split the header or end it early on the wire.
Result<void> check_header(const std::string& name, const std::string& value) {
  const bool name_ok = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && c != ':' && c != '(' && c != ')' && c != ',' && c != ';' &&
           c != '"' && c != '/' && c != '[' && c != ']' && c != '?' && c != '=' && c != '{' &&
           c != '}' && c != '<' && c != '>' && c != '@' && c != '\\';
  });
  if (!name_ok) return Error::http(fmt::format("invalid header name {}", text::quoted(name)));
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return Error::http(fmt::format(
        "header {} holds a CR, LF or NUL character in its value; the request was not sent", name));
  }
  return {};
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();  // grown is the list's head: the old one, when there was one
  list.reset(grown);
  return true;
}

// One request on the wire: no redirect following inside.
struct Hop {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  bool at_most_once = false;
};

// What arrives during one hop, filled by curl's callbacks.
struct HopCapture {
  HeaderList headers;
  bool headers_complete = false;
  std::string body;
  std::size_t max_body = kMaxResponseBodyBytes;
  bool body_too_large = false;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& capture = *static_cast<HopCapture*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a 1xx interim one, for example).
    capture.headers.clear();
    capture.headers_complete = false;
  } else if (line.empty()) {
    capture.headers_complete = true;
  } else if (line.front() == ' ' || line.front() == '\t') {
    if (!capture.headers.empty()) {
      capture.headers.back().second += ' ';
      capture.headers.back().second += trim_ows(line);
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    capture.headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(trim_ows(line.substr(colon + 1))));
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& capture = *static_cast<HopCapture*>(user);
  const size_t length = size * count;
  if (length > capture.max_body - capture.body.size()) {
    capture.body_too_large = true;
    return 0;  // curl ends the transfer with a write error
  }
  capture.body.append(data, length);
  return length;
}

// What a failed transfer tells of the request: whether the server could
// not be reached at all, or may have read the request and gone quiet.
ErrorCode code_of_transfer(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return ErrorCode::Unavailable;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorCode::TimedOut;
    default:
      return ErrorCode::ConnectionLost;
  }
}

// Once the connection was set up (TLS included), the request may have been
// written: a failure from then on leaves its outcome unknown.
bool request_may_have_been_written(CURL* handle) {
  curl_off_t pretransfer = 0;
  long request_bytes = 0;
  curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &request_bytes);
  return pretransfer > 0 || request_bytes > 0;
}

Error transfer_failure(CURL* handle, CURLcode code, std::string text) {
  const bool written = request_may_have_been_written(handle);
  ErrorCode reason = code_of_transfer(code);
  if (reason == ErrorCode::Unavailable && written) reason = ErrorCode::ConnectionLost;
  return Error::http(std::move(text)).with_code(reason).with_outcome_unknown(written);
}

std::string body_too_large_text(std::size_t limit) {
  return fmt::format("Response body larger than {} bytes, the most this client accepts", limit);
}

// Credentials a redirect to another origin must not carry there.
constexpr std::string_view kCredentialHeaders[] = {"Cookie", "X-CSRF-Token", "Authorization"};

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// gzip is the one content encoding decoded; any other arrives untouched.
Result<void> decode_body(HttpResponse& response, std::size_t max_body) {
  std::string encodings;
  for (const auto& [name, value] : response.headers) {
    if (!equals_ignoring_case(name, "Content-Encoding")) continue;
    if (!encodings.empty()) encodings += ',';
    encodings += value;
  }
  if (!equals_ignoring_case(trim_ows(encodings), "gzip") || response.body.empty() ||
      response.body_error) {
    return {};
  }
  Gunzipped decoded = gunzip(response.body, max_body);
  switch (decoded.status) {
    case Gunzipped::Status::Ok:
      response.body = std::move(decoded.data);
      remove_header(response.headers, "Content-Encoding");
      remove_header(response.headers, "Content-Length");
      break;
    case Gunzipped::Status::Invalid:
      response.body_error = "error decoding response body: invalid gzip data";
      break;
    case Gunzipped::Status::TooLarge:
      return Error::http(fmt::format(
          "Response body decodes to more than {} bytes, the most this client accepts", max_body));
  }
  return {};
}

// Why the redirect from `from` to `to` must not be followed, if it must not;
// else the request for the next hop is made fit to go there.
std::optional<std::string> refuse_or_adapt_redirect(const std::string& from, const std::string& to,
                                                    bool keeps_body, Hop& next) {
  const auto from_parts = parse_url(from);
  const auto to_parts = parse_url(to);
  if (from_parts && from_parts->scheme == "https" && (!to_parts || to_parts->scheme != "https")) {
    return fmt::format("Refused a redirect from https to {}: it would leave TLS", to);
  }
  if (from_parts && to_parts && same_origin(*from_parts, *to_parts)) return std::nullopt;
  // A 307 or 308 re-sends the body, and a body cannot be dropped without
  // changing the request; it may hold the password, so it stays here.
  if (keeps_body && next.body) {
    return fmt::format("Refused a redirect of a request with a body to another origin: {}", to);
  }
  for (const std::string_view name : kCredentialHeaders) remove_header(next.headers, name);
  return std::nullopt;
}

}  // namespace

struct HttpClient::Impl {
  HttpClientOptions options;
  std::optional<std::string> ca_file;
  CookieStore cookies;

  // Idle easy handles, each keeping at most one connection alive; only one is
  // kept so that at most one idle connection stays open. Never held during I/O.
  std::mutex pool_mutex;
  std::vector<CURL*> idle;

  explicit Impl(HttpClientOptions opts) : options(std::move(opts)) {
    static const CURLcode global_init = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)global_init;
    // curl reads no CA variable of its own; honour OpenSSL's convention.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
      ca_file = file;
    }
  }

  ~Impl() {
    for (CURL* handle : idle) curl_easy_cleanup(handle);
  }

  CURL* acquire() {
    {
      std::lock_guard lock(pool_mutex);
      if (!idle.empty()) {
        CURL* handle = idle.back();
        idle.pop_back();
        return handle;
      }
    }
    return curl_easy_init();
  }

  void release(CURL* handle) {
    {
      std::lock_guard lock(pool_mutex);
      if (idle.empty()) {
        idle.push_back(handle);
        return;
      }
    }
    curl_easy_cleanup(handle);
  }

  Result<HttpResponse> perform_hop(CURL* handle, const Hop& hop, SteadyClock::time_point deadline,
                                   bool& redirect, std::string& redirect_url);
  Result<HttpResponse> perform(const HttpRequest& request);
};

Result<HttpResponse> HttpClient::Impl::perform_hop(CURL* handle, const Hop& hop,
                                                   SteadyClock::time_point deadline, bool& redirect,
                                                   std::string& redirect_url) {
  redirect = false;
  const auto remaining =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  if (remaining.count() <= 0) {
    return Error::http(
        fmt::format("Operation timed out after {} milliseconds", options.request_timeout.count()));
  }
  const auto url_parts = parse_url(hop.url);

  // The wire order: caller headers, Content-Length, our Cookie line.
  Slist header_lines;
  bool built = true;
  for (const auto& [name, value] : hop.headers) {
    // "Name;" is curl's way to send a header with an empty value; curl
    // drops a "Name: " line whose value is only blanks, and blanks around a
    // value are not part of it, so such a value goes out empty too.
    const bool blank = trim_ows(value).empty();
    built = built && append(header_lines, blank ? name + ";" : name + ": " + value);
  }
  // Keep curl from adding headers the caller did not ask for.
  if (!has_header(hop.headers, "Accept")) built = built && append(header_lines, "Accept:");
  if (hop.body) {
    if (!has_header(hop.headers, "Content-Type")) {
      built = built && append(header_lines, "Content-Type:");
    }
    built = built && append(header_lines, "Expect:");
    built = built && append(header_lines, fmt::format("Content-Length: {}", hop.body->size()));
  }
  if (url_parts) {
    const std::string cookie = cookies.header_value(*url_parts, CookieStore::Clock::now());
    if (!cookie.empty()) built = built && append(header_lines, "Cookie: " + cookie);
  }
  if (!built) return Error::http("out of memory while building the request headers");

  HopCapture capture;
  capture.max_body = options.max_body_bytes;
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_reset(handle);
  curl_easy_setopt(handle, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // signals and threads do not mix
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(handle, CURLOPT_PROXY, "");  // "" also ignores *_proxy variables
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_MAXCONNECTS, 1L);
  if (hop.at_most_once) {
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  }
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min(remaining, options.connect_timeout).count()));
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (ca_file) curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file->c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_lines.get());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &capture);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &capture);
  if (hop.body) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(hop.body->size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, hop.body->data());
    if (hop.method != HttpMethod::Post) {
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method_name(hop.method));
    }
  } else if (hop.method != HttpMethod::Get) {
    // A bodiless POST, PUT or DELETE goes out like a GET: no Content-Length.
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method_name(hop.method));
  }

  const CURLcode code = curl_easy_perform(handle);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  const std::string failure =
      error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));

  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  const bool got_response = capture.headers_complete && status >= 200;
  if (got_response && url_parts) {
    const auto now = CookieStore::Clock::now();
    for (const auto& [name, value] : capture.headers) {
      if (equals_ignoring_case(name, "Set-Cookie")) cookies.store(*url_parts, value, now);
    }
  }
  if (capture.body_too_large) return Error::http(body_too_large_text(capture.max_body));
  if (code != CURLE_OK && !got_response) return transfer_failure(handle, code, failure);

  HttpResponse response;
  response.status = status;
  char* effective_url = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective_url);
  response.url = effective_url != nullptr ? effective_url : hop.url;
  response.headers = std::move(capture.headers);
  response.body = std::move(capture.body);
  if (code != CURLE_OK) response.body_error = failure;

  char* location = nullptr;
  curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
  if (is_followed_redirect(status) && location != nullptr) {
    if (code != CURLE_OK) return transfer_failure(handle, code, failure);
    redirect = true;
    redirect_url = location;
  }
  return response;
}

Result<HttpResponse> HttpClient::Impl::perform(const HttpRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (auto checked = check_header(name, value); !checked) return std::move(checked).error();
  }
  CURL* handle = acquire();
  if (handle == nullptr) return Error::http("failed to create a curl handle");

  const auto deadline = SteadyClock::now() + options.request_timeout;
  Hop hop{request.method, request.url, request.headers, request.body, request.at_most_once};
  Result<HttpResponse> outcome = Error::http("no request was made");
  for (int redirects = 0;; ++redirects) {
    bool redirect = false;
    std::string next_url;
    outcome = perform_hop(handle, hop, deadline, redirect, next_url);
    if (!outcome || !redirect) break;
    if (redirects == options.max_redirects) {
      outcome = Error::http(fmt::format("Maximum ({}) redirects followed", options.max_redirects));
      break;
    }
    // The caller's Cookie belongs to the first URL only.
    remove_header(hop.headers, "Cookie");
    const long status = outcome->status;
    const bool keeps_body = !(status == 301 || status == 302 || status == 303);
    if (auto refused = refuse_or_adapt_redirect(hop.url, next_url, keeps_body, hop)) {
      outcome = Error::http(std::move(*refused));
      break;
    }
    if (!keeps_body) {
      // As browsers do: the next request is a GET without the body.
      hop.method = HttpMethod::Get;
      hop.body.reset();
      remove_header(hop.headers, "Content-Type");
    }
    hop.url = std::move(next_url);
  }
  release(handle);
  if (outcome) {
    if (auto decoded = decode_body(*outcome, options.max_body_bytes); !decoded) {
      return std::move(decoded).error();
    }
  }
  return outcome;
}

HttpClient::HttpClient(HttpClientOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

HttpClient::~HttpClient() = default;

Result<HttpResponse> HttpClient::perform(const HttpRequest& request) const {
  return impl_->perform(request);
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  auto response = impl_->perform(request);
  if (!response) return response;
  if (auto status = error_for_status(*response); !status) return std::move(status).error();
  return response;
}

Result<std::string> HttpResponse::text() const {
  // The status came but not the whole body: what the server said is lost.
  if (body_error)
    return Error::io(*body_error).with_code(ErrorCode::ConnectionLost).with_outcome_unknown();
  if (!text::is_valid_utf8(body)) return Error::io("response body is not valid UTF-8 text");
  return body;
}

Result<void> error_for_status(const HttpResponse& response) {
  if (response.status < 400) return {};
  auto body = response.text();
  return Error::http_status(response.status, response.url, body ? std::string_view(*body) : "");
}

}  // namespace vexmoor::net
