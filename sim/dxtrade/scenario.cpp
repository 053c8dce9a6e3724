#include "scenario.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

namespace dxsim {
namespace {

// Thrown only inside this file; parse_scenario turns it into an error text.
struct ScenarioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw ScenarioError(where + ": " + what);
}

const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string text_of(const Json& value, const std::string& where) {
  if (!value.is_string()) fail(where, "must be a string");
  return value.get<std::string>();
}

bool bool_of(const Json& value, const std::string& where) {
  if (!value.is_boolean()) fail(where, "must be true or false");
  return value.get<bool>();
}

double number_of(const Json& value, const std::string& where) {
  if (!value.is_number()) fail(where, "must be a number");
  return value.get<double>();
}

std::int64_t integer_of(const Json& value, const std::string& where, std::int64_t min,
                        std::int64_t max) {
  if (!value.is_number_integer()) fail(where, "must be an integer");
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(max)) {
    fail(where, "is too large");
  }
  const auto v = value.get<std::int64_t>();
  if (v < min || v > max) fail(where, "is out of range");
  return v;
}

const Json& array_of(const Json& value, const std::string& where) {
  if (!value.is_array()) fail(where, "must be an array");
  return value;
}

std::vector<std::string> texts_of(const Json& value, const std::string& where) {
  std::vector<std::string> out;
  const Json& items = array_of(value, where);
  for (std::size_t i = 0; i < items.size(); ++i) {
    out.push_back(text_of(items[i], where + "[" + std::to_string(i) + "]"));
  }
  return out;
}

void require_object(const Json& value, const std::string& where) {
  if (!value.is_object()) fail(where, "must be an object");
}

void reject_unknown_keys(const Json& object, const std::string& where,
                         std::initializer_list<const char*> known) {
  for (const auto& item : object.items()) {
    const bool ok =
        std::any_of(known.begin(), known.end(), [&](const char* k) { return item.key() == k; });
    if (!ok) fail(where, "unknown key \"" + item.key() + "\"");
  }
}

Json default_metrics() {
  return Json{{"availableFunds", 100000.0},
              {"openPl", 0.0},
              {"equity", 100000.0},
              {"initialMargin", 0.0},
              {"maintenanceMargin", 0.0},
              {"netLiquidation", 100000.0},
              {"cashWithoutLoan", 100000.0},
              {"stockBuyingPower", 400000.0},
              {"settledFunds", 100000.0},
              {"dayClosedPl", 0.0},
              {"dayNetPl", 0.0},
              {"dayOpenPl", 0.0}};
}

SimAccount default_account() {
  SimAccount account;
  account.wire = Json{{"id", 1001},
                      {"accountCode", "SIM1001"},
                      {"paperMoney", true},
                      {"cashType", "MARGIN"},
                      {"tradeAssetTypes", Json::array({"FX", "STOCK"})},
                      {"currency", "USD"}};
  account.id = "1001";
  account.metrics = default_metrics();
  account.positions = Json::array();
  account.orders = Json::array();
  account.history = Json::array();
  return account;
}

SimAccount parse_account(const Json& entry, const std::string& where) {
  require_object(entry, where);
  SimAccount account;
  account.wire = Json::object();
  account.metrics = default_metrics();
  account.positions = Json::array();
  account.orders = Json::array();
  account.history = Json::array();
  for (const auto& item : entry.items()) {
    const std::string& key = item.key();
    const std::string at = where + "." + key;
    if (key == "metrics") {
      if (!item.value().is_null()) require_object(item.value(), at);
      account.metrics = item.value();
    } else if (key == "positions") {
      account.positions = array_of(item.value(), at);
    } else if (key == "orders") {
      account.orders = array_of(item.value(), at);
    } else if (key == "history") {
      account.history = array_of(item.value(), at);
    } else if (key == "position_metrics") {
      account.position_metrics = item.value();
    } else if (key == "live_equity") {
      if (!item.value().is_boolean()) fail(at, "must be true or false");
      account.live_equity = item.value().get<bool>();
    } else {
      account.wire[key] = item.value();
    }
  }
  if (!account.wire.contains("id")) fail(where, "needs an \"id\"");
  account.id = id_text(account.wire["id"]);
  return account;
}

