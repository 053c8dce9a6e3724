#include "dxtrade/headers.hpp"

namespace vexmoor::dxtrade {
namespace {

constexpr const char* kSecChUa =
    "\"Not(A:Brand\";v=\"99\", \"Google Chrome\";v=\"133\", \"Chromium\";v=\"133\"";
constexpr const char* kAcceptLanguage = "en-US,en;q=0.9";
constexpr const char* kAcceptEncoding = "gzip, deflate, br, zstd";
constexpr const char* kPlatform = "\"Linux\"";

}  // namespace

net::HeaderList page_headers() {
  return {
      {"Accept",
       "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
       "image/apng,*/*;q=0.8"},
      {"Accept-Language", kAcceptLanguage},
      {"Accept-Encoding", kAcceptEncoding},
      {"Sec-CH-UA", kSecChUa},
      {"Sec-CH-UA-Mobile", "?0"},
      {"Sec-CH-UA-Platform", kPlatform},
      {"Sec-Fetch-Dest", "document"},
      {"Sec-Fetch-Mode", "navigate"},
      {"Sec-Fetch-Site", "none"},
      {"Sec-Fetch-User", "?1"},
      {"Upgrade-Insecure-Requests", "1"},
  };
}

net::HeaderList json_headers(JsonHeaderSet set, const JsonHeaderValues& values) {
  net::HeaderList headers = {
      {"Content-Type", "application/json; charset=UTF-8"},
      {"Accept", "*/*"},
      {"Accept-Language", kAcceptLanguage},
      {"Accept-Encoding", kAcceptEncoding},
      {"X-Requested-With", "XMLHttpRequest"},
  };
  if (set != JsonHeaderSet::Login) headers.emplace_back("X-CSRF-Token", values.csrf_token);
  if (set == JsonHeaderSet::Auth) {
    headers.emplace_back("X-Atmosphere-tracking-id", values.tracking_id);
  }
  headers.insert(headers.end(), {
                                    {"Sec-CH-UA", kSecChUa},
                                    {"Sec-CH-UA-Mobile", "?0"},
                                    {"Sec-CH-UA-Platform", kPlatform},
                                    {"Sec-Fetch-Dest", "empty"},
                                    {"Sec-Fetch-Mode", "cors"},
                                    {"Sec-Fetch-Site", "same-origin"},
                                    {"Origin", values.base_url},
                                    {"Referer", values.base_url + "/"},
                                    {"Cookie", values.cookie},
                                });
  return headers;
}

}  // namespace vexmoor::dxtrade
