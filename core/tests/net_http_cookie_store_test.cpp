#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/cookie_store.hpp"
#include "net/url_parts.hpp"
#include "net/url_query.hpp"

namespace vexmoor::net {
namespace {

using namespace std::chrono_literals;

UrlParts parts(const std::string& url) {
  auto parsed = parse_url(url);
  EXPECT_TRUE(parsed) << url;
  return parsed.value_or(UrlParts{});
}

struct Stored {
  std::string request_url;
  std::string set_cookie;
};
struct Lookup {
  std::string url;
  std::string expected;
  std::chrono::seconds later = 0s;
};
struct CookieCase {
  std::string name;
  std::vector<Stored> stored;
  std::vector<Lookup> lookups;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CookieCase& value, std::ostream* out) { *out << value.name; }

class CookieStoreRules : public ::testing::TestWithParam<CookieCase> {};

TEST_P(CookieStoreRules, SendsWhatTheRulesAllow) {
  const auto now = CookieStore::Clock::now();
  CookieStore store;
  for (const auto& [url, set_cookie] : GetParam().stored) store.store(parts(url), set_cookie, now);
  for (const auto& lookup : GetParam().lookups) {
    EXPECT_EQ(store.header_value(parts(lookup.url), now + lookup.later), lookup.expected)
        << lookup.url;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rfc6265, CookieStoreRules,
    ::testing::Values(
        CookieCase{"HostOnlyCookieStaysOnItsHost",
                   {{"http://a.example.com/", "a=1"}},
                   {{"http://a.example.com/", "a=1"},
                    {"http://A.EXAMPLE.COM/x", "a=1"},
                    {"http://b.a.example.com/", ""},
                    {"http://example.com/", ""}}},
        CookieCase{"DomainAttributeCoversSubdomains",
                   {{"http://www.example.com/", "a=1; Domain=.Example.com"}},
                   {{"http://other.example.com/", "a=1"},
                    {"http://example.com/", "a=1"},
                    {"http://notexample.com/", ""}}},
        CookieCase{"ForeignDomainIsRefused",
                   {{"http://www.example.com/", "a=1; Domain=other.com"},
                    {"http://127.0.0.1/", "b=1; Domain=0.0.1"}},
                   {{"http://other.com/", ""},
                    {"http://www.example.com/", ""},
                    {"http://127.0.0.1/", ""}}},
        CookieCase{"DefaultPathIsTheDirectoryOfTheRequest",
                   {{"http://h/app/login", "a=1"}},
                   {{"http://h/app", "a=1"},
                    {"http://h/app/x/y", "a=1"},
                    {"http://h/apple", ""},
                    {"http://h/", ""}}},
        CookieCase{"PathAttribute",
                   {{"http://h/", "a=1; Path=/api"}, {"http://h/deep/page", "b=2; Path=relative"}},
                   {{"http://h/api/x", "a=1"}, {"http://h/", ""}, {"http://h/deep/z", "b=2"}}},
        CookieCase{"LongerPathFirstThenOlderFirst",
                   {{"http://h/", "a=1; Path=/"},
                    {"http://h/", "b=2; Path=/api"},
                    {"http://h/", "c=3; Path=/"}},
                   {{"http://h/api/x", "b=2;a=1;c=3"}}},
        CookieCase{"LaterValueReplacesAndKeepsPlace",
                   {{"http://h/", "a=1"}, {"http://h/", "b=2"}, {"http://h/", "a=3"}},
                   {{"http://h/", "a=3;b=2"}}},
        CookieCase{"MaxAgeZeroRemoves",
                   {{"http://h/", "a=1"}, {"http://h/", "a=; Max-Age=0"}},
                   {{"http://h/", ""}}},
        CookieCase{
            "PastExpiresRemoves",
            {{"http://h/", "a=1"}, {"http://h/", "a=1; Expires=Thu, 01 Jan 1970 00:00:01 GMT"}},
            {{"http://h/", ""}}},
        CookieCase{"MaxAgeWinsOverExpires",
                   {{"http://h/", "a=1; Expires=Thu, 01 Jan 1970 00:00:01 GMT; Max-Age=60"}},
                   {{"http://h/", "a=1"}, {"http://h/", "", 61s}}},
        CookieCase{"FutureExpiresAndBadAttributesAreKeptOrIgnored",
                   {{"http://h/", "a=1; Expires=not a date; Max-Age=12x"},
                    {"http://h/", "b=2; Expires=Fri, 01 Jan 2100 00:00:00 GMT"}},
                   {{"http://h/", "a=1;b=2", 3600s}}},
        CookieCase{"SecureOnlyOverHttps",
                   {{"http://h/", "a=1; Secure"}, {"http://h/", "b=2"}},
                   {{"https://h/", "a=1;b=2"}, {"http://h/", "b=2"}}},
        CookieCase{"MalformedPairsAreIgnored",
                   {{"http://h/", "flag"},
                    {"http://h/", "=novalue"},
                    {"http://h/", std::string("n=a\0b", 5)},
                    {"http://h/", " a = b=c ; HttpOnly"}},
                   {{"http://h/", "a=b=c"}}}),
    [](const auto& info) { return info.param.name; });

TEST(EncodeQueryValue, KeepsOnlyUnreservedCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"EUR/USD", "EUR%2FUSD"},     {"a b+c&d=e", "a%20b%2Bc%26d%3De"},
      {"AZaz09-._~", "AZaz09-._~"}, {"", ""},
      {"\xC3\xA9", "%C3%A9"},       {"%", "%25"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(encode_query_value(input), expected);
}

TEST(ParseUrl, GivesSchemeHostAndPath) {
  const auto url = parse_url("HTTPS://Trade.Example:8443/api/x?y=1");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "trade.example");
  EXPECT_EQ(url->path, "/api/x");
  EXPECT_EQ(parse_url("http://h")->path, "/");
  EXPECT_FALSE(parse_url("not a url"));
}

}  // namespace
}  // namespace vexmoor::net