// The precision of each instrument symbol that states one (the first wins).
std::unordered_map<std::string, int> precisions_of(const Json& instruments) {
  std::unordered_map<std::string, int> out;
  for (const auto& instrument : instruments) {
    if (!instrument.is_object()) continue;
    auto s = instrument.find("symbol");
    auto p = instrument.find("precision");
    if (s != instrument.end() && s->is_string() && p != instrument.end() &&
        p->is_number_integer()) {
      out.emplace(s->get<std::string>(), std::clamp(p->get<int>(), 0, 10));
    }
  }
  return out;
}

std::vector<QuoteSeed> parse_quotes(const Json& value, const Json& instruments) {
  const auto precisions = precisions_of(instruments);
  std::vector<QuoteSeed> out;
  const Json& items = array_of(value, "quotes");
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string where = "quotes[" + std::to_string(i) + "]";
    require_object(items[i], where);
    reject_unknown_keys(items[i], where, {"symbol", "bid", "ask", "precision", "path"});
    QuoteSeed seed;
    const Json* symbol = member(items[i], "symbol");
    const Json* bid = member(items[i], "bid");
    const Json* ask = member(items[i], "ask");
    if (!symbol || !bid || !ask) fail(where, "needs \"symbol\", \"bid\" and \"ask\"");
    seed.symbol = text_of(*symbol, where + ".symbol");
    seed.bid = number_of(*bid, where + ".bid");
    seed.ask = number_of(*ask, where + ".ask");
    if (!(seed.bid > 0) || seed.ask < seed.bid) fail(where, "needs 0 < bid <= ask");
    if (const Json* p = member(items[i], "precision")) {
      seed.precision = static_cast<int>(integer_of(*p, where + ".precision", 0, 10));
    } else {
      const auto known = precisions.find(seed.symbol);
      seed.precision = known != precisions.end() ? known->second : seed.bid < 20 ? 5 : 2;
    }
    if (const Json* path = member(items[i], "path")) {
      const Json& points = array_of(*path, where + ".path");
      for (std::size_t k = 0; k < points.size(); ++k) {
        const std::string at = where + ".path[" + std::to_string(k) + "]";
        require_object(points[k], at);
        reject_unknown_keys(points[k], at, {"bid", "ask"});
        const Json* point_bid = member(points[k], "bid");
        const Json* point_ask = member(points[k], "ask");
        if (!point_bid || !point_ask) fail(at, "needs \"bid\" and \"ask\"");
        QuoteSeed::Point point{number_of(*point_bid, at + ".bid"),
                               number_of(*point_ask, at + ".ask")};
        if (!(point.bid > 0) || point.ask < point.bid) fail(at, "needs 0 < bid <= ask");
        seed.path.push_back(point);
      }
    }
    out.push_back(seed);
  }
  return out;
}

std::vector<std::string> header_values(const Json& value, const std::string& where) {
  return texts_of(value, where);
}

Redirect parse_redirect(const Json& value, const std::string& where) {
  require_object(value, where);
  reject_unknown_keys(value, where, {"status", "location", "set_cookies"});
  Redirect redirect;
  const Json* location = member(value, "location");
  if (!location) fail(where, "needs a \"location\"");
  redirect.location = text_of(*location, where + ".location");
  if (const Json* s = member(value, "status")) {
    redirect.status = static_cast<unsigned>(integer_of(*s, where + ".status", 300, 399));
  }
  if (const Json* c = member(value, "set_cookies")) {
    redirect.set_cookies = header_values(*c, where + ".set_cookies");
  }
  return redirect;
}

