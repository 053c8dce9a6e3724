#include "tws_sim/scenario.hpp"

#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "request_decoder.hpp"
#include "scenario_reader.hpp"
#include "scenario_sections.hpp"
#include "wire.hpp"

namespace vexmoor::tws_sim {

namespace {

using namespace scenario_detail;

std::string first_account(const Scenario& s) {
  return s.managed_accounts.empty() ? std::string() : s.managed_accounts.front();
}

std::string subtract_quantities(const std::string& total, const std::string& filled) {
  try {
    return format_double(std::stod(total) - std::stod(filled));
  } catch (const std::exception&) {
    return total;
  }
}

OrderRecord read_order(const ordered_json& value, const std::string& path, const Scenario& s) {
  ObjectReader r(value, path);
  OrderRecord o;
  o.order_id = r.required_integer("orderId");
  o.client_id = r.integer("clientId", 0);
  o.perm_id = r.integer("permId", 1200000000 + o.order_id);
  o.parent_id = r.integer("parentId", 0);
  o.account = r.text("account", first_account(s));
  o.con_id = r.integer("conId", 0);
  o.symbol = r.required_text("symbol");
  o.sec_type = r.text("secType", o.sec_type);
  o.exchange = r.text("exchange", o.exchange);
  o.currency = r.text("currency", o.currency);
  o.local_symbol = r.text("localSymbol", o.symbol);
  o.trading_class = r.text("tradingClass", "");
  o.action = r.required_text("action");
  o.total_quantity = r.required_wire_number("totalQuantity");
  o.order_type = r.required_text("orderType");
  o.lmt_price = r.wire_number("lmtPrice", o.lmt_price, "");
  o.aux_price = r.wire_number("auxPrice", o.aux_price, "");
  o.tif = r.text("tif", o.tif);
  o.oca_group = r.text("ocaGroup", "");
  o.trail_stop_price = r.wire_number("trailStopPrice", "", "");
  o.trailing_percent = r.wire_number("trailingPercent", "", "");
  o.order_ref = r.text("orderRef", "");
  o.outside_rth = r.boolean("outsideRth", false);
  o.delta_neutral_order_type = r.text("deltaNeutralOrderType", o.delta_neutral_order_type);
  o.status = r.text("status", o.status);
  o.filled = r.wire_number("filled", o.filled);
  o.remaining = r.wire_number("remaining", subtract_quantities(o.total_quantity, o.filled));
  o.avg_fill_price = r.wire_number("avgFillPrice", o.avg_fill_price);
  o.last_fill_price = r.wire_number("lastFillPrice", o.last_fill_price);
  o.why_held = r.text("whyHeld", "");
  o.mkt_cap_price = r.wire_number("mktCapPrice", o.mkt_cap_price);
  r.finish();
  return o;
}

PositionRow read_position(const ordered_json& value, const std::string& path, const Scenario& s) {
  ObjectReader r(value, path);
  PositionRow p;
  p.account = r.text("account", first_account(s));
  p.con_id = r.required_integer("conId");
  p.symbol = r.required_text("symbol");
  p.sec_type = r.text("secType", p.sec_type);
  p.currency = r.text("currency", p.currency);
  p.exchange = r.text("exchange", "");
  p.local_symbol = r.text("localSymbol", p.symbol);
  p.trading_class = r.text("tradingClass", "");
  p.multiplier = r.text("multiplier", "");
  p.position = r.required_wire_number("position");
  p.avg_cost = r.required_wire_number("avgCost");
  r.finish();
  return p;
}

std::vector<SummaryRow> read_summary_rows(const ordered_json& list, const std::string& path) {
  if (!list.is_array()) ObjectReader::fail(path, "must be an array");
  std::vector<SummaryRow> rows;
  for (std::size_t i = 0; i < list.size(); ++i) {
    ObjectReader r(list[i], item_path(path, i));
    SummaryRow row;
    row.tag = r.required_text("tag");
    if (!r.has("value")) ObjectReader::fail(r.at("value"), "is required");
    row.value = r.wire_number("value", "", "");
    row.currency = r.text("currency", "");
    r.finish();
    rows.push_back(std::move(row));
  }
  return rows;
}

void read_account_summary(ObjectReader& top, Scenario& s) {
  const auto& accounts = top.get("account_summary");
  if (!accounts.is_object())
    ObjectReader::fail("account_summary", "must be an object keyed by account");
  for (auto it = accounts.begin(); it != accounts.end(); ++it) {
    const std::string path = "account_summary." + it.key();
    ObjectReader r(it.value(), path);
    AccountSummary summary;
    summary.account = it.key();
    if (r.has("rows")) summary.rows = read_summary_rows(r.get("rows"), r.at("rows"));
    if (r.has("ledger")) summary.ledger = read_summary_rows(r.get("ledger"), r.at("ledger"));
    r.finish();
    s.account_summary.push_back(std::move(summary));
  }
}

void read_live_equity(ObjectReader& top, Scenario& s) {
  const auto& accounts = top.get("live_equity");
  if (!accounts.is_object())
    ObjectReader::fail("live_equity", "must be an object keyed by account");
  for (auto it = accounts.begin(); it != accounts.end(); ++it) {
    if (!it.value().is_number()) ObjectReader::fail("live_equity." + it.key(), "must be a number");
    s.live_equity[it.key()] = it.value().get<double>();
  }
}

void read_pnl(ObjectReader& top, Scenario& s) {
  ObjectReader r(top.get("pnl"), "pnl");
  const std::int64_t interval = r.integer("interval_ms", s.pnl_interval.count());
  if (interval < 1) ObjectReader::fail(r.at("interval_ms"), "must be at least 1");
  s.pnl_interval = std::chrono::milliseconds(interval);
  if (r.has("accounts")) {
    const auto& accounts = r.get("accounts");
    if (!accounts.is_object())
      ObjectReader::fail(r.at("accounts"), "must be an object keyed by account");
    for (auto it = accounts.begin(); it != accounts.end(); ++it) {
      const std::string path = "pnl.accounts." + it.key();
      if (!it.value().is_array() || it.value().empty())
        ObjectReader::fail(path, "must be a non-empty array");
      PnlSeries series;
      series.account = it.key();
      for (std::size_t i = 0; i < it.value().size(); ++i) {
        ObjectReader t(it.value()[i], item_path(path, i));
        PnlTick tick;
        tick.daily = t.required_wire_number("daily");
        tick.unrealized = t.wire_number("unrealized", std::string(kUnsetDouble));
        tick.realized = t.wire_number("realized", std::string(kUnsetDouble));
        t.finish();
        series.ticks.push_back(std::move(tick));
      }
      s.pnl.push_back(std::move(series));
    }
  }
  r.finish();
}

PushedOrder::Send read_send(const std::string& text, const std::string& path) {
  if (text == "both") return PushedOrder::Send::Both;
  if (text == "status_first") return PushedOrder::Send::StatusFirst;
  if (text == "open_only") return PushedOrder::Send::OpenOnly;
  if (text == "status_only") return PushedOrder::Send::StatusOnly;
  ObjectReader::fail(path, "must be one of both, status_first, open_only, status_only");
}

ContractDetailsRecord read_contract_details(const ordered_json& value, const std::string& path) {
  ObjectReader r(value, path);
  ContractDetailsRecord d;
  d.symbol = r.required_text("symbol");
  d.con_id = r.required_integer("conId");
  d.sec_type = r.text("secType", d.sec_type);
  d.last_trade_date = r.text("lastTradeDateOrContractMonth", "");
  d.strike = r.wire_number("strike", d.strike);
  d.right = r.text("right", "");
  d.exchange = r.text("exchange", d.exchange);
  d.currency = r.text("currency", d.currency);
  d.local_symbol = r.text("localSymbol", d.symbol);
  d.trading_class = r.text("tradingClass", "NMS");
  d.market_name = r.text("marketName", d.trading_class);
  d.min_tick = r.wire_number("minTick", d.min_tick);
  d.md_size_multiplier = r.wire_number("mdSizeMultiplier", d.md_size_multiplier);
  d.multiplier = r.text("multiplier", "");
  d.order_types = r.text("orderTypes", d.order_types);
  d.valid_exchanges = r.text("validExchanges", d.valid_exchanges);
  d.price_magnifier = r.integer("priceMagnifier", d.price_magnifier);
  d.under_con_id = r.integer("underConId", 0);
  d.long_name = r.text("longName", "");
  d.primary_exchange = r.text("primaryExchange", "");
  d.contract_month = r.text("contractMonth", "");
  d.industry = r.text("industry", "");
  d.category = r.text("category", "");
  d.subcategory = r.text("subcategory", "");
  d.time_zone_id = r.text("timeZoneId", d.time_zone_id);
  d.trading_hours = r.text("tradingHours", "");
  d.liquid_hours = r.text("liquidHours", "");
  d.ev_rule = r.text("evRule", "");
  d.ev_multiplier = r.wire_number("evMultiplier", "", "");
  if (r.has("secIds")) {
    const auto& ids = r.get("secIds");
    if (!ids.is_object()) ObjectReader::fail(r.at("secIds"), "must be an object of tag to value");
    for (auto it = ids.begin(); it != ids.end(); ++it) {
      if (!it.value().is_string())
        ObjectReader::fail(r.at("secIds") + "." + it.key(), "must be a string");
      d.sec_ids.emplace_back(it.key(), it.value().get<std::string>());
    }
  }
  d.agg_group = r.integer("aggGroup", d.agg_group);
  d.under_symbol = r.text("underSymbol", "");
  d.under_sec_type = r.text("underSecType", "");
  d.market_rule_ids = r.text("marketRuleIds", "");
  d.real_expiration_date = r.text("realExpirationDate", "");
  d.stock_type = r.text("stockType", d.stock_type);
  d.size_min_tick = r.wire_number("sizeMinTick", d.size_min_tick);
  d.min_size = r.wire_number("minSize", d.min_size);
  d.size_increment = r.wire_number("sizeIncrement", d.size_increment);
  d.suggested_size_increment = r.wire_number("suggestedSizeIncrement", d.suggested_size_increment);
  r.finish();
  return d;
}

SymbolSample read_symbol_sample(const ordered_json& value, const std::string& path) {
  ObjectReader r(value, path);
  SymbolSample sample;
  sample.con_id = r.required_integer("conId");
  sample.symbol = r.required_text("symbol");
  sample.sec_type = r.text("secType", sample.sec_type);
  sample.primary_exchange = r.text("primaryExchange", "");
  sample.currency = r.text("currency", sample.currency);
  if (r.has("derivativeSecTypes")) {
    const auto& list = array_at(r, "derivativeSecTypes");
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!list[i].is_string())
        ObjectReader::fail(item_path(r.at("derivativeSecTypes"), i), "must be a string");
      sample.derivative_sec_types.push_back(list[i].get<std::string>());
    }
  }
  sample.description = r.text("description", "");
  sample.issuer_id = r.text("issuerId", "");
  r.finish();
  return sample;
}

