// The platform's web page, login, account and lookup requests.
#include "envelope.hpp"
#include "platform.hpp"

#include <algorithm>
#include <cctype>

namespace dxsim {
namespace {

// Serves the page that starts a session and answers the requests a client makes around trading.
// start_page supplies the session and its CSRF token, login marks that session as logged in, and
// the other handlers work on it or look up instruments in the book. Account switches, history and
// subscriptions answer with an empty body and send their data through push to the session's
// streams, while login, suggest and instrument_info answer in the response itself. Handlers check
// their input before they change the session.
constexpr const char* kDefaultPage = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="csrf" content="{{csrf}}">
<title>DXtrade</title>
<link rel="stylesheet" href="{{base}}/static/app.css">
</head>
<body>
<div id="root">Loading…</div>
<script src="{{base}}/static/app.js"></script>
</body>
</html>
)";

// The search resumes behind the inserted text, so a replacement that contains the placeholder is
// not expanded again. `from` must not be empty: an empty text is found at every position and the
// loop would not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool contains_ignoring_case(const std::string& haystack, const std::string& needle) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                        [](char a, char b) {
                          // The cast matters because tolower is undefined for negative values,
                          // which bytes above 127 have where char is signed.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                        });
  return it != haystack.end();
}

std::string text_member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// A list of strings from a request body; false when the member is not one.
bool string_list(const Json& body, const char* key, std::vector<std::string>& out) {
  auto it = body.find(key);
  // A missing member counts as an empty list, so a market data request may name just one of its
  // two lists.
  if (it == body.end()) return true;
  if (!it->is_array()) return false;
  for (const auto& item : *it) {
    if (!item.is_string()) return false;
    // On a later bad item the earlier ones are already in `out`; callers drop the list when this
    // returns false.
    out.push_back(item.get<std::string>());
  }
  return true;
}

}  // namespace

HttpResponse Platform::start_page(const HttpRequest& request) {
  Session* session = session_of(request);
  HttpResponse response;
  // A request with a known session keeps it and gets no new cookie, so reloading the page shows
  // the same CSRF token.
  if (session == nullptr) {
    session = &new_session();
    // A cookie needs a real path: with an empty base it covers the whole host, with "/trade" just
    // that part of it.
    const std::string path = base_path_.empty() ? "/" : base_path_;
    response.headers.emplace_back("Set-Cookie", scenario_.session_cookie + "=" + session->id +
                                                    "; Path=" + path + "; HttpOnly");
  }
  // A page from the scenario replaces the default one and has the same two placeholders filled.
  std::string page = scenario_.start_page_html.value_or(kDefaultPage);
  replace_all(page, "{{csrf}}", session->csrf_token);
  replace_all(page, "{{base}}", base_path_);
  response.headers.emplace_back("Content-Type", "text/html;charset=UTF-8");
  // The page carries the token of one session, so a cached copy could present a token that no
  // longer fits the cookie.
  response.headers.emplace_back("Cache-Control", "no-cache, no-store, must-revalidate");
  response.body = std::move(page);
  return response;
}

// Wrong credentials are a normal answer, status 200 with successful false and a message; 400 is
// kept for a body without the two strings.
HttpResponse Platform::login(const HttpRequest&, Session* session, const Json& body, std::int64_t) {
  if (!body.is_object()) return error_response(400, "BAD_REQUEST", "Expected a JSON object");
  auto username = body.find("username");
  auto password = body.find("password");
  if (username == body.end() || password == body.end() || !username->is_string() ||
      !password->is_string()) {
    return error_response(400, "BAD_REQUEST", "username and password are required");
  }
  const std::string user = username->get<std::string>();
  const std::string pass = password->get<std::string>();
  const bool valid =
      std::any_of(scenario_.credentials.begin(), scenario_.credentials.end(),
                  [&](const Credential& c) { return c.username == user && c.password == pass; });
  Json info = Json::object();
  info["successful"] = valid;
  info["login"] = user;
  if (valid) {
    session->logged_in = true;
    session->user = user;
    info["message"] = nullptr;
  } else {
    info["message"] = "Invalid login or password";
  }
  return json_response(200, Json{{"loginInfoTO", info}});
}

// Makes the account current for this session and replays its state on the streams, so a client can
// rebuild its view without asking again. An unknown account gets 403 and leaves the current one in
// place.
HttpResponse Platform::switch_account(const HttpRequest& request, Session* session, const Json&,
                                      std::int64_t) {
  const auto account_id = request.query_value("accountId");
  if (!account_id || account_id->empty())
    return error_response(400, "BAD_REQUEST", "accountId is required");
  SimAccount* account = book_.find(*account_id);
  if (account == nullptr) return error_response(403, "FORBIDDEN", "Account is not available");
  session->current_account = account->id;
  // The switch is announced first, so the messages that follow can be read as belonging to the new
  // account.
  push(*session,
       envelope("ACCOUNT_SWITCHED", account->wire["id"], Json{{"accountId", account->id}}));
  push(*session, book_.accounts_message(account->id));
  // An account without metrics in the scenario gets no metrics message.
  if (!account->metrics.is_null()) push(*session, metrics_message(*account));
  push(*session, book_.positions_message(*account));
  push(*session, book_.orders_message(*account));
  return text_response(200, "", "");
}