EndpointOverride parse_override(const std::string& name, const Json& value) {
  const std::string where = "overrides." + name;
  require_object(value, where);
  reject_unknown_keys(value, where,
                      {"status", "body", "content_type", "set_cookies", "headers", "gzip",
                       "redirects", "delay_ms", "drop", "times"});
  EndpointOverride o;
  if (const Json* s = member(value, "status")) {
    o.status = static_cast<unsigned>(integer_of(*s, where + ".status", 100, 599));
  }
  if (const Json* b = member(value, "body")) {
    o.body = b->is_string() ? b->get<std::string>() : dump_compact(*b);
  }
  if (const Json* c = member(value, "content_type")) {
    o.content_type = text_of(*c, where + ".content_type");
  }
  if (const Json* c = member(value, "set_cookies")) {
    o.set_cookies = header_values(*c, where + ".set_cookies");
  }
  if (const Json* h = member(value, "headers")) {
    const Json& pairs = array_of(*h, where + ".headers");
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const std::string at = where + ".headers[" + std::to_string(i) + "]";
      if (!pairs[i].is_array() || pairs[i].size() != 2) fail(at, "must be [name, value]");
      o.headers.emplace_back(text_of(pairs[i][0], at), text_of(pairs[i][1], at));
    }
  }
  if (const Json* g = member(value, "gzip")) {
    if (g->is_boolean()) {
      o.gzip = g->get<bool>() ? GzipMode::IfAccepted : GzipMode::Never;
    } else if (g->is_string() && g->get<std::string>() == "always") {
      o.gzip = GzipMode::Always;
    } else {
      fail(where + ".gzip", "must be true, false or \"always\"");
    }
  }
  if (const Json* r = member(value, "redirects")) {
    if (name != "start_page" && name != "connector") {
      fail(where + ".redirects", "only start_page and connector can redirect");
    }
    const Json& hops = array_of(*r, where + ".redirects");
    for (std::size_t i = 0; i < hops.size(); ++i) {
      o.redirects.push_back(
          parse_redirect(hops[i], where + ".redirects[" + std::to_string(i) + "]"));
    }
  }
  if (const Json* d = member(value, "delay_ms")) {
    o.delay_ms = static_cast<int>(integer_of(*d, where + ".delay_ms", 0, 600000));
  }
  if (const Json* d = member(value, "drop")) o.drop = bool_of(*d, where + ".drop");
  if (const Json* t = member(value, "times")) {
    o.times = static_cast<int>(integer_of(*t, where + ".times", 0, 1000000));
  }
  return o;
}

std::string message_text(const Json& value) {
  return value.is_string() ? value.get<std::string>() : dump_compact(value);
}

TimelineStep parse_step(const Json& value, const std::string& where) {
  require_object(value, where);
  TimelineStep step;
  if (const Json* d = member(value, "delay_ms")) {
    step.delay_ms = static_cast<int>(integer_of(*d, where + ".delay_ms", 0, 3600000));
  }
  int actions = 0;
  for (const auto& item : value.items()) {
    const std::string& key = item.key();
    const Json& v = item.value();
    const std::string at = where + "." + key;
    if (key == "delay_ms") continue;
    ++actions;
    if (key == "message") {
      step.kind = StepKind::Messages;
      step.messages.push_back(message_text(v));
    } else if (key == "messages") {
      step.kind = StepKind::Messages;
      for (const auto& m : array_of(v, at)) step.messages.push_back(message_text(m));
      if (step.messages.empty()) fail(at, "must not be empty");
    } else if (key == "raw") {
      step.kind = StepKind::Raw;
      step.payload = text_of(v, at);
    } else if (key == "binary") {
      step.kind = StepKind::Binary;
      step.payload = text_of(v, at);
    } else if (key == "ping") {
      step.kind = StepKind::Ping;
      step.payload = text_of(v, at);
      if (step.payload.size() > 125) fail(at, "a ping carries at most 125 bytes");
    } else if (key == "close") {
      step.kind = StepKind::Close;
      require_object(v, at);
      reject_unknown_keys(v, at, {"code", "reason"});
      if (const Json* c = member(v, "code")) {
        step.close_code = static_cast<std::uint16_t>(integer_of(*c, at + ".code", 1000, 4999));
      }
      if (const Json* r = member(v, "reason")) {
        if (!step.close_code) fail(at, "a reason needs a code");
        step.payload = text_of(*r, at + ".reason");
        if (step.payload.size() > 123) fail(at, "the reason is too long");
      }
    } else if (key == "drop") {
      step.kind = StepKind::Drop;
      if (!bool_of(v, at)) --actions;
    } else if (key == "burst") {
      step.kind = StepKind::Burst;
      if (!bool_of(v, at)) --actions;
    } else if (key == "handshake") {
      step.kind = StepKind::Handshake;
      if (!bool_of(v, at)) --actions;
    } else {
      fail(where, "unknown key \"" + key + "\"");
    }
  }
  if (actions > 1) fail(where, "holds more than one action");
  if (actions == 0) step.kind = StepKind::Delay;
  return step;
}

