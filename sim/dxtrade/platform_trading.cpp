// The platform's order entry: pre-check, order, cancel and position close.
#include "platform.hpp"

#include <chrono>
#include <cmath>

namespace dxsim {
namespace {

// The price of a fill when neither the scenario, the order nor a quote gives one.
constexpr double kFallbackFillPrice = 100.0;

// The comparison is by content, since the left side is a std::string; comparing two char pointers
// here would test addresses instead.
bool one_of(const std::string& value, std::initializer_list<const char*> allowed) {
  for (const char* a : allowed) {
    if (value == a) return true;
  }
  return false;
}

// Returns a pointer into `object`, valid only while that object lives unchanged. A member that is
// present but null still gives a non-null pointer, so a caller that treats null as absent has to
// test for it, as read_protection does.
const Json* find_member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing member and one of the wrong type both come back as an empty string. The callers
// therefore need only one test: an empty required text is refused, and an empty enumerated value
// matches nothing in its allowed list.
std::string string_member(const Json& object, const char* key) {
  const Json* v = find_member(object, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string{};
}

// A stopLoss or takeProfit member as the web page writes it: a fixed price
// or an offset, the order type it becomes, and the quantity it protects.
std::optional<HttpResponse> read_protection(const Json& body, const char* key,
                                            const char* order_type,
                                            std::optional<OrderTicket::ProtectionLeg>& leg) {
  // An absent or null member means no protection and is no error: the function returns nothing and
  // `leg` stays unset. The caller cannot tell this from a leg that was read, except by looking at
  // `leg`.
  const Json* member = find_member(body, key);
  if (member == nullptr || member->is_null()) return std::nullopt;
  const std::string name(key);
  // Puts the member's own name in front, so the shared checks report for example "stopLoss must be
  // an object" or "takeProfit must be an object".
  auto bad = [&](const std::string& message) {
    return std::optional<HttpResponse>(error_response(400, "INVALID_ORDER", name + " " + message));
  };
  if (!member->is_object()) return bad("must be an object");
  if (string_member(*member, "orderType") != order_type)
    return bad(std::string("orderType must be ") + order_type);
  const Json* fixed = find_member(*member, "priceFixed");
  if (fixed == nullptr || !fixed->is_boolean()) return bad("priceFixed must be true or false");
  // priceFixed selects which of the two price members is read; the other one is ignored even when
  // present. With priceFixed false and fixedOffset 0.5 the leg becomes {false, 0.5}, so the flag
  // has to travel with the number to say how to read it.
  const char* value_key = fixed->get<bool>() ? "fixedPrice" : "fixedOffset";
  const Json* value = find_member(*member, value_key);
  if (value == nullptr || !value->is_number() || !(value->get<double>() > 0)) {
    return bad(std::string(value_key) + " must be a positive number");
  }
  // The quantity must be a number for the body to be accepted, but its value is not carried into
  // the leg.
  const Json* quantity = find_member(*member, "quantityForProtection");
  if (quantity == nullptr || !quantity->is_number())
    return bad("quantityForProtection must be a number");
  // The removed flag is tested last, so a leg marked as removed must still be well formed in its
  // other members. A removed leg then leaves `leg` unset, just as an absent one does.
  const Json* removed = find_member(*member, "removed");
  if (removed != nullptr && !removed->is_boolean()) return bad("removed must be true or false");
  if (removed != nullptr && removed->get<bool>()) return std::nullopt;
  leg = OrderTicket::ProtectionLeg{fixed->get<bool>(), value->get<double>()};
  return std::nullopt;
}

// Checks an order body the way the platform's web page builds it. Returns an
// error response, or nothing with `ticket` filled.
std::optional<HttpResponse> read_ticket(const Json& body, Book& book, OrderTicket& ticket) {
  // The ticket is filled as the checks proceed, so after an error it holds only the members read
  // so far. Both callers return the error at once and drop the ticket.
  auto bad = [](const std::string& message) {
    return std::optional<HttpResponse>(error_response(400, "INVALID_ORDER", message));
  };
  if (!body.is_object()) return bad("Expected a JSON object");

  ticket.account_id = string_member(body, "accountId");
  if (ticket.account_id.empty()) return bad("accountId is required");
  // The account is looked up before the rest of the body is read, so an unknown account gives a
  // 403 even when later members are wrong too. place_order relies on this check when it
  // dereferences the result of the same lookup.
  if (book.find(ticket.account_id) == nullptr) {
    return error_response(403, "FORBIDDEN", "Account is not available");
  }

  // Just one leg is accepted. The size test must stand before the [0] access, which on an empty
  // array would be out of bounds.
  const Json* legs = find_member(body, "legs");
  if (legs == nullptr || !legs->is_array() || legs->size() != 1 || !(*legs)[0].is_object()) {
    return bad("legs must hold exactly one leg");
  }
  const Json& leg = (*legs)[0];
  ticket.symbol = string_member(leg, "symbol");
  if (ticket.symbol.empty()) return bad("legs[0].symbol is required");
  if (book.instrument(ticket.symbol) == nullptr) return bad("Unknown instrument " + ticket.symbol);
  ticket.position_effect = string_member(leg, "positionEffect");
  if (!one_of(ticket.position_effect, {"OPENING", "CLOSING"}))
    return bad("legs[0].positionEffect is invalid");
  // is_number_integer looks at how the number is written, not at its value: 1 passes, while 1.0 is
  // a floating-point number in JSON and is refused.
  const Json* ratio = find_member(leg, "ratioQuantity");
  if (ratio == nullptr || !ratio->is_number_integer() || ratio->get<std::int64_t>() < 1) {
    return bad("legs[0].ratioQuantity must be a positive integer");
  }
  // The instrument id may be left out, as the symbol alone identifies the instrument here. When
  // given it must be an integer, but it is not compared with the symbol.
  if (const Json* id = find_member(leg, "instrumentId")) {
    if (!id->is_number_integer()) return bad("legs[0].instrumentId must be an integer");
    ticket.instrument_id = id->get<std::int64_t>();
  }

  ticket.side = string_member(body, "orderSide");
  if (!one_of(ticket.side, {"BUY", "SELL"})) return bad("orderSide must be BUY or SELL");
  ticket.order_type = string_member(body, "orderType");
  if (!one_of(ticket.order_type, {"MARKET", "LIMIT", "STOP", "STOP_LIMIT"}))
    return bad("orderType is invalid");
  ticket.time_in_force = string_member(body, "timeInForce");
  if (!one_of(ticket.time_in_force, {"GTC", "DAY", "GTD", "IOC", "FOK"}))
    return bad("timeInForce is invalid");
  ticket.request_id = string_member(body, "requestId");
  if (ticket.request_id.empty()) return bad("requestId is required");

  // Zero is refused because it has no sign, and the side check below needs one.
  const Json* quantity = find_member(body, "quantity");
  if (quantity == nullptr || !quantity->is_number() || !std::isfinite(quantity->get<double>()) ||
      quantity->get<double>() == 0) {
    return bad("quantity must be a non-zero number");
  }
  ticket.quantity = quantity->get<double>();
  // The platform carries the side in the sign of the quantity as well.
  if ((ticket.side == "SELL") != (ticket.quantity < 0))
    return bad("quantity sign does not match orderSide");

  // A price may come with an order type that does not need it, and is then checked and kept all
  // the same. An explicit null is refused here, unlike in stopLoss and takeProfit, because
  // find_member returns it as a present member that is not a number.
  if (const Json* price = find_member(body, "limitPrice")) {
    if (!price->is_number() || !(price->get<double>() > 0))
      return bad("limitPrice must be a positive number");
    ticket.limit_price = price->get<double>();
  }
  // Whether a price is required depends on the order type, so this runs after the optional read
  // above. STOP_LIMIT appears in this test and in the stopPrice one and therefore needs both
  // prices.
  if (one_of(ticket.order_type, {"LIMIT", "STOP_LIMIT"}) && !ticket.limit_price) {
    return bad("limitPrice is required for " + ticket.order_type + " orders");
  }
  if (const Json* price = find_member(body, "stopPrice")) {
    if (!price->is_number() || !(price->get<double>() > 0))
      return bad("stopPrice must be a positive number");
    ticket.stop_price = price->get<double>();
  }
  if (one_of(ticket.order_type, {"STOP", "STOP_LIMIT"}) && !ticket.stop_price) {
    return bad("stopPrice is required for " + ticket.order_type + " orders");
  }
  // The protecting order types are fixed by role: a stop loss must be written as a STOP and a take
  // profit as a LIMIT.
  if (auto error = read_protection(body, "stopLoss", "STOP", ticket.stop_loss)) return error;
  if (auto error = read_protection(body, "takeProfit", "LIMIT", ticket.take_profit)) return error;
  // Only the type is checked; the value does not reach the ticket.
  if (const Json* direct = find_member(body, "directExchange");
      direct != nullptr && !direct->is_boolean()) {
    return bad("directExchange must be true or false");
  }
  return std::nullopt;
}

}  // namespace

// Wall-clock time in milliseconds since the Unix epoch. Delayed actions call this when they run
// rather than reusing the request's now_ms, so a fill carries the time it happened and not the
// time the order was sent.
std::int64_t epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Runs the same read_ticket checks as place_order, so a body refused there for its shape is
// refused here with the same error. It makes no order and leaves the book as it is.
HttpResponse Platform::prospective_metrics(const HttpRequest&, Session*, const Json& body,
                                           std::int64_t) {
  OrderTicket ticket;
  if (auto error = read_ticket(body, book_, ticket)) return *error;
  // The order's own limit price goes first, then the quoted mid price. A stop order without a
  // limit is also estimated at the mid, not at its stop price. A symbol without a quote gives 0,
  // and then margin and commission are 0 as well.
  const double price = ticket.limit_price.value_or(quotes_.mid_price(ticket.symbol).value_or(0.0));
  // The quantity is negative for a sell, so the absolute value keeps margin and commission
  // positive for both sides.
  const double notional = std::fabs(ticket.quantity) * price;
  Json metrics = Json::object();
  metrics["requestId"] = ticket.request_id;
  metrics["estimatedPrice"] = price;
  // Percentage and rounding share one step: 5 % of the notional rounded to cents equals
  // round(notional * 5) / 100. For 1000 units at 1.1 the notional is 1100, the margin 55.00 and
  // the commission below, rounded to thousandths, round(220) / 1000 = 0.22.
  metrics["margin"] = std::round(notional * 5.0) / 100.0;       // 5 % margin
  metrics["commission"] = std::round(notional * 0.2) / 1000.0;  // 2 basis points
  return json_response(200, metrics);
}

// Checks the ticket, picks the scenario's outcome for it, makes the order and then plays the
// outcome, either at once or after its delay. The HTTP answer carries only the ids and perhaps a
// status; fills and rejections reach the client as pushed messages.
HttpResponse Platform::place_order(const HttpRequest&, Session*, const Json& body,
                                   std::int64_t now_ms) {
  OrderTicket ticket;
  if (auto error = read_ticket(body, book_, ticket)) return *error;
  // The reference points into scenario_, and the delayed lambdas below capture it by reference.
  // The scenario's outcomes must therefore stay in place and unchanged until the last scheduled
  // action has run.
  const OrderOutcome& outcome = scenario_.order_outcome.for_order(ticket.symbol, ticket.order_type);
  // A refusal answers before an order is made, so it leaves nothing in the book and pushes
  // nothing.
  if (outcome.result == OrderOutcome::Result::Refused) return refusal_of(outcome);
  SimAccount& account = *book_.find(ticket.account_id);
  const Json order = book_.make_order(ticket, now_ms);
  // The delayed actions keep the account's id and look the account up again when they run, instead
  // of holding on to the `account` reference over the delay.
  const std::string account_id = account.id;
  const std::string chain = id_text(order["orderChainId"]);
  // Stored before the outcome is played, because a fill without delay runs inside the switch
  // below, and the legs must already be on file by then. The key is the chain id as text, the same
  // form cancel_order erases by.
  if (ticket.stop_loss || ticket.take_profit) protection_[chain] = ticket;
  // A stop rests until the market reaches it, whatever the outcome says of
  // a fill.
  const bool waits_for_the_market = one_of(ticket.order_type, {"STOP", "STOP_LIMIT"});
  // A stop with a Filled outcome is added without the outcome's delay, and must be in the book
  // before meet_the_market runs so that it can be considered there. Stops with other outcomes go
  // through the switch like any order.
  if (waits_for_the_market && outcome.result == OrderOutcome::Result::Filled) {
    book_.add_working(account, order);
    push_to_all(book_.orders_message(account));
    meet_the_market(now_ms);
  } else
    switch (outcome.result) {
      case OrderOutcome::Result::Working:
        // Here the delay comes before the order shows up as working at all, whereas for Filled the
        // order shows at once and the delay lies between working and filled.
        later(outcome.delay_ms, [this, account_id, order] {
          if (SimAccount* a = book_.find(account_id)) {
            book_.add_working(*a, order);
            push_to_all(book_.orders_message(*a));
            meet_the_market(epoch_ms());
          }
        });
        break;
      case OrderOutcome::Result::Filled:
        // The order rests as working until the delay ends, which gives a client time to cancel it.
        // The lambda takes only the chain id, not the order, so that fill_working has to fetch it
        // from the book and notices when it has gone.
        book_.add_working(account, order);
        push_to_all(book_.orders_message(account));
        later(outcome.delay_ms, [this, account_id, chain = id_text(order["orderChainId"]),
                                 &outcome] { fill_working(account_id, chain, outcome); });
        break;
      case OrderOutcome::Result::Rejected:
        // A rejected order is not added to the working orders; the lambda carries its own copy to
        // reject_order.
        later(outcome.delay_ms,
              [this, account_id, order, &outcome] { reject_order(account_id, order, outcome); });
        break;
      case OrderOutcome::Result::Refused:
      // Silent pushes nothing: the client gets an answer with ids and hears no more. Refused has
      // already returned above and is listed to keep the switch complete.
      case OrderOutcome::Result::Silent:
        break;
    }
  Json answer = Json::object();
  answer["requestId"] = ticket.request_id;
  answer["orderId"] = order["orderId"];
  answer["orderChainId"] = order["orderChainId"];
  // The status the order has as the answer leaves; later news comes on the stream.
  if (outcome.result == OrderOutcome::Result::Working ||
      outcome.result == OrderOutcome::Result::Filled) {
    // For Rejected and Silent the status member is left out, so the answer itself does not tell
    // the client that the order is working.
    answer["status"] = "WORKING";
  }
  return json_response(200, answer);
}

// The ids come from the query string and not from the body. Missing and empty values are treated
// alike.
HttpResponse Platform::cancel_order(const HttpRequest& request, Session*, const Json&,
                                    std::int64_t now_ms) {
  const auto account_id = request.query_value("accountId");
  const auto chain_id = request.query_value("orderChainId");
  if (!account_id || account_id->empty() || !chain_id || chain_id->empty()) {
    return error_response(400, "BAD_REQUEST", "accountId and orderChainId are required");
  }
  SimAccount* account = book_.find(*account_id);
  if (account == nullptr) return error_response(403, "FORBIDDEN", "Account is not available");
  // Only an order that is still working can be cancelled. One that has filled, or whose delayed
  // Working outcome has not yet added it, gives a 404.
  const auto cancelled = book_.cancel(*account, *chain_id, now_ms);
  if (!cancelled) return error_response(404, "NOT_FOUND", "No working order " + *chain_id);
  forget_links(*chain_id);
  protection_.erase(*chain_id);  // an entry cancelled before it filled protects nothing
  push_to_all(book_.orders_message(*account, Json::array({*cancelled})));
  Json answer = Json::object();
  // Taken from the cancelled order rather than echoed from the query, so the id keeps the JSON
  // type it has in the book.
  answer["orderChainId"] = (*cancelled)["orderChainId"];
  answer["status"] = "CANCELED";
  return json_response(200, answer);
}

// Finds the position named by positionKey, builds the order that closes it and plays the symbol's
// outcome. The answer is ACCEPTED whether the close will fill, be rejected or stay silent; the
// result is pushed afterwards.
HttpResponse Platform::close_position(const HttpRequest&, Session* session, const Json& body,
                                      std::int64_t now_ms) {
  const Json* key = body.is_object() ? find_member(body, "positionKey") : nullptr;
  if (key == nullptr || !key->is_object())
    return error_response(400, "BAD_REQUEST", "positionKey is required");
  const std::string code = string_member(*key, "positionCode");
  const std::string symbol = string_member(*key, "symbol");
  if (code.empty() || symbol.empty()) {
    return error_response(400, "BAD_REQUEST", "positionKey needs positionCode and symbol");
  }
  const std::string request_id = string_member(body, "requestId");
  if (request_id.empty()) return error_response(400, "BAD_REQUEST", "requestId is required");
  std::string account_id = session->current_account;
  // An account given in the key takes precedence over the session's current one. A member of the
  // wrong type is an error instead of a reason to fall back, so a close does not land on another
  // account by mistake.
  if (const Json* given = find_member(*key, "accountId")) {
    if (!given->is_string())
      return error_response(400, "BAD_REQUEST", "positionKey.accountId must be a string");
    account_id = given->get<std::string>();
  }
  SimAccount* account = book_.find(account_id);
  if (account == nullptr) return error_response(403, "FORBIDDEN", "Account is not available");
  const Json* position = book_.position(*account, code);
  if (position == nullptr) return error_response(404, "NOT_FOUND", "No position " + code);
  // The symbol check applies only when the position's own symbol can be determined. Otherwise the
  // request's symbol is taken at its word, also for choosing the outcome below.
  const auto own_symbol = book_.position_symbol(*position);
  if (own_symbol && *own_symbol != symbol)
    return error_response(400, "BAD_REQUEST", "symbol does not match the position");

  // Chosen by symbol alone: the by_type outcomes, which go first in place_order, play no part in a
  // close.
  const OrderOutcome& outcome = scenario_.order_outcome.for_symbol(own_symbol.value_or(symbol));
  if (outcome.result == OrderOutcome::Result::Refused) return refusal_of(outcome);
  // Dereferenced directly, which relies on the lookup above having found the position.
  Json order = *book_.closing_order(*account, code, request_id, now_ms);
  switch (outcome.result) {
    case OrderOutcome::Result::Working:  // a market close does not rest: it fills
    case OrderOutcome::Result::Filled:
      later(outcome.delay_ms, [this, account_id, order, code, &outcome] {
        fill_close(account_id, order, code, outcome);
      });
      break;
    case OrderOutcome::Result::Rejected:
      later(outcome.delay_ms,
            [this, account_id, order, &outcome] { reject_order(account_id, order, outcome); });
      break;
    case OrderOutcome::Result::Refused:
    case OrderOutcome::Result::Silent:
      break;
  }
  Json answer = Json::object();
  answer["requestId"] = request_id;
  answer["status"] = "ACCEPTED";
  return json_response(200, answer);
}

// With no delay or no scheduler the action runs before this returns, so its pushes go out before
// the caller has built its HTTP answer. Code that calls later() must have finished any set-up the
// action depends on. A scheduled action holds `this`, so the platform has to outlive it.
void Platform::later(int delay_ms, std::function<void()> action) {
  if (delay_ms <= 0 || !scheduler_) {
    action();
    return;
  }
  scheduler_(delay_ms, std::move(action));
}

// The code goes out as a JSON string although the scenario holds it as a number. The HTTP status
// comes from the outcome too, which the scenario parser limits to 400 to 499.
HttpResponse Platform::refusal_of(const OrderOutcome& outcome) const {
  Json body = Json::object();
  body["errorCode"] = std::to_string(outcome.code);
  body["description"] = outcome.reason;
  return json_response(outcome.refusal_status, body);
}

// Tries the sources from most to least specific and returns the first usable one: the scenario's
// price, the order's limit, the current quote, the cost basis of the position being closed, and
// the fixed fallback. A limit order thus fills at its limit even when the quote is better.
double Platform::fill_price(const SimAccount& account, const Json& order,
                            const OrderOutcome& outcome, const std::string* position_code) const {
  if (outcome.fill_price) return *outcome.fill_price;
  const Json limit = member_or_null(order, "limitPrice");
  if (limit.is_number() && limit.get<double>() > 0) return limit.get<double>();
  if (const std::string symbol = book_.order_symbol(order); !symbol.empty()) {
    // The sign of the quantity gives the side: 10 trades at the ask, -10 at the bid. A missing
    // quantity counts as 0 and so takes the bid.
    if (const auto price = quotes_.trade_price(symbol, number_or(order, "quantity", 0) > 0))
      return *price;
  }
  // Only fill_close passes a position code; fill_working passes null and goes straight to the
  // fallback.
  if (position_code != nullptr) {
    if (const Json* position = book_.position(account, *position_code)) {
      // A cost basis that is missing, zero or negative is no usable price and is skipped.
      const double basis = number_or(*position, "costBasis", 0);
      if (basis > 0) return basis;
    }
  }
  return kFallbackFillPrice;
}

// Positions are pushed first, and only for an order that completed, so a client has the new
// positions by the time it sees the finished order. The remaining messages go out whatever the
// status.
void Platform::push_fill(const SimAccount& account, const Json& done) {
  if (member_or_null(done, "status") == "COMPLETED") push_to_all(book_.positions_message(account));
  push_to_all(book_.orders_message(account, Json::array({done})));
  if (book_.real_shapes()) push_to_all(book_.trade_log_message(account, done));
  if (account.live_equity) push_live_equity();
}

void Platform::fill_working(const std::string& account_id, const std::string& order_chain_id,
                            const OrderOutcome& outcome) {
  SimAccount* account = book_.find(account_id);
  if (account == nullptr) return;
  // Taking the order out of the book before completing it ensures that one order cannot fill
  // twice: a second call with the same chain id finds nothing and returns.
  auto order = book_.take_working(*account, order_chain_id);
  if (!order) return;  // cancelled before the fill came
  const double price = fill_price(*account, *order, outcome, nullptr);
  const Json done = book_.complete(*account, std::move(*order), price, epoch_ms());
  push_fill(*account, done);
  // Runs after the fill's own messages, so whatever follows from the fill reaches the client later
  // than the fill itself.
  after_fill(account_id, done, price);
}

// Unlike fill_working, this gets the order itself, because a closing order never rests among the
// working ones and so cannot be cancelled there. The position code goes along both for the price
// and to tell the book which position to complete against.
void Platform::fill_close(const std::string& account_id, Json order,
                          const std::string& position_code, const OrderOutcome& outcome) {
  SimAccount* account = book_.find(account_id);
  if (account == nullptr) return;
  const double price = fill_price(*account, order, outcome, &position_code);
  const Json done = book_.complete(*account, std::move(order), price, epoch_ms(), &position_code);
  push_fill(*account, done);
  // Protection orders go only once the close has completed; after any other status the position
  // may still need them.
  if (member_or_null(done, "status") == "COMPLETED") cancel_protection_of(account_id, done);
}

// Shared by place_order and close_position. The outcome's reason and code are written into the
// order, which is then pushed as an update; no positions message is sent, since nothing was
// traded.
void Platform::reject_order(const std::string& account_id, Json order,
                            const OrderOutcome& outcome) {
  SimAccount* account = book_.find(account_id);
  if (account == nullptr) return;
  const Json rejected =
      book_.reject(*account, std::move(order), outcome.reason, outcome.code, epoch_ms());
  push_to_all(book_.orders_message(*account, Json::array({rejected})));
  if (book_.real_shapes()) push_to_all(book_.trade_log_message(*account, rejected));
}

}  // namespace dxsim