HttpResponse Platform::order_history(const HttpRequest& request, Session* session, const Json&,
                                     std::int64_t now_ms) {
  // A missing bound is parsed as empty text, so it takes the same path as a malformed number.
  const auto from = parse_integer(request.query_value("from").value_or(""));
  const auto to = parse_integer(request.query_value("to").value_or(""));
  if (!from || !to) return error_response(400, "BAD_REQUEST", "from and to must be integers");
  // Without a current account the request still succeeds, but nothing is pushed.
  if (const SimAccount* account = book_.find(session->current_account)) {
    push(*session, book_.history_message(*account, *from, *to, now_ms));
  }
  return text_response(200, "", "");
}

HttpResponse Platform::suggest(const HttpRequest& request, Session*, const Json&, std::int64_t) {
  const auto text = request.query_value("text");
  if (!text) return error_response(400, "BAD_REQUEST", "text is required");
  Json suggests = Json::array();
  // Empty text would match nearly every instrument, so it yields an empty list; leaving the
  // parameter out is an error instead.
  if (!text->empty()) {
    for (const auto& instrument : book_.instruments()) {
      if (!instrument.is_object()) continue;
      const std::string symbol = text_member(instrument, "symbol");
      const std::string description = text_member(instrument, "description");
      if (!contains_ignoring_case(symbol, *text) && !contains_ignoring_case(description, *text))
        continue;
      Json hit = Json::object();
      hit["id"] = instrument.contains("id") ? instrument["id"] : Json();
      hit["name"] = symbol;
      hit["description"] = description;
      hit["type"] = text_member(instrument, "type");
      suggests.push_back(std::move(hit));
      // Checked after the append, so the answer holds at most 20 hits, the first ones in book
      // order.
      if (suggests.size() == 20) break;
    }
  }
  return json_response(200, Json{{"suggests", suggests}});
}

// Returns the instrument as the book holds it. The offset and the dividend flag must be well
// formed but do not alter the answer.
HttpResponse Platform::instrument_info(const HttpRequest& request, Session*, const Json&,
                                       std::int64_t) {
  const auto symbol = request.query_value("symbol");
  const auto offset = request.query_value("timezoneOffset");
  const auto dividends = request.query_value("withExDividends");
  if (!symbol || symbol->empty()) return error_response(400, "BAD_REQUEST", "symbol is required");
  if (!offset || !parse_integer(*offset))
    return error_response(400, "BAD_REQUEST", "timezoneOffset must be an integer");
  // Comparing optionals makes a missing parameter fail together with any other spelling, such as
  // "TRUE".
  if (dividends != std::optional<std::string>("true") &&
      dividends != std::optional<std::string>("false")) {
    return error_response(400, "BAD_REQUEST", "withExDividends must be true or false");
  }
  const Json* instrument = book_.instrument(*symbol);
  if (instrument == nullptr)
    return error_response(404, "NOT_FOUND", "Unknown instrument " + *symbol);
  return json_response(200, *instrument);
}

HttpResponse Platform::subscribe_instruments(const HttpRequest&, Session* session, const Json& body,
                                             std::int64_t) {
  std::vector<std::string> symbols;
  // The member is tested separately because string_list accepts a missing one.
  if (!body.is_object() || !body.contains("instruments") ||
      !string_list(body, "instruments", symbols)) {
    return error_response(400, "BAD_REQUEST", "instruments must be an array of symbols");
  }
  Json known = Json::array();
  for (const auto& symbol : symbols) {
    // A symbol the book does not know is still remembered for the session; it is just left out of
    // the message.
    session->instrument_symbols.add(symbol);
    if (const Json* instrument = book_.instrument(symbol)) known.push_back(*instrument);
  }
  if (!known.empty()) push(*session, envelope("INSTRUMENTS", nullptr, known));
  return text_response(200, "", "");
}

HttpResponse Platform::subscribe_marketdata(const HttpRequest&, Session* session, const Json& body,
                                            std::int64_t now_ms) {
  std::vector<std::string> add;
  std::vector<std::string> remove;
  if (!body.is_object() || !string_list(body, "symbolsToAdd", add) ||
      !string_list(body, "symbolsToRemove", remove)) {
    return error_response(400, "BAD_REQUEST",
                          "symbolsToAdd and symbolsToRemove must be arrays of symbols");
  }
  // Removal comes first, so a symbol in both lists ends up subscribed, at the end of the order.
  // Both lists were parsed before this, so a bad one leaves the subscription unchanged.
  session->quote_symbols.remove(remove);
  for (const auto& symbol : add) session->quote_symbols.add(symbol);
  // The current prices at once, then the periodic updates.
  const std::string snapshot = quotes_.entries_text(add, now_ms);
  // The entries arrive as ready JSON text, so an empty array is recognised by its spelling and no
  // message is sent for it.
  if (snapshot != "[]") push(*session, envelope_text("QUOTE", nullptr, snapshot));
  return text_response(200, "", "");
}

}  // namespace dxsim
