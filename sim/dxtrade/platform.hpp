// The simulated platform: web sessions, the JSON requests under /api/, and
// what the push stream of a connection plays. Pure logic without sockets;
// the server calls it from its single I/O thread, so it takes no locks.
#pragma once

#include "book.hpp"
#include "http_message.hpp"
#include "quotes.hpp"
#include "scenario.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace dxsim {

// Symbols in the order they were first added, each once; large lists (tens
// of thousands of symbols) cost no more than linear time to change.
class SymbolList {
 public:
  void add(const std::string& symbol) {
    if (members_.insert(symbol).second) items_.push_back(symbol);
  }
  void remove(const std::vector<std::string>& symbols) {
    bool removed = false;
    for (const auto& symbol : symbols) removed = members_.erase(symbol) > 0 || removed;
    if (!removed) return;
    items_.erase(std::remove_if(items_.begin(), items_.end(),
                                [&](const std::string& s) { return members_.count(s) == 0; }),
                 items_.end());
  }
  bool contains(const std::string& symbol) const { return members_.count(symbol) > 0; }
  const std::vector<std::string>& items() const { return items_; }

 private:
  std::vector<std::string> items_;
  std::unordered_set<std::string> members_;
};

// The clock's epoch milliseconds, for what happens later than a request.
std::int64_t epoch_ms();

// An open push stream, as the platform sees it.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // Sends one message in a frame of its own, framed as the connection asked.
  virtual void push_message(const std::string& message) = 0;
};

// One step of what a stream connection plays.
struct StreamStep {
  enum class Kind { Delay, Text, Binary, Ping, Close, Drop };
  Kind kind = Kind::Delay;
  int delay_ms = 0;     // Delay
  std::string payload;  // Text, Binary, Ping; Close: reason
  std::optional<std::uint16_t> close_code;
};

struct StreamOpening {
  bool accepted = false;
  HttpResponse refusal;  // the answer when not accepted
  std::string session_id;
  std::string tracking_id;
  bool track_size = true;        // whether messages carry length prefixes
  std::vector<StreamStep> plan;  // played from the start of the connection
};

class Platform {
 public:
  // `base_path` is "" or a path such as "/trade" without trailing "/".
  Platform(Scenario scenario, std::string base_path);

  // Whether a WebSocket upgrade for this target is the stream's business.
  bool is_stream_path(const HttpRequest& request) const;

  HttpResponse handle(const HttpRequest& request, std::int64_t now_ms);
  StreamOpening open_stream(const HttpRequest& upgrade);
  void attach_stream(const std::string& session_id, std::weak_ptr<StreamSink> sink);

  // Moves the prices and pushes QUOTE messages to every stream whose session
  // subscribed to symbols.
  void quote_tick(std::int64_t now_ms);
  int quote_interval_ms() const { return scenario_.quote_interval_ms; }
  // Moves the prices and pushes the steady QUOTE message to every stream of
  // every logged-in session.
  void steady_tick(std::int64_t now_ms);
  int steady_quote_interval_ms() const { return scenario_.steady_quotes.interval_ms; }
  // Pushes POSITION_METRICS of its current account to every stream of every
  // logged-in session.
  void metrics_tick();
  int steady_metrics_interval_ms() const { return scenario_.steady_metrics.interval_ms; }
  int drop_ms() const { return scenario_.drop_ms; }
  // Moves every quote with a path to its next point, pushes the new prices
  // and lets working orders meet them (SIGUSR2).
  void advance_quotes(std::int64_t now_ms);

  // Runs an action after a delay in milliseconds; the server sets its timers
  // here. Without one, delayed actions run at once.
  using Scheduler = std::function<void(int, std::function<void()>)>;
  void set_scheduler(Scheduler scheduler) { scheduler_ = std::move(scheduler); }

 private:
  struct Session {
    std::string id;
    std::string csrf_token;
    bool logged_in = false;
    std::string user;
    std::string current_account;
    SymbolList instrument_symbols;
    SymbolList quote_symbols;
    std::vector<std::weak_ptr<StreamSink>> streams;
  };

  struct Route;
  using Handler = HttpResponse (Platform::*)(const HttpRequest&, Session*, const Json&,
                                             std::int64_t);
  struct Route {
    const char* suffix;
    const char* method;
    const char* endpoint;
    bool needs_login;
    bool needs_csrf;
    bool json_body;
    Handler handler;
  };
  static const std::vector<Route>& routes();

  // Redirect chains: hop paths and where they lead.
  struct Hop {
    std::string endpoint;
    std::size_t index;  // the redirect answered at this path
  };
  std::optional<Hop> hop_at(const std::string& path) const;
  HttpResponse redirect_response(const EndpointOverride& o, std::size_t index,
                                 const HttpRequest& request) const;