FailureMode read_failure(ObjectReader& top) {
  ObjectReader r(top.get("failure"), "failure");
  FailureMode f;
  const std::string mode = r.required_text("mode");
  bool known = false;
  for (auto m : {FailureMode::Mode::None, FailureMode::Mode::RefuseAfterAccept,
                 FailureMode::Mode::CloseDuringHandshake, FailureMode::Mode::CloseMidVersionAnswer,
                 FailureMode::Mode::ClientIdInUse, FailureMode::Mode::CloseOnRequest}) {
    if (mode == failure_mode_name(m)) {
      f.mode = m;
      known = true;
    }
  }
  if (!known) ObjectReader::fail(r.at("mode"), "is not a known failure mode: \"" + mode + "\"");
  if (f.mode == FailureMode::Mode::CloseOnRequest) {
    f.request = r.required_text("request");
    if (!is_served_request_name(f.request))
      ObjectReader::fail(r.at("request"), "is not a served request name");
  }
  f.connections = r.integer("connections", 0);
  if (f.connections < 0) ObjectReader::fail(r.at("connections"), "must not be negative");
  r.finish();
  return f;
}

void read_top_level(ObjectReader& top, Scenario& s) {
  s.server_version = static_cast<int>(top.integer("server_version", s.server_version));
  if (s.server_version < kMinServerVersion || s.server_version > kMaxServerVersion) {
    ObjectReader::fail("server_version", "must lie in 100..176");
  }
  top.text("description", "");  // free text for the reader of the file
  s.connection_time = top.text("connection_time", "");
  if (top.has("managed_accounts")) {
    const auto& list = array_at(top, "managed_accounts");
    s.managed_accounts.clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!list[i].is_string())
        ObjectReader::fail(item_path("managed_accounts", i), "must be a string");
      s.managed_accounts.push_back(list[i].get<std::string>());
    }
  }
  s.next_valid_id = top.integer("next_valid_id", s.next_valid_id);
  if (top.has("current_time")) s.current_time = top.integer("current_time", 0);
  if (top.has("farm_notices")) {
    const auto& list = array_at(top, "farm_notices");
    s.farm_notices.clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
      ObjectReader r(list[i], item_path("farm_notices", i));
      s.farm_notices.push_back({r.required_integer("code"), r.required_text("text")});
      r.finish();
    }
  }
  s.place_order_status = top.text("place_order_status", s.place_order_status);
  s.cancel_pending_first = top.boolean("cancel_pending_first", s.cancel_pending_first);
  s.cancel_own_orders_only = top.boolean("cancel_own_orders_only", s.cancel_own_orders_only);
  if (top.has("master_client_id")) s.master_client_id = top.integer("master_client_id", 0);
  const std::int64_t max_write = top.integer("max_write_bytes", 0);
  if (max_write < 0) ObjectReader::fail("max_write_bytes", "must not be negative");
  s.max_write_bytes = static_cast<std::size_t>(max_write);
  s.write_per_message = top.boolean("write_per_message", s.write_per_message);
}