StreamConfig parse_stream(const Json& value, const std::string& where) {
  require_object(value, where);
  reject_unknown_keys(value, where,
                      {"handshake", "initial_burst", "accounts_message", "burst_in_one_frame",
                       "tracking_id", "timeline"});
  StreamConfig config;
  if (const Json* v = member(value, "handshake"))
    config.handshake_frame = bool_of(*v, where + ".handshake");
  if (const Json* v = member(value, "initial_burst"))
    config.initial_burst = bool_of(*v, where + ".initial_burst");
  if (const Json* v = member(value, "accounts_message")) {
    config.accounts_message = bool_of(*v, where + ".accounts_message");
  }
  if (const Json* v = member(value, "burst_in_one_frame")) {
    config.burst_in_one_frame = bool_of(*v, where + ".burst_in_one_frame");
  }
  if (const Json* v = member(value, "tracking_id"))
    config.tracking_id = text_of(*v, where + ".tracking_id");
  if (const Json* v = member(value, "timeline")) {
    const Json& steps = array_of(*v, where + ".timeline");
    for (std::size_t i = 0; i < steps.size(); ++i) {
      config.timeline.push_back(
          parse_step(steps[i], where + ".timeline[" + std::to_string(i) + "]"));
    }
  }
  return config;
}

OrderOutcome::Result outcome_result(const Json& value, const std::string& where) {
  const std::string text = text_of(value, where);
  if (text == "working") return OrderOutcome::Result::Working;
  if (text == "filled") return OrderOutcome::Result::Filled;
  if (text == "rejected") return OrderOutcome::Result::Rejected;
  if (text == "refused") return OrderOutcome::Result::Refused;
  if (text == "silent") return OrderOutcome::Result::Silent;
  fail(where, "must be one of working, filled, rejected, refused, silent");
}

// The members of one outcome over `o`, which holds the defaults.
void parse_outcome_members(const Json& value, const std::string& where, OrderOutcome& o,
                           bool allow_symbols) {
  require_object(value, where);
  if (allow_symbols) {
    reject_unknown_keys(
        value, where,
        {"result", "delay_ms", "reason", "code", "status", "fill_price", "by_symbol", "by_type"});
  } else {
    reject_unknown_keys(value, where,
                        {"result", "delay_ms", "reason", "code", "status", "fill_price"});
  }
  if (const Json* v = member(value, "result")) o.result = outcome_result(*v, where + ".result");
  if (const Json* v = member(value, "delay_ms")) {
    o.delay_ms = static_cast<int>(integer_of(*v, where + ".delay_ms", 0, 3600000));
  }
  if (const Json* v = member(value, "reason")) o.reason = text_of(*v, where + ".reason");
  if (const Json* v = member(value, "code")) {
    o.code = integer_of(*v, where + ".code", std::numeric_limits<std::int32_t>::min(),
                        std::numeric_limits<std::int32_t>::max());
  }
  if (const Json* v = member(value, "status")) {
    o.refusal_status = static_cast<unsigned>(integer_of(*v, where + ".status", 400, 499));
  }
  if (const Json* v = member(value, "fill_price")) {
    o.fill_price = number_of(*v, where + ".fill_price");
    if (!(*o.fill_price > 0)) fail(where + ".fill_price", "must be positive");
  }
}

OrderOutcomes parse_outcomes(const Json& value) {
  OrderOutcomes out;
  parse_outcome_members(value, "order_outcome", out.fallback, true);
  if (const Json* symbols = member(value, "by_symbol")) {
    require_object(*symbols, "order_outcome.by_symbol");
    for (const auto& item : symbols->items()) {
      OrderOutcome o = out.fallback;
      parse_outcome_members(item.value(), "order_outcome.by_symbol." + item.key(), o, false);
      out.by_symbol[item.key()] = o;
    }
  }
  if (const Json* types = member(value, "by_type")) {
    require_object(*types, "order_outcome.by_type");
    for (const auto& item : types->items()) {
      OrderOutcome o = out.fallback;
      parse_outcome_members(item.value(), "order_outcome.by_type." + item.key(), o, false);
      out.by_type[item.key()] = o;
    }
  }
  return out;
}

