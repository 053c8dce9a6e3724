// Executions as TWS keeps them: the scenario's earlier ones and the fills of
// placed orders, answered to reqExecutions by its filter; and a position's
// P&L (reqPnLSingle) worked out from the position, the quote and the
// executions.
#include "executions.hpp"

#include <cmath>
#include <ctime>
#include <map>

#include "encoders.hpp"
#include "field_cursor.hpp"
#include "handlers.hpp"
#include "scenario_sections.hpp"

namespace vexmoor::tws_sim {

namespace {

// Text that does not parse, or gives infinity or NaN, yields the fallback, so one bad figure
// cannot spoil a whole P&L sum.
double number_or(const std::string& text, double fallback) {
  const auto value = parse_double(text);
  return value && std::isfinite(*value) ? *value : fallback;
}

// Both characters must already be known to be digits: "07" gives 0 * 10 + 7 = 7, but other
// characters would give nonsense, and nothing here checks the length.
int two_digits(const std::string& text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// A position past the end counts as not a digit, so short text fails instead of being read out of
// range.
bool all_digits(const std::string& text, std::initializer_list<std::size_t> at) {
  for (const std::size_t i : at) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// "yyyymmdd-hh:mm:ss" (UTC), "yyyymmdd hh:mm:ss" and "yyyymmdd  hh:mm:ss"
// (local), as TWS reads a filter and writes an execution's time.
std::optional<std::time_t> parse_time(const std::string& text) {
  // Offset of the hour. One separator puts it at 9; without the '-' of the UTC form, further
  // spaces move it on, so "20240105  09:30:00" gives 10.
  std::size_t time_at = 9;
  const bool utc = text.size() > 8 && text[8] == '-';
  if (!utc) {
    while (time_at < text.size() && text[time_at] == ' ') ++time_at;
  }
  // Offsets 2 and 5 from the hour are the colons and are left out of the digit test. Past this
  // point stoi and two_digits have only digits to read.
  if (text.size() < time_at + 8 || !all_digits(text, {0, 1, 2, 3, 4, 5, 6, 7}) ||
      !all_digits(text, {time_at, time_at + 1, time_at + 3, time_at + 4, time_at + 6, time_at + 7}))
    return std::nullopt;
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so January 2024 becomes 124 and 0.
  tm.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  tm.tm_mon = two_digits(text, 4) - 1;
  tm.tm_mday = two_digits(text, 6);
  tm.tm_hour = two_digits(text, time_at);
  tm.tm_min = two_digits(text, time_at + 3);
  tm.tm_sec = two_digits(text, time_at + 6);
  // Lets mktime work out whether daylight saving time applies on that date; a fixed 0 would put
  // local summer times an hour off.
  tm.tm_isdst = -1;
  const std::time_t t = utc ? timegm(&tm) : std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return t;
}

std::string money_text(double value) { return price_text(value, 2); }

// The result points into the gateway's positions and is null when the account does not hold the
// contract. The first match wins.
const PositionRow* find_position(const Gateway& g, const std::string& account,
                                 std::int64_t con_id) {
  for (const PositionRow& row : g.positions) {
    if (row.account == account && row.con_id == con_id) return &row;
  }
  return nullptr;
}

// The price a position is marked at: the last trade, else the middle of
// the quote, else its cost.
double mark_price(const Gateway& g, const PositionRow& row) {
  // Zero, negative or unreadable prices count as missing and fall through to the next source.
  // Without a last trade, a bid of 10 and an ask of 11 give 10.5; with only one of the two, the
  // cost is used.
  if (const MarketQuote* quote = g.market.find_symbol(row.symbol)) {
    const double last = number_or(g.market.last(*quote), 0);
    if (last > 0) return last;
    const double bid = number_or(g.market.bid(*quote), 0);
    const double ask = number_or(g.market.ask(*quote), 0);
    if (bid > 0 && ask > 0) return (bid + ask) / 2;
  }
  return number_or(row.avg_cost, 0);
}

}  // namespace

// Writes local time with two spaces between date and time, 18 characters in all, a form that
// parse_time reads back.
std::string execution_time_text(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y%m%d  %H:%M:%S", &local);
  return std::string(text, length);
}

namespace scenario_detail {

// The managed accounts must already be in the scenario when this runs, because the first of them
// is the default account of an execution.
void read_executions(ObjectReader& top, Scenario& s) {
  if (!top.has("executions")) return;
  const auto& list = array_at(top, "executions");
  // Taken once, so that all ages in the list count back from the same moment.
  const std::time_t now = std::time(nullptr);
  for (std::size_t i = 0; i < list.size(); ++i) {
    ObjectReader r(list[i], item_path("executions", i));
    ExecutionRecord e;
    e.exec_id = r.required_text("execId");
    e.order_id = r.integer("orderId", 0);
    e.client_id = r.integer("clientId", 0);
    e.perm_id = r.integer("permId", 0);
    e.con_id = r.integer("conId", 0);
    e.symbol = r.required_text("symbol");
    // Passing the record's own value as the default keeps what ExecutionRecord starts with when
    // the key is absent.
    e.sec_type = r.text("secType", e.sec_type);
    e.contract_exchange = r.text("exchange", e.contract_exchange);
    e.currency = r.text("currency", e.currency);
    e.local_symbol = r.text("localSymbol", e.symbol);
    e.trading_class = r.text("tradingClass", "");
    if (r.has("time") && r.has("age_ms"))
      ObjectReader::fail(r.at("time"), "and age_ms exclude each other");
    const std::int64_t age_ms = r.integer("age_ms", 0);
    // A negative age can only come from the file, as the default is 0, so the key exists when it
    // is looked up for the message.
    if (age_ms < 0) ObjectReader::fail(r.at("age_ms"), "must not be negative");
    // Whole seconds only: an age of 1500 ms counts as 1 second and 999 ms as none.
    e.time = r.text("time", execution_time_text(now - static_cast<std::time_t>(age_ms / 1000)));
    e.account =
        r.text("account", s.managed_accounts.empty() ? std::string() : s.managed_accounts.front());
    e.venue = r.text("venue", e.venue);
    e.side = r.required_text("side");
    if (e.side != "BOT" && e.side != "SLD") ObjectReader::fail(r.at("side"), "must be BOT or SLD");
    e.shares = r.required_wire_number("shares");
    e.price = r.required_wire_number("price");
    // The defaults describe an order filled by this execution alone: cumulative quantity equals
    // the shares, average price equals the price.
    e.cum_qty = r.wire_number("cumQty", e.shares);
    e.avg_price = r.wire_number("avgPrice", e.price);
    e.order_ref = r.text("orderRef", "");
    e.commission = r.wire_number("commission", "1");
    // The unset marker says that no realized P&L is known; req_pnl_single leaves such executions
    // out of its sum.
    e.realized_pnl = r.wire_number("realizedPNL", std::string(kUnsetDouble));
    r.finish();
    s.executions.push_back(std::move(e));
  }
}

}  // namespace scenario_detail

void req_executions(Connection& c, const DecodedRequest& r) {
  const std::int64_t req_id = r.fields.at("reqId").get<std::int64_t>();
  const std::int64_t client_id = r.fields.at("filter.clientId").get<std::int64_t>();
  const std::string account = r.fields.at("filter.acctCode").get<std::string>();
  const std::string symbol = r.fields.at("filter.symbol").get<std::string>();
  const std::string time = r.fields.at("filter.time").get<std::string>();
  // A filter time that cannot be read has the same effect as an empty one: executions of any time
  // are sent.
  const std::optional<std::time_t> since = time.empty() ? std::nullopt : parse_time(time);
  for (const ExecutionRecord& e : c.gateway().executions) {
    // Client id 0 in the filter means every client, as an empty account or symbol means all of
    // them.
    if (client_id != 0 && e.client_id != client_id) continue;
    if (!account.empty() && e.account != account) continue;
    if (!symbol.empty() && e.symbol != symbol) continue;
    if (since) {
      const auto at = parse_time(e.time);
      // The bound is inclusive, so an execution at exactly the filter's time is sent. One whose
      // own time cannot be read is sent too.
      if (at && *at < *since) continue;
    }
    c.send(exec_details(c.server_version(), req_id, e));
    c.send(commission_report(e));
  }
  // Sent even when nothing matched, since it is what tells the client that the answer is complete.
  c.send(exec_details_end(req_id));
}

void req_pnl_single(Connection& c, const DecodedRequest& r) {
  const Gateway& g = c.gateway();
  const std::string account = r.fields.at("account").get<std::string>();
  const PositionRow* row = find_position(g, account, r.fields.at("conId").get<std::int64_t>());
  if (row == nullptr) return;  // TWS answers nothing for a contract the account does not hold
  const double quantity = number_or(row->position, 0);
  const double price = mark_price(g, *row);
  // The sign of the quantity carries through: a short position of -10 with cost 50 and price 48
  // gives (48 - 50) * -10 = 20. A zero quantity is set apart because the product could come out as
  // -0.0.
  const double unrealized = quantity == 0 ? 0.0 : (price - number_or(row->avg_cost, 0)) * quantity;
  // Each execution once, as its latest correction has it: a correction's
  // id differs from the corrected one's after the last '.'.
  std::map<std::string, const ExecutionRecord*> latest;
  for (const ExecutionRecord& e : g.executions) {
    if (e.account != account || (e.con_id != row->con_id && e.symbol != row->symbol)) continue;
    // "0001.01.01" and its correction "0001.01.02" share the key "0001.01". An id without a '.' is
    // its own key, as substr then takes the whole text.
    const std::string base = e.exec_id.substr(0, e.exec_id.rfind('.'));
    const ExecutionRecord*& held = latest[base];
    // Ids are compared as text, so corrections rank properly while their suffixes have equal
    // width. Of two equal ids the later in the list wins.
    if (held == nullptr || held->exec_id <= e.exec_id) held = &e;
  }
  double realized = 0;
  for (const auto& [base, e] : latest) {
    // The unset marker is by TWS convention the largest double, about 1.8e308, so this bound drops
    // it; NaN fails the comparison as well.
    if (const auto value = parse_double(e->realized_pnl); value && std::fabs(*value) < 1e300)
      realized += *value;
  }
  PnlSingleFigures figures;
  figures.position = row->position;
  // Every execution kept above counts towards the day: 20 unrealized and 5 realized give 25.
  figures.daily = money_text(unrealized + realized);
  figures.unrealized = money_text(unrealized);
  figures.realized = money_text(realized);
  // Signed like the quantity: -10 at a price of 48 is worth -480.
  figures.value = money_text(price * quantity);
  c.send(pnl_single(c.server_version(), r.fields.at("reqId").get<std::int64_t>(), figures));
}

}  // namespace vexmoor::tws_sim