void read_lists(ObjectReader& top, Scenario& s) {
  if (top.has("positions")) {
    const auto& list = array_at(top, "positions");
    for (std::size_t i = 0; i < list.size(); ++i) {
      s.positions.push_back(read_position(list[i], item_path("positions", i), s));
    }
  }
  if (top.has("open_orders")) {
    const auto& list = array_at(top, "open_orders");
    for (std::size_t i = 0; i < list.size(); ++i) {
      s.open_orders.push_back(read_order(list[i], item_path("open_orders", i), s));
    }
  }
  if (top.has("pushed_orders")) {
    const auto& list = array_at(top, "pushed_orders");
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string path = item_path("pushed_orders", i);
      ObjectReader r(list[i], path);
      PushedOrder pushed;
      const std::int64_t delay = r.integer("delay_ms", 0);
      if (delay < 0) ObjectReader::fail(r.at("delay_ms"), "must not be negative");
      pushed.delay = std::chrono::milliseconds(delay);
      pushed.send = read_send(r.text("send", "both"), r.at("send"));
      if (!r.has("order")) ObjectReader::fail(r.at("order"), "is required");
      pushed.order = read_order(r.get("order"), r.at("order"), s);
      r.finish();
      s.pushed_orders.push_back(std::move(pushed));
    }
  }
  if (top.has("contract_details")) {
    const auto& list = array_at(top, "contract_details");
    for (std::size_t i = 0; i < list.size(); ++i) {
      s.contract_details.push_back(
          read_contract_details(list[i], item_path("contract_details", i)));
    }
  }
  if (top.has("symbol_samples")) {
    const auto& list = array_at(top, "symbol_samples");
    for (std::size_t i = 0; i < list.size(); ++i) {
      s.symbol_samples.push_back(read_symbol_sample(list[i], item_path("symbol_samples", i)));
    }
  }
  if (top.has("raw_after_start")) {
    const auto& list = array_at(top, "raw_after_start");
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string path = item_path("raw_after_start", i);
      if (!list[i].is_array() || list[i].empty())
        ObjectReader::fail(path, "must be a non-empty array of fields");
      std::vector<std::string> fields;
      for (std::size_t k = 0; k < list[i].size(); ++k) {
        fields.push_back(ObjectReader::wire_text(list[i][k], item_path(path, k), ""));
      }
      s.raw_after_start.push_back(std::move(fields));
    }
  }
}

}  // namespace

