// Login helpers of the web session: the start page, its CSRF token, the
// login request and the account switch.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dxtrade/cookie_jar.hpp"
#include "net/http_client.hpp"
#include "vexmoor/error.hpp"

namespace vexmoor::dxtrade::auth {

// The token of the first name="csrf" element: the text after the next
// content=" up to the following quotation mark. Empty when any part is
// missing; the login goes on without it.
std::string extract_csrf_token(std::string_view page);

// GET of the start page (`base_url` itself) with the page header set. Merges
// its cookies into `cookies` and returns the page text.
Result<std::string> fetch_start_page(const net::HttpClient& http_client,
                                     const std::string& base_url, CookieJar& cookies);

// The login body: {"password":...,"username":...}, compact, and "vendor"
// after them when one is given (the keys in sorted order).
Result<std::string> login_body(const std::string& username, const std::string& password,
                               const std::optional<std::string>& vendor = std::nullopt);

// What the login answer's body says: fails with Error::Login "Login failed:
// {pretty JSON}" unless loginInfoTO.successful is the JSON value true, and
// with Error::Io when the body is no JSON.
Result<void> read_login_answer(std::string_view body);

// POST of the credentials. Merges the response's cookies, then reads the
// answer with read_login_answer.
Result<void> login(const net::HttpClient& http_client, const std::string& base_url,
                   const std::string& username, const std::string& password,
                   const std::optional<std::string>& vendor, CookieJar& cookies);

// Asks the platform to make `account_id` the session's current account. A
// rejection by status is written to standard error and is not an error; only
// a request that got no response fails.
Result<void> switch_account(const net::HttpClient& http_client, const std::string& base_url,
                            const std::string& csrf_token, const std::string& account_id,
                            CookieJar& cookies);

}  // namespace vexmoor::dxtrade::auth
