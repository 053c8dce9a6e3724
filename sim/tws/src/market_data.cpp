// reqMktData, cancelMktData and reqMarketDataType, answered as TWS does for a
// stock: the market data type, the request parameters, the default ticks, and
// the end of a snapshot; live or delayed tick types by the account's
// permission and the connection's market data type.
#include <ctime>

#include "encoders.hpp"
#include "handlers.hpp"

namespace vexmoor::tws_sim {

namespace {

constexpr int kSvReqSmartComponents = 114;  // tickReqParams from here

constexpr int kLiveType = 1;
constexpr int kFrozenType = 2;
constexpr int kDelayedType = 3;
constexpr int kDelayedFrozenType = 4;

// Tick type numbers of one value, live and delayed.
struct TickPair {
  int live;
  int delayed;
  int pick(bool delayed_data) const { return delayed_data ? delayed : live; }
};
constexpr TickPair kBidSize{0, 69}, kBid{1, 66}, kAsk{2, 67}, kAskSize{3, 70}, kLast{4, 68},
    kLastSize{5, 71};
constexpr TickPair kHigh{6, 72}, kLow{7, 73}, kVolume{8, 74}, kClose{9, 75}, kOpen{14, 76},
    kLastTimestamp{45, 88};

// The canAutoExecute attribute, which live bids and asks carry.
constexpr int kCanAutoExecute = 1;

std::int64_t int_field(const DecodedRequest& r, const char* name) {
  return r.fields.at(name).get<std::int64_t>();
}

std::string text_field(const DecodedRequest& r, const char* name) {
  return r.fields.at(name).get<std::string>();
}

std::string now_seconds() { return std::to_string(static_cast<long long>(std::time(nullptr))); }

void send_price(Connection& c, std::int64_t req_id, TickPair type, bool delayed,
                const std::string& price, const std::string& size,
                std::optional<TickPair> size_type, int attributes) {
  if (price.empty()) return;
  // "-1" is "no quote": its size is 0 whatever the scenario says.
  const std::string sent_size = price == "-1" || size.empty() ? "0" : size;
  c.send(tick_price(req_id, type.pick(delayed), price, sent_size, attributes));
  if (size_type && price != "-1" && !size.empty())
    c.send(tick_size(req_id, size_type->pick(delayed), size));
}

// The first burst of a request: every value the scenario gives.
void send_all_ticks(Connection& c, std::int64_t req_id, const MarketQuote& q, bool delayed) {
  const MarketBoard& board = c.gateway().market;
  const int quote_attributes = delayed ? 0 : kCanAutoExecute;
  send_price(c, req_id, kBid, delayed, board.bid(q), q.bid_size, kBidSize, quote_attributes);
  send_price(c, req_id, kAsk, delayed, board.ask(q), q.ask_size, kAskSize, quote_attributes);
  const std::string last = board.last(q);
  send_price(c, req_id, kLast, delayed, last, q.last_size, kLastSize, 0);
  if (!q.volume.empty()) c.send(tick_size(req_id, kVolume.pick(delayed), q.volume));
  send_price(c, req_id, kHigh, delayed, q.high, "", std::nullopt, 0);
  send_price(c, req_id, kLow, delayed, q.low, "", std::nullopt, 0);
  send_price(c, req_id, kClose, delayed, q.close, "", std::nullopt, 0);
  send_price(c, req_id, kOpen, delayed, q.open, "", std::nullopt, 0);
  if (!last.empty() || !q.last_timestamp.empty()) {
    c.send(tick_string(req_id, kLastTimestamp.pick(delayed),
                       q.last_timestamp.empty() ? now_seconds() : q.last_timestamp));
  }
}

}  // namespace

void req_mkt_data(Connection& c, const DecodedRequest& r) {
  const int sv = c.server_version();
  const std::int64_t req_id = int_field(r, "reqId");
  auto& subscriptions = c.session.market_subscriptions;
  if (subscriptions.count(req_id) > 0) {
    c.send(
        error_message(sv, req_id, error_code::kRequestRefused,
                      "Error processing request.-'ReqMktData(1)' : cause - Duplicate ticker id"));
    return;
  }
  const MarketBoard& board = c.gateway().market;
  const MarketQuote* quote =
      board.find(int_field(r, "contract.conId"), text_field(r, "contract.symbol"),
                 text_field(r, "contract.secType"), text_field(r, "contract.currency"));
  if (quote == nullptr) {
    c.send(error_message(sv, req_id, error_code::kNoSecurityDefinition,
                         "No security definition has been found for the request"));
    return;
  }
  const int requested = c.session.market_data_type;
  const bool live = board.live_data(*quote);
  if (!live && (requested == kLiveType || requested == kFrozenType)) {
    c.send(error_message(sv, req_id, error_code::kMarketDataNotSubscribed,
                         "Requested market data is not subscribed.Delayed market data is available."
                         "Error&BEST/STK/Top&BEST/STK/Top"));
    return;
  }
  int delivered = requested;
  if (live) {
    // Asking for delayed data still gives live data where the account has it.
    if (requested == kDelayedType) delivered = kLiveType;
    if (requested == kDelayedFrozenType) delivered = kFrozenType;
  } else {
    c.send(
        error_message(sv, req_id, error_code::kDisplayingDelayedData,
                      "Requested market data is not subscribed. Displaying delayed market data."));
  }
  const bool delayed = !live;
  c.send(market_data_type(req_id, delivered));
  if (sv >= kSvReqSmartComponents) {
    const MarketData& data = c.scenario().market_data;
    c.send(tick_req_params(req_id, quote->min_tick.empty() ? data.min_tick : quote->min_tick,
                           data.bbo_exchange, data.snapshot_permissions));
  }
  send_all_ticks(c, req_id, *quote, delayed);
  const bool snapshot =
      r.fields.at("snapshot").get<bool>() ||
      (r.fields.contains("regulatorySnapshot") && r.fields.at("regulatorySnapshot").get<bool>());
  if (snapshot) {
    c.send(tick_snapshot_end(req_id));
    return;
  }
  subscriptions[req_id] = MarketSubscription{quote, delayed};
}

void cancel_mkt_data(Connection& c, const DecodedRequest& r) {
  // Cancelling a finished snapshot or an unknown id is harmless and unanswered.
  c.session.market_subscriptions.erase(int_field(r, "reqId"));
}

void req_market_data_type(Connection& c, const DecodedRequest& r) {
  c.session.market_data_type = static_cast<int>(int_field(r, "marketDataType"));
}

void Connection::send_steady_ticks() {
  if (closed_ || session.connectivity_lost) return;
  const MarketBoard& board = gateway_.market;
  for (const auto& [req_id, subscription] : session.market_subscriptions) {
    const MarketQuote& q = *subscription.quote;
    const bool delayed = subscription.delayed;
    const int attributes = delayed ? 0 : kCanAutoExecute;
    send_price(*this, req_id, kBid, delayed, board.bid(q), q.bid_size, std::nullopt, attributes);
    send_price(*this, req_id, kAsk, delayed, board.ask(q), q.ask_size, std::nullopt, attributes);
    const std::string last = board.last(q);
    if (!last.empty()) {
      send_price(*this, req_id, kLast, delayed, last, q.last_size, std::nullopt, 0);
      send(tick_string(req_id, kLastTimestamp.pick(delayed), now_seconds()));
    }
  }
}

}  // namespace vexmoor::tws_sim