SteadyQuotes parse_steady_quotes(const Json& value) {
  require_object(value, "steady_quotes");
  reject_unknown_keys(value, "steady_quotes", {"interval_ms", "symbols"});
  SteadyQuotes q;
  if (const Json* v = member(value, "interval_ms")) {
    q.interval_ms = static_cast<int>(integer_of(*v, "steady_quotes.interval_ms", 0, 3600000));
  }
  if (const Json* v = member(value, "symbols")) q.symbols = texts_of(*v, "steady_quotes.symbols");
  return q;
}

void parse_into(const Json& doc, Scenario& s) {
  require_object(doc, "scenario");
  reject_unknown_keys(doc, "scenario",
                      {"credentials",
                       "accounts",
                       "current_account",
                       "instruments",
                       "quotes",
                       "short_locate_destinations",
                       "overrides",
                       "stream",
                       "session_cookie",
                       "csrf_token",
                       "start_page_html",
                       "user_login",
                       "quote_interval_ms",
                       "quote_volatility",
                       "seed",
                       "next_order_id",
                       "description",
                       "order_outcome",
                       "steady_quotes",
                       "steady_metrics",
                       "drop_ms",
                       "real_shapes",
                       "instrument_batch_size"});

  if (const Json* v = member(doc, "credentials")) {
    const Json& items = array_of(*v, "credentials");
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string where = "credentials[" + std::to_string(i) + "]";
      require_object(items[i], where);
      reject_unknown_keys(items[i], where, {"username", "password"});
      const Json* u = member(items[i], "username");
      const Json* p = member(items[i], "password");
      if (!u || !p) fail(where, "needs \"username\" and \"password\"");
      s.credentials.push_back({text_of(*u, where + ".username"), text_of(*p, where + ".password")});
    }
  } else {
    s.credentials.push_back({"demo", "demo"});
  }

  if (const Json* v = member(doc, "accounts")) {
    const Json& items = array_of(*v, "accounts");
    if (items.empty()) fail("accounts", "must hold at least one account");
    for (std::size_t i = 0; i < items.size(); ++i) {
      s.accounts.push_back(parse_account(items[i], "accounts[" + std::to_string(i) + "]"));
      for (std::size_t j = 0; j + 1 < s.accounts.size(); ++j) {
        if (s.accounts[j].id == s.accounts.back().id)
          fail("accounts", "duplicate id " + s.accounts[j].id);
      }
    }
  } else {
    s.accounts.push_back(default_account());
  }

  s.current_account = s.accounts.front().id;
  if (const Json* v = member(doc, "current_account")) {
    s.current_account = id_text(*v);
    const bool known = std::any_of(s.accounts.begin(), s.accounts.end(),
                                   [&](const SimAccount& a) { return a.id == s.current_account; });
    if (!known) fail("current_account", "names no account");
  }

  if (const Json* v = member(doc, "instruments")) s.instruments = array_of(*v, "instruments");
  if (const Json* v = member(doc, "quotes")) s.quotes = parse_quotes(*v, s.instruments);
  if (const Json* v = member(doc, "short_locate_destinations")) {
    s.short_locate_destinations = texts_of(*v, "short_locate_destinations");
  }

  if (const Json* v = member(doc, "overrides")) {
    require_object(*v, "overrides");
    for (const auto& item : v->items()) {
      const auto& names = endpoint_names();
      if (std::find(names.begin(), names.end(), item.key()) == names.end()) {
        fail("overrides", "unknown endpoint \"" + item.key() + "\"");
      }
      s.overrides[item.key()] = parse_override(item.key(), item.value());
    }
  }

  if (const Json* v = member(doc, "stream")) {
    if (v->is_array()) {
      for (std::size_t i = 0; i < v->size(); ++i) {
        s.streams.push_back(parse_stream((*v)[i], "stream[" + std::to_string(i) + "]"));
      }
    } else {
      s.streams.push_back(parse_stream(*v, "stream"));
    }
  }
  if (s.streams.empty()) s.streams.emplace_back();

  if (const Json* v = member(doc, "session_cookie")) {
    s.session_cookie = text_of(*v, "session_cookie");
    if (s.session_cookie.empty() ||
        s.session_cookie.find_first_of("=; \t\r\n,") != std::string::npos) {
      fail("session_cookie", "is not a cookie name");
    }
  }
  if (const Json* v = member(doc, "csrf_token")) s.csrf_token = text_of(*v, "csrf_token");
  if (const Json* v = member(doc, "start_page_html"))
    s.start_page_html = text_of(*v, "start_page_html");
  if (const Json* v = member(doc, "user_login")) s.user_login = text_of(*v, "user_login");
  if (const Json* v = member(doc, "quote_interval_ms")) {
    s.quote_interval_ms = static_cast<int>(integer_of(*v, "quote_interval_ms", 0, 3600000));
  }
  if (const Json* v = member(doc, "quote_volatility")) {
    s.quote_volatility = number_of(*v, "quote_volatility");
    if (s.quote_volatility < 0 || s.quote_volatility > 0.1)
      fail("quote_volatility", "must lie in [0, 0.1]");
  }
  if (const Json* v = member(doc, "seed")) {
    s.seed = static_cast<std::uint32_t>(
        integer_of(*v, "seed", 0, std::numeric_limits<std::uint32_t>::max()));
  }
  if (const Json* v = member(doc, "next_order_id")) {
    s.next_order_id =
        integer_of(*v, "next_order_id", 1, std::numeric_limits<std::int64_t>::max() / 2);
  }
  if (const Json* v = member(doc, "order_outcome")) s.order_outcome = parse_outcomes(*v);
  if (const Json* v = member(doc, "steady_quotes")) s.steady_quotes = parse_steady_quotes(*v);
  if (const Json* v = member(doc, "drop_ms"))
    s.drop_ms = static_cast<int>(integer_of(*v, "drop_ms", 0, 3600000));
  if (const Json* v = member(doc, "steady_metrics")) {
    require_object(*v, "steady_metrics");
    reject_unknown_keys(*v, "steady_metrics", {"interval_ms"});
    if (const Json* ms = member(*v, "interval_ms")) {
      s.steady_metrics.interval_ms =
          static_cast<int>(integer_of(*ms, "steady_metrics.interval_ms", 0, 3600000));
    }
  }
  if (const Json* v = member(doc, "real_shapes")) s.real_shapes = bool_of(*v, "real_shapes");
  if (const Json* v = member(doc, "instrument_batch_size")) {
    s.instrument_batch_size = static_cast<int>(integer_of(*v, "instrument_batch_size", 0, 1000000));
  }
}

}  // namespace

