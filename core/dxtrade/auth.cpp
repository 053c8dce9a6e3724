#include "dxtrade/auth.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dxtrade/bot_protection.hpp"
#include "dxtrade/headers.hpp"
#include "dxtrade/order_body.hpp"
#include "model/json/decode.hpp"
#include "net/url_query.hpp"
#include "vexmoor/log.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::dxtrade::auth {
namespace {

// The pretty form of the login answer for the failure text; empty if it
// cannot be printed.
std::string pretty(json::Element value) {
  try {
    return json::to_value(value).dump(2);
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

// A refusal by status, told in one line when a bot protection gave it.
Result<void> refusal_of(const net::HttpResponse& response, std::string_view step) {
  if (auto challenge =
          bot_protection_refusal(response.status, response.headers, response.body, step)) {
    return std::move(*challenge);
  }
  return net::error_for_status(response);
}

bool login_succeeded(json::Element answer) {
  // Of a key given twice the last one counts, as the failure text shows it.
  const auto info = json::last_member(answer, "loginInfoTO");
  if (!info) return false;
  const auto successful = json::last_member(*info, "successful");
  bool flag = false;
  return successful && successful->get_bool().get(flag) == simdjson::SUCCESS && flag;
}

}  // namespace

std::string extract_csrf_token(std::string_view page) {
  const auto name = page.find("name=\"csrf\"");
  if (name == std::string_view::npos) return {};
  constexpr std::string_view kContent = "content=\"";
  const auto content = page.find(kContent, name);
  if (content == std::string_view::npos) return {};
  const auto start = content + kContent.size();
  const auto end = page.find('"', start);
  if (end == std::string_view::npos) return {};
  return std::string(page.substr(start, end - start));
}

Result<void> read_login_answer(std::string_view body) {
  auto answer = json::thread_parser().parse(body);
  if (!answer) return Error::io(fmt::format("Failed to read JSON: {}", answer.error().text()));
  if (!login_succeeded(*answer)) {
    return Error::login(fmt::format("Login failed: {}", pretty(*answer)));
  }
  return {};
}

Result<std::string> fetch_start_page(const net::HttpClient& http_client,
                                     const std::string& base_url, CookieJar& cookies) {
  auto response =
      http_client.perform({net::HttpMethod::Get, base_url, page_headers(), std::nullopt});
  if (!response) return std::move(response).error();
  if (auto refused = refusal_of(*response, "the start page"); !refused)
    return std::move(refused).error();
  cookies.merge_from_response(*response);
  return response->text();
}

Result<std::string> login_body(const std::string& username, const std::string& password,
                               const std::optional<std::string>& vendor) {
  nlohmann::json body{{"password", password}, {"username", username}};
  if (vendor) body["vendor"] = *vendor;
  return compact_json(body);
}

Result<void> login(const net::HttpClient& http_client, const std::string& base_url,
                   const std::string& username, const std::string& password,
                   const std::optional<std::string>& vendor, CookieJar& cookies) {
  auto body = login_body(username, password, vendor);
  if (!body) return std::move(body).error();
  net::HttpRequest request{
      net::HttpMethod::Post, base_url + "/api/auth/login",
      json_headers(JsonHeaderSet::Login, {base_url, "", "", cookies.to_header_string()}),
      std::move(*body)};
  auto response = http_client.perform(request);
  if (!response) return std::move(response).error();
  if (auto refused = refusal_of(*response, "login"); !refused) return std::move(refused).error();
  cookies.merge_from_response(*response);
  if (response->body_error) return Error::io(*response->body_error);
  return read_login_answer(response->body);
}

Result<void> switch_account(const net::HttpClient& http_client, const std::string& base_url,
                            const std::string& csrf_token, const std::string& account_id,
                            CookieJar& cookies) {
  net::HttpRequest request{
      net::HttpMethod::Post,
      base_url + "/api/accounts/switch?accountId=" + net::encode_query_value(account_id),
      json_headers(JsonHeaderSet::Switch, {base_url, csrf_token, "", cookies.to_header_string()}),
      std::nullopt};
  auto response = http_client.perform(request);
  if (!response) return std::move(response).error();
  if (auto challenge = bot_protection_refusal(response->status, response->headers, response->body,
                                              "the account switch")) {
    return std::move(*challenge);
  }
  cookies.merge_from_response(*response);
  if (response->status >= 400) {
    auto text = response->text();
    log::write(fmt::format("[auth] switch_account got {} for account {}: {}\n", response->status,
                           account_id, body_excerpt(text ? *text : std::string())));
  }
  return {};
}

}  // namespace vexmoor::dxtrade::auth
