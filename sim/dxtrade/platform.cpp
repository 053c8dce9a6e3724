#include "platform.hpp"

#include "atmosphere.hpp"
#include "envelope.hpp"
#include "gzip.hpp"

#include <algorithm>
#include <cmath>
#include <random>

namespace dxsim {
namespace {

// Enough for any test or demo; stops a flood of start-page requests from
// growing memory without bound.
constexpr std::size_t kMaxSessions = 10000;

std::string random_session_id() {
  static std::mt19937_64 generator{std::random_device{}()};
  static const char* digits = "0123456789ABCDEF";
  std::string id;
  for (int i = 0; i < 32; ++i) id += digits[generator() & 0x0F];
  return id;
}

bool accepts_gzip(const HttpRequest& request) {
  const auto value = request.header("Accept-Encoding");
  return value && value->find("gzip") != std::string::npos;
}

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// "2.3.2-javascript" -> 232, as Atmosphere compares client versions; -1 when
// the text is not of that form.
int atmosphere_version(const std::string& text) {
  const std::string numbers = text.substr(0, text.find('-'));
  std::string digits;
  int parts = 0;
  std::size_t start = 0;
  while (start <= numbers.size() && parts < 3) {
    const auto dot = numbers.find('.', start);
    const std::string part =
        numbers.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (part.empty() || part.size() > 3 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return -1;
    }
    digits += part;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts != 3) return -1;
  return std::stoi(digits);
}

}  // namespace

Platform::Platform(Scenario scenario, std::string base_path)
    : scenario_(std::move(scenario)),
      base_path_(std::move(base_path)),
      book_(scenario_.accounts, scenario_.instruments, scenario_.next_order_id,
            {scenario_.real_shapes, scenario_.instrument_batch_size}),
      quotes_(scenario_.quotes, scenario_.quote_volatility, scenario_.seed),
      steady_symbols_(scenario_.steady_quotes.symbols.empty() ? quotes_.symbols()
                                                              : scenario_.steady_quotes.symbols) {
  // The scenario's equity is the one at the starting quotes.
  for (const SimAccount& listed : book_.accounts()) {
    SimAccount* account = book_.find(listed.id);
    if (account == nullptr || !account->live_equity || !account->metrics.is_object()) continue;
    account->equity_base = number_or(account->metrics, "equity", 100000.0) - open_pl(*account);
  }
}

const std::vector<Platform::Route>& Platform::routes() {
  // GET requests are exempt from the CSRF check, as in the usual servlet
  // security filters; every request that changes something needs the token.
  static const std::vector<Route> table = {
      {"/api/auth/login", "POST", "login", false, false, true, &Platform::login},
      {"/api/accounts/switch", "POST", "switch", true, true, false, &Platform::switch_account},
      {"/api/orders/historyToOrders", "POST", "order_history", true, true, false,
       &Platform::order_history},
      {"/api/suggest", "GET", "suggest", true, false, false, &Platform::suggest},
      {"/api/instruments/info", "GET", "instrument_info", true, false, false,
       &Platform::instrument_info},
      {"/api/prospectiveMetrics/orders/single", "POST", "prospective_metrics", true, true, true,
       &Platform::prospective_metrics},
      {"/api/orders/single", "POST", "place_order", true, true, true, &Platform::place_order},
      {"/api/orders/cancel", "DELETE", "cancel_order", true, true, false, &Platform::cancel_order},
      {"/api/positions/close", "POST", "close_position", true, true, true,
       &Platform::close_position},
      {"/api/instruments/subscribeInstrumentSymbols", "PUT", "subscribe_instruments", true, true,
       true, &Platform::subscribe_instruments},
      {"/api/marketdata", "PUT", "subscribe_marketdata", true, true, true,
       &Platform::subscribe_marketdata},
  };
  return table;
}

std::optional<Platform::Hop> Platform::hop_at(const std::string& path) const {
  for (const char* endpoint : {"start_page", "connector"}) {
    auto it = scenario_.overrides.find(endpoint);
    if (it == scenario_.overrides.end()) continue;
    const auto& redirects = it->second.redirects;
    for (std::size_t i = 0; i < redirects.size(); ++i) {
      const std::string& location = redirects[i].location;
      if (location.substr(0, location.find('?')) == path) return Hop{endpoint, i};
    }
  }
  return std::nullopt;
}

HttpResponse Platform::redirect_response(const EndpointOverride& o, std::size_t index,
                                         const HttpRequest& request) const {
  const Redirect& redirect = o.redirects[index];
  HttpResponse response = text_response(redirect.status, "", "");
  std::string location = redirect.location;
  // The stream's query must survive the hop, as a platform's proxy keeps it.
  const auto q = request.target.find('?');
  if (location.find('?') == std::string::npos && q != std::string::npos) {
    location += request.target.substr(q);
  }
  response.headers.emplace_back("Location", location);
  for (const auto& cookie : redirect.set_cookies)
    response.headers.emplace_back("Set-Cookie", cookie);
  return response;
}

Platform::Session* Platform::session_of(const HttpRequest& request) {
  for (const auto& [name, value] : request.cookies()) {
    if (name != scenario_.session_cookie) continue;
    auto it = sessions_.find(value);
    if (it != sessions_.end()) return &it->second;
  }
  return nullptr;
}

Platform::Session& Platform::new_session() {
  if (sessions_.size() >= kMaxSessions && !session_order_.empty()) {
    sessions_.erase(session_order_.front());
    session_order_.pop_front();
  }
  Session session;
  session.id = random_session_id();
  session.csrf_token = scenario_.csrf_token.value_or(new_tracking_id());
  session.current_account = scenario_.current_account;
  session_order_.push_back(session.id);
  return sessions_.emplace(session.id, std::move(session)).first->second;
}

const EndpointOverride* Platform::take_override(const std::string& endpoint) {
  auto it = scenario_.overrides.find(endpoint);
  if (it == scenario_.overrides.end()) return nullptr;
  int& used = override_uses_[endpoint];
  if (it->second.times >= 0 && used >= it->second.times) return nullptr;
  ++used;
  return &it->second;
}

HttpResponse Platform::finish(HttpResponse response, const EndpointOverride* o,
                              const HttpRequest& request) const {
  if (o != nullptr) {
    if (o->status) response.status = *o->status;
    if (o->body) response.body = *o->body;
    if (o->content_type) {
      auto& headers = response.headers;
      headers.erase(std::remove_if(headers.begin(), headers.end(),
                                   [](const auto& h) { return iequals(h.first, "Content-Type"); }),
                    headers.end());
      headers.emplace_back("Content-Type", *o->content_type);
    }
    for (const auto& cookie : o->set_cookies) response.headers.emplace_back("Set-Cookie", cookie);
    for (const auto& header : o->headers) response.headers.push_back(header);
    response.delay_ms = o->delay_ms;
    response.drop = o->drop;
    const bool compress =
        o->gzip == GzipMode::Always || (o->gzip == GzipMode::IfAccepted && accepts_gzip(request));
    if (compress) {
      response.body = gzip_compress(response.body);
      response.headers.emplace_back("Content-Encoding", "gzip");
      response.headers.emplace_back("Vary", "Accept-Encoding");
    }
  }
  return response;
}

HttpResponse Platform::refusal(const EndpointOverride& o, const HttpRequest& request) const {
  const unsigned status = o.status.value_or(500);
  HttpResponse response;
  if (o.body) {
    Json parsed;
    response = text_response(
        status, *o.body,
        try_parse(*o.body, parsed) ? "application/json;charset=UTF-8" : "text/plain;charset=UTF-8");
  } else {
    response = error_response(status, "REFUSED", "Request refused");
  }
  EndpointOverride rest = o;
  rest.body.reset();
  return finish(std::move(response), &rest, request);
}

bool Platform::is_stream_path(const HttpRequest& request) const {
  const std::string path = request.path();
  if (path == base_path_ + "/client/connector") return true;
  const auto hop = hop_at(path);
  return hop && hop->endpoint == "connector";
}

HttpResponse Platform::handle(const HttpRequest& request, std::int64_t now_ms) {
  const std::string path = request.path();
  const bool is_get = request.method == "GET";

  if (const auto hop = hop_at(path)) {
    const auto& o = scenario_.overrides.at(hop->endpoint);
    if (hop->index + 1 < o.redirects.size()) return redirect_response(o, hop->index + 1, request);
    if (hop->endpoint == "start_page") {
      if (!is_get) return error_response(405, "METHOD_NOT_ALLOWED", "Use GET");
      if (o.drop || o.status.value_or(200) >= 400) return refusal(o, request);
      return finish(start_page(request), &o, request);
    }
    return error_response(400, "BAD_REQUEST", "WebSocket upgrade expected");
  }

  const std::string start_path = base_path_.empty() ? "/" : base_path_;
  if (path == start_path || path == base_path_ + "/") {
    if (!is_get) {
      HttpResponse response = error_response(405, "METHOD_NOT_ALLOWED", "Use GET");
      response.headers.emplace_back("Allow", "GET");
      return response;
    }
    const EndpointOverride* o = take_override("start_page");
    if (o != nullptr && !o->redirects.empty()) return redirect_response(*o, 0, request);
    if (o != nullptr && (o->drop || o->status.value_or(200) >= 400)) return refusal(*o, request);
    return finish(start_page(request), o, request);
  }

  for (const Route& route : routes()) {
    if (path != base_path_ + route.suffix) continue;
    if (request.method != route.method) {
      HttpResponse response =
          error_response(405, "METHOD_NOT_ALLOWED", std::string("Use ") + route.method);
      response.headers.emplace_back("Allow", route.method);
      return response;
    }
    Session* session = session_of(request);
    if (session == nullptr) return error_response(401, "UNAUTHORIZED", "No session");
    if (route.needs_login && !session->logged_in)
      return error_response(401, "UNAUTHORIZED", "Not logged in");
    if (route.needs_csrf && request.header("X-CSRF-Token") != session->csrf_token) {
      return error_response(403, "FORBIDDEN", "Invalid CSRF token");
    }
    const EndpointOverride* o = take_override(route.endpoint);
    if (o != nullptr && (o->drop || o->status.value_or(200) >= 400)) return refusal(*o, request);
    Json body;
    if (route.json_body) {
      const auto type = request.header("Content-Type");
      if (!type || lowercase(*type).rfind("application/json", 0) != 0) {
        return error_response(415, "UNSUPPORTED_MEDIA_TYPE",
                              "Content-Type must be application/json");
      }
      if (!try_parse(request.body, body))
        return error_response(400, "BAD_REQUEST", "Malformed JSON");
    }
    return finish((this->*route.handler)(request, session, body, now_ms), o, request);
  }

  if (path == base_path_ + "/client/connector") {
    return error_response(400, "BAD_REQUEST", "WebSocket upgrade expected");
  }
  return error_response(404, "NOT_FOUND", "No such page");
}

void Platform::push(Session& session, const std::string& message) {
  auto& streams = session.streams;
  streams.erase(std::remove_if(streams.begin(), streams.end(),
                               [](const std::weak_ptr<StreamSink>& s) { return s.expired(); }),
                streams.end());
  // Copy first: a sink may close and leave the list while it is served.
  const auto targets = streams;
  for (const auto& weak : targets) {
    if (auto sink = weak.lock()) sink->push_message(message);
  }
}

void Platform::push_to_all(const std::string& message) {
  for (auto& [id, session] : sessions_) {
    if (session.logged_in) push(session, message);
  }
}

void Platform::attach_stream(const std::string& session_id, std::weak_ptr<StreamSink> sink) {
  auto it = sessions_.find(session_id);
  if (it != sessions_.end()) it->second.streams.push_back(std::move(sink));
}

std::vector<std::string> Platform::burst_messages(const Session& session, bool with_accounts) {
  std::vector<std::string> messages;
  if (with_accounts) messages.push_back(book_.accounts_message(session.current_account));
  if (SimAccount* account = book_.find(session.current_account)) {
    if (!account->metrics.is_null()) messages.push_back(metrics_message(*account));
    messages.push_back(book_.positions_message(*account));
    if (!account->position_metrics.is_null()) {
      messages.push_back(
          envelope("POSITION_METRICS", account->wire["id"], account->position_metrics));
    }
    messages.push_back(book_.orders_message(*account));
  }
  for (const std::string& message : book_.instruments_messages()) messages.push_back(message);
  messages.push_back(envelope("SHORT_LOCATE_DESTINATIONS", nullptr,
                              Json{{"destinationCodes", scenario_.short_locate_destinations}}));
  return messages;
}

std::vector<StreamStep> Platform::stream_plan(const StreamConfig& config, const Session& session,
                                              const std::string& tracking_id, bool handshake,
                                              bool track_size) {
  std::vector<StreamStep> plan;
  auto text = [&](std::string payload) {
    StreamStep step;
    step.kind = StreamStep::Kind::Text;
    step.payload = std::move(payload);
    plan.push_back(std::move(step));
  };
  auto burst = [&] {
    const auto messages = burst_messages(session, config.accounts_message);
    if (config.burst_in_one_frame) {
      text(frame_messages(messages, track_size));
    } else {
      for (const auto& message : messages) text(frame_message(message, track_size));
    }
  };

  if (handshake) text(handshake_frame(tracking_id, track_size));
  if (config.initial_burst) burst();
  for (const TimelineStep& t : config.timeline) {
    if (t.delay_ms > 0) {
      StreamStep wait;
      wait.delay_ms = t.delay_ms;
      plan.push_back(wait);
    }
    StreamStep step;
    switch (t.kind) {
      case StepKind::Delay:
        continue;
      case StepKind::Messages:
        text(frame_messages(t.messages, track_size));
        continue;
      case StepKind::Burst:
        burst();
        continue;
      case StepKind::Handshake:
        text(handshake_frame(tracking_id, track_size));
        continue;
      case StepKind::Raw:
        text(t.payload);
        continue;
      case StepKind::Binary:
        step.kind = StreamStep::Kind::Binary;
        break;
      case StepKind::Ping:
        step.kind = StreamStep::Kind::Ping;
        break;
      case StepKind::Close:
        step.kind = StreamStep::Kind::Close;
        step.close_code = t.close_code;
        break;
      case StepKind::Drop:
        step.kind = StreamStep::Kind::Drop;
        break;
    }
    step.payload = t.payload;
    plan.push_back(std::move(step));
  }
  return plan;
}

StreamOpening Platform::open_stream(const HttpRequest& upgrade) {
  StreamOpening opening;
  auto refuse = [&](HttpResponse response) {
    opening.refusal = std::move(response);
    return opening;
  };

  const std::string path = upgrade.path();
  if (const auto hop = hop_at(path)) {
    const auto& o = scenario_.overrides.at("connector");
    if (hop->index + 1 < o.redirects.size())
      return refuse(redirect_response(o, hop->index + 1, upgrade));
    if (o.drop || o.status.value_or(101) >= 400) return refuse(refusal(o, upgrade));
  } else {
    const EndpointOverride* o = take_override("connector");
    if (o != nullptr && !o->redirects.empty()) return refuse(redirect_response(*o, 0, upgrade));
    if (o != nullptr && (o->drop || o->status.value_or(101) >= 400))
      return refuse(refusal(*o, upgrade));
  }

  Session* session = session_of(upgrade);
  if (session == nullptr) return refuse(error_response(401, "UNAUTHORIZED", "No session"));
  if (!session->logged_in) return refuse(error_response(401, "UNAUTHORIZED", "Not logged in"));

  if (upgrade.query_value("X-Atmosphere-Transport") != "websocket") {
    return refuse(error_response(400, "BAD_REQUEST", "X-Atmosphere-Transport must be websocket"));
  }
  const std::string tracking = upgrade.query_value("X-Atmosphere-tracking-id").value_or("0");
  const bool protocol =
      upgrade.query_value("X-atmo-protocol") == std::optional<std::string>("true");
  // Atmosphere refuses clients older than 2.2.1 when they ask for its protocol.
  if (tracking == "0" && protocol) {
    if (atmosphere_version(upgrade.query_value("X-Atmosphere-Framework").value_or("")) < 221) {
      HttpResponse response = text_response(501, "", "");
      response.headers.emplace_back("X-Atmosphere-error",
                                    "Atmosphere Protocol version not supported.");
      return refuse(std::move(response));
    }
  }

  static const StreamConfig default_config;
  const StreamConfig& config =
      scenario_.streams.empty()
          ? default_config
          : scenario_.streams[std::min(streams_opened_, scenario_.streams.size() - 1)];
  ++streams_opened_;
  opening.accepted = true;
  opening.session_id = session->id;
  opening.track_size =
      upgrade.query_value("X-Atmosphere-TrackMessageSize") == std::optional<std::string>("true");
  opening.tracking_id = config.tracking_id.value_or(new_tracking_id());
  const bool handshake = config.handshake_frame && tracking == "0" && protocol;
  opening.plan = stream_plan(config, *session, opening.tracking_id, handshake, opening.track_size);
  return opening;
}

void Platform::quote_tick(std::int64_t now_ms) {
  quotes_.step();
  push_quotes(now_ms);
  meet_the_market(now_ms);
}

void Platform::push_quotes(std::int64_t now_ms) {
  for (auto& [id, session] : sessions_) {
    if (session.streams.empty()) continue;
    std::vector<std::string> symbols = session.instrument_symbols.items();
    for (const auto& s : session.quote_symbols.items()) {
      if (!session.instrument_symbols.contains(s)) symbols.push_back(s);
    }
    const std::string entries = quotes_.entries_text(symbols, now_ms);
    if (entries != "[]") push(session, envelope_text("QUOTE", nullptr, entries));
  }
}

void Platform::metrics_tick() {
  for (auto& [id, session] : sessions_) {
    if (!session.logged_in || session.streams.empty()) continue;
    const SimAccount* account = book_.find(session.current_account);
    if (account == nullptr) continue;
    push(session, position_metrics_message(*account));
  }
  push_live_equity();
}

double Platform::position_pl(const Json& position) const {
  const double quantity = number_or(position, "quantity", 0.0);
  const double basis = number_or(position, "costBasis", 0.0);
  const auto symbol = book_.position_symbol(position);
  // What closing it would fetch: a long sells at the bid, a short buys at the ask.
  const std::optional<double> exit =
      symbol ? quotes_.trade_price(*symbol, quantity < 0) : std::nullopt;
  return (exit.value_or(basis) - basis) * quantity;
}

double Platform::open_pl(const SimAccount& account) const {
  double total = 0;
  for (const Json& position : account.positions) {
    if (position.is_object()) total += position_pl(position);
  }
  return total;
}

std::string Platform::metrics_message(SimAccount& account) const {
  if (account.live_equity && account.metrics.is_object()) {
    const double open = open_pl(account);
    account.metrics["equity"] =
        std::round((account.equity_base + account.realized + open) * 100.0) / 100.0;
    account.metrics["openPl"] = std::round(open * 100.0) / 100.0;
  }
  return book_.metrics_message(account);
}

void Platform::push_live_equity() {
  for (auto& [id, session] : sessions_) {
    if (!session.logged_in || session.streams.empty()) continue;
    SimAccount* account = book_.find(session.current_account);
    if (account == nullptr || !account->live_equity || account->metrics.is_null()) continue;
    push(session, metrics_message(*account));
  }
}

std::string Platform::position_metrics_message(const SimAccount& account) const {
  Json entries = Json::array();
  for (const Json& position : account.positions) {
    if (!position.is_object()) continue;
    const Json key = member_or_null(position, "positionKey");
    Json entry = Json::object();
    entry["uid"] = member_or_null(position, "uid");
    entry["accountId"] = account.wire["id"];
    entry["positionCode"] = member_or_null(key, "positionCode");
    entry["instrumentId"] = member_or_null(key, "instrumentId");
    entry["fpl"] = std::round(position_pl(position) * 100.0) / 100.0;
    entries.push_back(std::move(entry));
  }
  return envelope("POSITION_METRICS", account.wire["id"], entries);
}

void Platform::steady_tick(std::int64_t now_ms) {
  quotes_.step();
  const std::string entries = quotes_.entries_text(steady_symbols_, now_ms);
  if (entries != "[]") push_to_all(envelope_text("QUOTE", nullptr, entries));
  meet_the_market(now_ms);
}

void Platform::advance_quotes(std::int64_t now_ms) {
  if (!quotes_.advance_paths()) return;
  push_quotes(now_ms);
  if (scenario_.steady_quotes.interval_ms > 0) {
    const std::string entries = quotes_.entries_text(steady_symbols_, now_ms);
    if (entries != "[]") push_to_all(envelope_text("QUOTE", nullptr, entries));
  }
  meet_the_market(now_ms);
  push_live_equity();
}

}  // namespace dxsim
