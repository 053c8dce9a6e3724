// The one failure type of the core library, and the value-or-error carrier.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace vexmoor {

// Why a request failed, finer than the kind, for the decisions front ends
// and the supervisor take (retry, refused, outcome unknown).
enum class ErrorCode {
  Unspecified,      // no finer reason is known
  Unavailable,      // the peer could not be reached; nothing was sent
  TimedOut,         // no whole answer within the time limit
  ConnectionLost,   // the connection ended before the whole answer
  Unauthenticated,  // the login or the session was refused (HTTP 401, 403)
  Refused,          // the broker answered and refused the request
  RateLimited,      // HTTP 429, or the broker's pacing limit
  InvalidRequest,   // the request cannot go out as it stands
  ServerError,      // the platform answered with a server error (HTTP 5xx)
  Unsupported,      // the broker offers no such request
  NotFound,         // the broker has no such thing (a symbol, a contract)
  RiskRule,         // the account's own risk rules ([risk]) refuse it; nothing was sent
};

// The enumerator's name, as scripts read it ("Refused", "NotFound").
std::string_view error_code_name(ErrorCode code);

class Error {
 public:
  enum class Kind { Config, Login, Http, WebSocket, Io, LiveAccountGuard };
  // The enumerator's name ("Config", "LiveAccountGuard").
  static std::string_view kind_name(Kind kind);

  static Error config(std::string text) { return Error(Kind::Config, std::move(text)); }
  static Error login(std::string text) { return Error(Kind::Login, std::move(text)); }
  static Error http(std::string text) { return Error(Kind::Http, std::move(text)); }
  static Error websocket(std::string text) { return Error(Kind::WebSocket, std::move(text)); }
  // A system I/O failure; the payload shows as the system's own description.
  static Error io(std::error_code code);
  // An I/O-kind failure described by text (for example an undecodable body).
  static Error io(std::string text) { return Error(Kind::Io, std::move(text)); }
  static Error live_account_guard(std::string account, std::optional<bool> paper_money);
  // The guard for an account the platform named without saying whether it
  // is paper or live (a stream without an account list).
  static Error live_account_unstated(std::string account);

  // "HTTP {} from {}: {}" for a response with status >= 400; the body is
  // shown only when it is valid UTF-8, else the last placeholder is empty,
  // and only its first 500 characters (an error page can be megabytes).
  static Error http_status(long status, std::string_view url, std::string_view body);

  Kind kind() const { return kind_; }
  // The payload's own text (for the guard: the account).
  const std::string& text() const { return text_; }
  // Only for Kind::Io made from a system error; empty otherwise.
  std::error_code io_code() const { return io_code_; }
  // Only for Kind::LiveAccountGuard.
  const std::string& account() const { return text_; }
  std::optional<bool> paper_money() const { return paper_money_; }

  // The display text, such as "config error: ...".
  std::string display() const;

  ErrorCode code() const { return code_; }
  // The HTTP status of the answer that failed, when there was one.
  std::optional<long> http_status() const { return http_status_; }
  // The broker's own error code (a TWS error code), when it gave one.
  std::optional<int> broker_code() const { return broker_code_; }
  // Why the broker refused, in its own words, when it said (a platform's
  // error message, cut to a line).
  const std::string& broker_reason() const { return broker_reason_; }
  // The request may have reached the peer, and its answer was not read: an
  // order, cancel or close may have been carried out.
  bool outcome_unknown() const { return outcome_unknown_; }

  Error with_code(ErrorCode code) && {
    code_ = code;
    return std::move(*this);
  }
  Error with_broker_code(int code) && {
    broker_code_ = code;
    return std::move(*this);
  }
  Error with_broker_reason(std::string reason) && {
    broker_reason_ = std::move(reason);
    return std::move(*this);
  }
  Error with_outcome_unknown(bool unknown = true) && {
    outcome_unknown_ = unknown;
    return std::move(*this);
  }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::error_code io_code_;
  std::optional<bool> paper_money_;
  ErrorCode code_ = ErrorCode::Unspecified;
  std::optional<long> http_status_;
  std::optional<int> broker_code_;
  std::string broker_reason_;
  bool outcome_unknown_ = false;
  bool paper_unstated_ = false;
};

// Either a value or an Error. Small on purpose: std::expected is not
// available with every compiler that builds this project.
template <class T>
class [[nodiscard]] Result {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): implicit, so a function returns a value or an error as it is
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  // NOLINTNEXTLINE(google-explicit-constructor): implicit, so a function returns a value or an error as it is
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): implicit, so a function returns a value or an error as it is
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

// The one place VEXMOOR_DEBUG is read: set to any valid UTF-8 value (the
// empty value included). Evaluated once per process, on first use.
bool debug_enabled();

}  // namespace vexmoor