std::string_view failure_mode_name(FailureMode::Mode mode) {
  switch (mode) {
    case FailureMode::Mode::None:
      return "none";
    case FailureMode::Mode::RefuseAfterAccept:
      return "refuse_after_accept";
    case FailureMode::Mode::CloseDuringHandshake:
      return "close_during_handshake";
    case FailureMode::Mode::CloseMidVersionAnswer:
      return "close_mid_version_answer";
    case FailureMode::Mode::ClientIdInUse:
      return "client_id_in_use";
    case FailureMode::Mode::CloseOnRequest:
      return "close_on_request";
  }
  return "none";
}

Result<Scenario> parse_scenario(std::string_view json_text) {
  try {
    const ordered_json document = ordered_json::parse(json_text);
    ObjectReader top(document, "");
    Scenario s;
    read_top_level(top, s);
    read_lists(top, s);
    read_executions(top, s);
    if (top.has("account_summary")) read_account_summary(top, s);
    if (top.has("pnl")) read_pnl(top, s);
    if (top.has("live_equity")) read_live_equity(top, s);
    if (top.has("failure")) s.failure = read_failure(top);
    read_order_outcome(top, s);
    read_modify_outcome(top, s);
    read_market_data(top, s);
    read_steady_quotes(top, s);
    read_connectivity_notices(top, s);
    read_drop_ms(top, s);
    top.finish();
    return s;
  } catch (const ScenarioError& e) {
    return Error::config(std::string("scenario: ") + e.what());
  } catch (const nlohmann::json::exception& e) {
    return Error::config(std::string("scenario: ") + e.what());
  }
}

Result<Scenario> load_scenario_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error::config("cannot read scenario file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return parse_scenario(text.str());
}

}  // namespace vexmoor::tws_sim
