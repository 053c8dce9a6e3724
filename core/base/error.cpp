/*
 * Builds the errors that carry more than a text and renders them for the user. The factories store
 * the raw parts (an account, a status, a system error code), and display() adds the wording for
 * the kind when the message is wanted. An HTTP status is also sorted into an ErrorCode, so that
 * callers can branch on the cause without reading the text.
 */
#include "vexmoor/error.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "base/text.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor {

Error Error::io(std::error_code code) {
  Error error(Kind::Io, code.message());
  error.io_code_ = code;
  return error;
}

// The text of this kind is the bare account, not a sentence; display() builds the sentence around
// it and prints an absent paper_money as "None".
Error Error::live_account_guard(std::string account, std::optional<bool> paper_money) {
  Error error(Kind::LiveAccountGuard, std::move(account));
  error.paper_money_ = paper_money;
  return error;
}

namespace {

// Whatever the earlier tests leave over counts as Refused, for example 404 or 422.
ErrorCode code_of_status(long status) {
  if (status == 401 || status == 403) return ErrorCode::Unauthenticated;
  if (status == 429) return ErrorCode::RateLimited;
  if (status >= 500) return ErrorCode::ServerError;
  return ErrorCode::Refused;
}

}  // namespace

// Leaves paper_money_ alone and sets a flag instead, which makes display() choose the wording for
// a platform that gave no answer.
Error Error::live_account_unstated(std::string account) {
  Error error(Kind::LiveAccountGuard, std::move(account));
  error.paper_unstated_ = true;
  return error;
}

Error Error::http_status(long status, std::string_view url, std::string_view body) {
  // A body that is not valid UTF-8 is left out whole, and the message then ends after the colon.
  Error error =
      http(fmt::format("HTTP {} from {}: {}", status, url,
                       text::is_valid_utf8(body) ? body_excerpt(body) : std::string_view{}));
  // A 503 becomes ServerError with the outcome unknown, so the request may have taken effect; a
  // 429 becomes RateLimited with the outcome known.
  error.code_ = code_of_status(status);
  error.http_status_ = status;
  // A gateway's 5xx may come after the platform took the request.
  error.outcome_unknown_ = status >= 500;
  return error;
}

std::string Error::display() const {
  switch (kind_) {
    case Kind::Config:
      return fmt::format("config error: {}", text_);
    case Kind::Login:
      return fmt::format("login failed: {}", text_);
    case Kind::Http:
      return fmt::format("HTTP error: {}", text_);
    case Kind::WebSocket:
      return fmt::format("WebSocket error: {}", text_);
    case Kind::Io:
      return fmt::format("IO error: {}", text_);
    case Kind::LiveAccountGuard:
      // Tested first, since the sentence below would call the account "not a paper account", which
      // nobody has stated in this case.
      if (paper_unstated_) {
        return fmt::format(
            "live account guard: the platform did not say whether account {} is a paper or a live "
            "account. Set account.allow_live = true to trade on it all the same.",
            text_);
      }
      return fmt::format(
          "live account guard: account {} is not a paper account (paperMoney={}). "
          "Set allow_live = true to trade on live accounts.",
          text_, !paper_money_ ? "None" : (*paper_money_ ? "Some(true)" : "Some(false)"));
  }
  // Reached only by a value outside the enumeration; with no default label, the compiler can warn
  // when a new kind lacks its case.
  return text_;
}

std::string_view error_code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::Unspecified:
      return "Unspecified";
    case ErrorCode::Unavailable:
      return "Unavailable";
    case ErrorCode::TimedOut:
      return "TimedOut";
    case ErrorCode::ConnectionLost:
      return "ConnectionLost";
    case ErrorCode::Unauthenticated:
      return "Unauthenticated";
    case ErrorCode::Refused:
      return "Refused";
    case ErrorCode::RateLimited:
      return "RateLimited";
    case ErrorCode::InvalidRequest:
      return "InvalidRequest";
    case ErrorCode::ServerError:
      return "ServerError";
    case ErrorCode::Unsupported:
      return "Unsupported";
    case ErrorCode::NotFound:
      return "NotFound";
    case ErrorCode::RiskRule:
      return "RiskRule";
  }
  return "Unspecified";
}

std::string_view Error::kind_name(Kind kind) {
  switch (kind) {
    case Kind::Config:
      return "Config";
    case Kind::Login:
      return "Login";
    case Kind::Http:
      return "Http";
    case Kind::WebSocket:
      return "WebSocket";
    case Kind::Io:
      return "Io";
    case Kind::LiveAccountGuard:
      return "LiveAccountGuard";
  }
  return "Config";
}

// The variable is read once, so a later change to the environment has no effect. Its value is not
// interpreted: VEXMOOR_DEBUG=0 switches debugging on as well.
bool debug_enabled() {
  // A function-local static gives the exactly-once initialisation across threads.
  static const bool enabled = [] {
    const char* value = std::getenv("VEXMOOR_DEBUG");
    return value != nullptr && text::is_valid_utf8(value);
  }();
  return enabled;
}

}  // namespace vexmoor