  Session* session_of(const HttpRequest& request);
  Session& new_session();
  const EndpointOverride* take_override(const std::string& endpoint);
  HttpResponse finish(HttpResponse response, const EndpointOverride* o,
                      const HttpRequest& request) const;
  HttpResponse refusal(const EndpointOverride& o, const HttpRequest& request) const;

  void push(Session& session, const std::string& message);
  void push_to_all(const std::string& message);
  std::vector<std::string> burst_messages(const Session& session, bool with_accounts = true);
  std::string position_metrics_message(const SimAccount& account) const;
  // A position's P&L at the current quotes (a long sold at the bid, a short
  // bought at the ask; at its cost basis without a quote), and that of all
  // of an account's.
  double position_pl(const Json& position) const;
  double open_pl(const SimAccount& account) const;
  // ACCOUNT_METRICS of the account, its equity brought up to date when it
  // follows the market.
  std::string metrics_message(SimAccount& account) const;
  // The metrics of every account whose equity follows the market, to every
  // stream on it: after the market moved or a fill.
  void push_live_equity();

  // Endpoints.
  HttpResponse start_page(const HttpRequest& request);
  HttpResponse login(const HttpRequest&, Session*, const Json&, std::int64_t);
  HttpResponse switch_account(const HttpRequest&, Session*, const Json&, std::int64_t);
  HttpResponse order_history(const HttpRequest&, Session*, const Json&, std::int64_t);
  HttpResponse suggest(const HttpRequest&, Session*, const Json&, std::int64_t);
  HttpResponse instrument_info(const HttpRequest&, Session*, const Json&, std::int64_t);
  HttpResponse prospective_metrics(const HttpRequest&, Session*, const Json&, std::int64_t);
  HttpResponse place_order(const HttpRequest&, Session*, const Json&, std::int64_t);
  HttpResponse cancel_order(const HttpRequest&, Session*, const Json&, std::int64_t);
  HttpResponse close_position(const HttpRequest&, Session*, const Json&, std::int64_t);
  HttpResponse subscribe_instruments(const HttpRequest&, Session*, const Json&, std::int64_t);
  HttpResponse subscribe_marketdata(const HttpRequest&, Session*, const Json&, std::int64_t);

  // Order outcomes (platform_trading.cpp).
  void later(int delay_ms, std::function<void()> action);
  HttpResponse refusal_of(const OrderOutcome& outcome) const;
  double fill_price(const SimAccount& account, const Json& order, const OrderOutcome& outcome,
                    const std::string* position_code) const;
  void fill_working(const std::string& account_id, const std::string& order_chain_id,
                    const OrderOutcome& outcome);
  void fill_close(const std::string& account_id, Json order, const std::string& position_code,
                  const OrderOutcome& outcome);
  void reject_order(const std::string& account_id, Json order, const OrderOutcome& outcome);
  // After a fill: the positions, then the orders with the filled one.
  void push_fill(const SimAccount& account, const Json& done);

  // Protection and the market (platform_protection.cpp). After a fill: the
  // entry's stop-loss and take-profit go on the book, or the other order of
  // a filled protection is cancelled.
  void after_fill(const std::string& account_id, const Json& done, double price);
  // Working stops the market reached fill at it (a stop-limit then works as
  // a limit), and a take-profit fills when the market reaches it.
  void meet_the_market(std::int64_t now_ms);
  // A position closed: its working protection goes.
  void cancel_protection_of(const std::string& account_id, const Json& closing);
  // An order that left the book takes its links with it.
  void forget_links(const std::string& order_chain_id);
  // QUOTE messages of the current prices: to each session for the symbols it
  // subscribed, and the steady ones to every stream.
  void push_quotes(std::int64_t now_ms);

  std::vector<StreamStep> stream_plan(const StreamConfig& config, const Session& session,
                                      const std::string& tracking_id, bool handshake,
                                      bool track_size);

  Scenario scenario_;
  std::string base_path_;
  Book book_;
  QuoteBoard quotes_;
  std::map<std::string, Session> sessions_;
  std::deque<std::string> session_order_;  // oldest first, to bound memory
  std::map<std::string, int> override_uses_;
  std::size_t streams_opened_ = 0;
  Scheduler scheduler_;
  std::vector<std::string> steady_symbols_;  // what the steady quotes carry
  // Orders placed with protection, by order chain id, until they fill.
  std::map<std::string, OrderTicket> protection_;
  // A working protection order and the other order of its pair (empty when
  // it has none), by order chain id.
  std::map<std::string, std::string> protection_pairs_;
  // Stop-limits the market triggered: they work as limits.
  std::unordered_set<std::string> triggered_;
};

}  // namespace dxsim
