#include "scenario_sections.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

namespace vexmoor::tws_sim {

namespace {

using namespace scenario_detail;

// Longest delay a scenario may ask for: an hour is plenty for any test or demo.
constexpr std::int64_t kMaxDelayMs = 3600000;

std::string upper(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

std::chrono::milliseconds read_delay(ObjectReader& r, const char* key, std::int64_t fallback) {
  const std::int64_t ms = r.integer(key, fallback);
  if (ms < 0 || ms > kMaxDelayMs) ObjectReader::fail(r.at(key), "must lie in 0..3600000");
  return std::chrono::milliseconds(ms);
}

OrderOutcome::Result read_result(const std::string& text, const std::string& path) {
  if (text == "working") return OrderOutcome::Result::Working;
  if (text == "filled") return OrderOutcome::Result::Filled;
  if (text == "rejected") return OrderOutcome::Result::Rejected;
  if (text == "silent") return OrderOutcome::Result::Silent;
  ObjectReader::fail(path, "must be one of working, filled, rejected, silent");
}

// The members of one outcome; a symbol's entry starts from the default one.
void read_outcome_members(ObjectReader& r, OrderOutcome& o) {
  if (r.has("result")) o.result = read_result(r.text("result", ""), r.at("result"));
  o.delay = read_delay(r, "delay_ms", o.delay.count());
  o.reason = r.text("reason", o.reason);
  o.fill_price = r.wire_number("fill_price", o.fill_price, "");
  o.open_order = r.boolean("open_order", o.open_order);
}

MarketQuote read_quote(const ordered_json& value, const std::string& path) {
  ObjectReader r(value, path);
  MarketQuote q;
  q.symbol = r.required_text("symbol");
  q.con_id = r.integer("conId", 0);
  q.sec_type = r.text("secType", q.sec_type);
  q.currency = r.text("currency", q.currency);
  if (r.has("subscribed")) q.subscribed = r.boolean("subscribed", true);
  // null is TWS's "no quote": price -1 with size 0.
  q.bid = r.wire_number("bid", "", "-1");
  q.ask = r.wire_number("ask", "", "-1");
  q.last = r.wire_number("last", "", "");
  q.bid_size = r.wire_number("bidSize", "", "");
  q.ask_size = r.wire_number("askSize", "", "");
  q.last_size = r.wire_number("lastSize", "", "");
  q.volume = r.wire_number("volume", "", "");
  q.high = r.wire_number("high", "", "");
  q.low = r.wire_number("low", "", "");
  q.open = r.wire_number("open", "", "");
  q.close = r.wire_number("close", "", "");
  q.last_timestamp = r.wire_number("lastTimestamp", "", "");
  q.min_tick = r.wire_number("minTick", "", "");
  if (r.has("path")) {
    const auto& points = array_at(r, "path");
    for (std::size_t i = 0; i < points.size(); ++i) {
      ObjectReader point(points[i], item_path(path + ".path", i));
      q.path.push_back({point.wire_number("bid", "", ""), point.wire_number("ask", "", ""),
                        point.wire_number("last", "", "")});
      point.finish();
    }
  }
  r.finish();
  return q;
}

}  // namespace

const OrderOutcome& OrderOutcomes::for_order(std::string_view symbol,
                                             std::string_view order_type) const {
  for (const auto& [type, outcome] : by_type) {
    if (type == order_type) return outcome;
  }
  return for_symbol(symbol);
}

const OrderOutcome& OrderOutcomes::for_symbol(std::string_view symbol) const {
  const std::string key = upper(std::string(symbol));
  for (const auto& [name, outcome] : by_symbol) {
    if (name == key) return outcome;
  }
  return fallback;
}

namespace scenario_detail {

void read_order_outcome(ObjectReader& top, Scenario& s) {
  if (!top.has("order_outcome")) return;
  ObjectReader r(top.get("order_outcome"), "order_outcome");
  read_outcome_members(r, s.order_outcome.fallback);
  if (r.has("by_symbol")) {
    const auto& symbols = r.get("by_symbol");
    if (!symbols.is_object())
      ObjectReader::fail(r.at("by_symbol"), "must be an object keyed by symbol");
    for (auto it = symbols.begin(); it != symbols.end(); ++it) {
      ObjectReader entry(it.value(), "order_outcome.by_symbol." + it.key());
      OrderOutcome outcome = s.order_outcome.fallback;
      read_outcome_members(entry, outcome);
      entry.finish();
      s.order_outcome.by_symbol.emplace_back(upper(it.key()), std::move(outcome));
    }
  }
  if (r.has("by_type")) {
    const auto& types = r.get("by_type");
    if (!types.is_object())
      ObjectReader::fail(r.at("by_type"), "must be an object keyed by order type");
    for (auto it = types.begin(); it != types.end(); ++it) {
      ObjectReader entry(it.value(), "order_outcome.by_type." + it.key());
      OrderOutcome outcome = s.order_outcome.fallback;
      read_outcome_members(entry, outcome);
      entry.finish();
      s.order_outcome.by_type.emplace_back(it.key(), std::move(outcome));
    }
  }
  r.finish();
}

void read_modify_outcome(ObjectReader& top, Scenario& s) {
  if (!top.has("modify_outcome")) return;
  ObjectReader r(top.get("modify_outcome"), "modify_outcome");
  const std::string result = r.text("result", "working");
  if (result == "rejected") {
    s.modify_refusal = r.text("reason", "Modification rejected by the simulator");
  } else if (result != "working") {
    ObjectReader::fail(r.at("result"), "must be working or rejected");
  } else {
    static_cast<void>(r.text("reason", ""));
  }
  r.finish();
}

void read_market_data(ObjectReader& top, Scenario& s) {
  if (!top.has("market_data")) return;
  ObjectReader r(top.get("market_data"), "market_data");
  MarketData& m = s.market_data;
  m.subscribed = r.boolean("subscribed", m.subscribed);
  m.min_tick = r.wire_number("min_tick", m.min_tick, "");
  m.bbo_exchange = r.text("bbo_exchange", m.bbo_exchange);
  m.snapshot_permissions = r.integer("snapshot_permissions", m.snapshot_permissions);
  if (r.has("quotes")) {
    const auto& list = array_at(r, "quotes");
    for (std::size_t i = 0; i < list.size(); ++i) {
      m.quotes.push_back(read_quote(list[i], item_path("market_data.quotes", i)));
    }
  }
  r.finish();
}

void read_steady_quotes(ObjectReader& top, Scenario& s) {
  if (!top.has("steady_quotes")) return;
  ObjectReader r(top.get("steady_quotes"), "steady_quotes");
  SteadyQuotes& q = s.steady_quotes;
  q.interval = read_delay(r, "interval_ms", q.interval.count());
  q.volatility = r.real("volatility", q.volatility);
  if (q.volatility < 0 || q.volatility > 0.1)
    ObjectReader::fail(r.at("volatility"), "must lie in [0, 0.1]");
  const std::int64_t seed = r.integer("seed", q.seed);
  if (seed < 0 || seed > std::numeric_limits<std::uint32_t>::max()) {
    ObjectReader::fail(r.at("seed"), "must lie in 0..4294967295");
  }
  q.seed = static_cast<std::uint32_t>(seed);
  r.finish();
}

void read_connectivity_notices(ObjectReader& top, Scenario& s) {
  if (!top.has("connectivity_notices")) return;
  const auto& list = array_at(top, "connectivity_notices");
  for (std::size_t i = 0; i < list.size(); ++i) {
    ObjectReader r(list[i], item_path("connectivity_notices", i));
    ConnectivityNotice notice;
    notice.delay = read_delay(r, "delay_ms", 0);
    notice.code = r.required_integer("code");
    // TWS's own wording of the three connectivity notices.
    std::string text;
    if (notice.code == 1100) text = "Connectivity between IB and TWS has been lost.";
    if (notice.code == 1101) text = "Connectivity between IB and TWS has been restored- data lost.";
    if (notice.code == 1102)
      text = "Connectivity between IB and TWS has been restored- data maintained.";
    notice.text = r.text("text", text);
    if (notice.text.empty())
      ObjectReader::fail(r.at("text"), "is required for codes other than 1100, 1101, 1102");
    r.finish();
    s.connectivity_notices.push_back(std::move(notice));
  }
}

void read_drop_ms(ObjectReader& top, Scenario& s) {
  s.drop_duration = read_delay(top, "drop_ms", s.drop_duration.count());
}

}  // namespace scenario_detail

}  // namespace vexmoor::tws_sim
