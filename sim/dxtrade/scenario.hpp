// The scenario: what the simulated platform knows and how it behaves.
// Loaded once from a JSON file (format in README.md); every part has a
// default, so "{}" is a valid scenario.
#pragma once

#include "json_util.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dxsim {

struct Credential {
  std::string username;
  std::string password;
};

// NOLINTNEXTLINE(bugprone-exception-escape): its implicit moves do not throw (nlohmann::json's are noexcept)
struct SimAccount {
  Json wire;              // the account object as the stream carries it
  std::string id;         // text of wire["id"]
  Json metrics;           // the "allMetrics" object, or null
  Json positions;         // array
  Json orders;            // array: the working orders
  Json history;           // array: past orders, pushed by the history request
  Json position_metrics;  // the POSITION_METRICS body of the first burst; null sends none
  // The metrics' equity follows the market: what the account held at the
  // start, plus what its fills realised, plus its positions' P&L at the
  // current quotes; ACCOUNT_METRICS goes out whenever that may change.
  bool live_equity = false;
  double equity_base = 0;  // the equity without any position's P&L
  double realized = 0;     // what fills that reduced positions realised
};

struct QuoteSeed {
  std::string symbol;
  double bid = 0;
  double ask = 0;
  int precision = 5;
  // Prices the quote moves to, one point per step asked for (SIGUSR2 or
  // POST /__sim/step), so a test can cross a stop when it chooses.
  struct Point {
    double bid = 0;
    double ask = 0;
  };
  std::vector<Point> path;
};

enum class GzipMode { Never, IfAccepted, Always };

struct Redirect {
  unsigned status = 302;
  std::string location;
  std::vector<std::string> set_cookies;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A scripted answer for one endpoint; see README.md for the rules.
struct EndpointOverride {
  std::optional<unsigned> status;
  std::optional<std::string> body;
  std::optional<std::string> content_type;
  std::vector<std::string> set_cookies;
  HeaderList headers;
  GzipMode gzip = GzipMode::Never;
  std::vector<Redirect> redirects;  // start_page and connector only
  int delay_ms = 0;
  bool drop = false;
  int times = -1;  // requests it applies to; -1: every one
};

enum class StepKind { Delay, Messages, Raw, Binary, Ping, Close, Drop, Burst, Handshake };

struct TimelineStep {
  StepKind kind = StepKind::Delay;
  int delay_ms = 0;                   // waited before the step
  std::vector<std::string> messages;  // Messages: message texts, one frame
  std::string payload;                // Raw, Binary, Ping; Close: reason
  std::optional<std::uint16_t> close_code;
};

struct StreamConfig {
  bool handshake_frame = true;
  bool initial_burst = true;
  bool accounts_message = true;  // false: the burst carries no ACCOUNTS, as some platforms send it
  bool burst_in_one_frame = false;
  std::optional<std::string> tracking_id;
  std::vector<TimelineStep> timeline;
};

// What becomes of an order (and of a position close) on this platform.
struct OrderOutcome {
  enum class Result {
    Working,   // stays working (a close: done at once)
    Filled,    // completed, the position changed
    Rejected,  // pushed with status REJECTED and the reason
    Refused,   // the request itself answered with a 4xx error
    Silent,    // accepted, nothing ever pushed
  };
  Result result = Result::Working;
  int delay_ms = 0;  // before the push of the outcome
  std::string reason = "Order rejected by the simulator";
  std::int64_t code = 1;  // rejectCode of a rejection, errorCode of a refusal
  unsigned refusal_status = 409;
  std::optional<double> fill_price;
};

struct OrderOutcomes {
  OrderOutcome fallback;
  std::map<std::string, OrderOutcome> by_symbol;
  std::map<std::string, OrderOutcome> by_type;  // MARKET, LIMIT, STOP, STOP_LIMIT

  const OrderOutcome& for_symbol(const std::string& symbol) const;
  // The order type's entry when there is one, else the symbol's.
  const OrderOutcome& for_order(const std::string& symbol, const std::string& order_type) const;
};

// QUOTE messages to every logged-in stream at a steady pace.
struct SteadyQuotes {
  int interval_ms = 0;               // 0: off
  std::vector<std::string> symbols;  // empty: every quoted symbol
};

// POSITION_METRICS (each open position's P&L at the current quotes) to
// every logged-in stream at a steady pace.
struct SteadyMetrics {
  int interval_ms = 0;  // 0: off
};

struct Scenario {
  std::vector<Credential> credentials;
  std::vector<SimAccount> accounts;
  std::string current_account;
  Json instruments = Json::array();
  std::vector<QuoteSeed> quotes;
  std::vector<std::string> short_locate_destinations;
  std::map<std::string, EndpointOverride> overrides;
  std::vector<StreamConfig> streams;  // connection k plays streams[min(k, size-1)]
  std::string session_cookie = "JSESSIONID";
  std::optional<std::string> csrf_token;
  std::optional<std::string> start_page_html;
  std::string user_login = "demo";
  int quote_interval_ms = 1000;
  double quote_volatility = 0.0002;
  std::uint32_t seed = 1;
  std::int64_t next_order_id = 700001;
  OrderOutcomes order_outcome;
  SteadyQuotes steady_quotes;
  SteadyMetrics steady_metrics;
  int drop_ms = 3000;  // how long a drop refuses new connections
  // Orders the platform makes go out as real platforms write them: the
  // instrument only in the legs, "NaN" for absent prices, the rejection's
  // reason in statusDescription, and trade-log MESSAGE entries for fills
  // and rejections.
  bool real_shapes = false;
  // INSTRUMENTS in messages of at most this many instruments (0: one).
  int instrument_batch_size = 0;
};

// The endpoint names that "overrides" accepts.
const std::vector<std::string>& endpoint_names();

// Reads and checks a scenario; on failure returns false with `error` set.
bool load_scenario_file(const std::string& path, Scenario& out, std::string& error);
bool parse_scenario(const Json& document, Scenario& out, std::string& error);

}  // namespace dxsim