const OrderOutcome& OrderOutcomes::for_order(const std::string& symbol,
                                             const std::string& order_type) const {
  const auto it = by_type.find(order_type);
  return it == by_type.end() ? for_symbol(symbol) : it->second;
}

const OrderOutcome& OrderOutcomes::for_symbol(const std::string& symbol) const {
  const auto it = by_symbol.find(symbol);
  return it == by_symbol.end() ? fallback : it->second;
}

const std::vector<std::string>& endpoint_names() {
  static const std::vector<std::string> names = {
      "start_page",          "login",        "switch",          "connector",
      "order_history",       "suggest",      "instrument_info", "prospective_metrics",
      "place_order",         "cancel_order", "close_position",  "subscribe_instruments",
      "subscribe_marketdata"};
  return names;
}

bool parse_scenario(const Json& document, Scenario& out, std::string& error) {
  try {
    Scenario s;
    parse_into(document, s);
    out = std::move(s);
    return true;
  } catch (const ScenarioError& e) {
    error = e.what();
  } catch (const Json::exception& e) {
    error = e.what();
  }
  return false;
}

bool load_scenario_file(const std::string& path, Scenario& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  Json document;
  try {
    document = Json::parse(text.str());
  } catch (const Json::exception& e) {
    error = path + " is not valid JSON: " + e.what();
    return false;
  }
  if (!parse_scenario(document, out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace dxsim
