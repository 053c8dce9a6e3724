// Envelope to message: the body is decoded by the message type, straight from
// the parsed frame, or element by element from the message's text (large
// messages). Only messages that end up Unknown copy their body into an owned
// JSON value.
#include <optional>
#include <type_traits>

#include <fmt/format.h>

#include "dxtrade/messages_trace.hpp"
#include "dxtrade/trade_log.hpp"
#include "dxtrade/wire_decode.hpp"
#include "dxtrade/wire_envelope.hpp"
#include "model/json/elements.hpp"
#include "model/json/records.hpp"

namespace vexmoor::dxtrade {

using json::read_value;  // lists and scalars; records are found by their namespace

namespace {

message::Unknown unknown(std::string_view type, json::Element body) {
  return {std::string(type), json::to_value(body)};
}

void trace_failure(std::string_view type, const json::Status& status) {
  if (ws_tracing())
    ws_trace(fmt::format("[ws] Failed to parse {} body: {}\n", type, status.text()));
}

void trace_raw_body(std::string_view type, json::Element body) {
  if (ws_tracing()) ws_trace(fmt::format("[ws] {} raw body: {}\n", type, json::compact_text(body)));
}
// Bodies are read element by element only while the traces are off.
void trace_raw_body(std::string_view, const json::ArrayElements&) {}

// The member "accountId" of an object body when it is a string (a repeated
// member counts with its last value), else the empty text.
std::string switched_account_id(json::Element body) {
  const auto member = json::last_member(body, "accountId");
  std::string_view id;
  if (!member || member->get_string().get(id) != simdjson::SUCCESS) return {};
  return std::string(id);
}

// Fills what the platform leaves out of an order from its other fields.
void complete_order(Order& order, const std::string& account) {
  if (!order.account && !account.empty()) order.account = account;
  if (!order.instrument && order.instruments && order.instruments->first_name) {
    order.instrument = order.instruments->first_name;
  }
  // Real platforms name the instrument only in the legs; a leg without a
  // symbol leaves it to the state, which knows the instruments by id.
  if (!order.instrument && order.legs && !order.legs->empty() && order.legs->front().symbol) {
    order.instrument = order.legs->front().symbol;
  }
  if (!order.side && order.quantity) order.side = *order.quantity < 0 ? "SELL" : "BUY";
  if (!order.tif) order.tif = order.time_in_force;
  if (!order.issue_time && order.created_time)
    order.issue_time = epoch_ms_to_iso(*order.created_time);
  if (!order.transaction_time) {
    if (order.last_fill_time) {
      order.transaction_time = epoch_ms_to_iso(*order.last_fill_time);
    } else if (order.modified_time) {
      order.transaction_time = epoch_ms_to_iso(*order.modified_time);
    }
  }
}

std::vector<PriceQuote> quotes_from(std::vector<QuoteWire>& wires) {
  std::vector<PriceQuote> quotes;
  quotes.reserve(wires.size());
  for (QuoteWire& wire : wires) {
    if (!wire.symbol) continue;
    quotes.push_back({wire.bid, wire.ask, wire.mark_price, wire.date, std::move(*wire.symbol)});
  }
  return quotes;
}

std::vector<PriceQuote> quotes_from(std::vector<TradeWire>& wires) {
  std::vector<PriceQuote> quotes;
  quotes.reserve(wires.size());
  for (TradeWire& wire : wires) {
    if (!wire.symbol) continue;
    quotes.push_back({std::nullopt, std::nullopt, wire.last, wire.time, std::move(*wire.symbol)});
  }
  return quotes;
}

// Lists decoded into thread-local scratch keep their buffer for the next
// message unless one message made it large.
constexpr std::size_t kKeptScratchElements = 1024;

template <class T>
void reset_scratch(T& value) {
  value = T{};
}
template <class X>
void reset_scratch(std::vector<X>& list) {
  if (list.capacity() > kKeptScratchElements) {
    std::vector<X>().swap(list);
  } else {
    list.clear();
  }
}

// A body read as T: from its parse, or element by element for a list.
template <class T>
json::Status read_body(json::Element body, T& out) {
  return read_value(body, out);
}
template <class X>
json::Status read_body(const json::ArrayElements& body, std::vector<X>& out) {
  out.reserve(body.size());
  for (std::size_t index = 0; index < body.size(); ++index) {
    json::Element element;
    if (const auto error = body.parse(index, element)) {
      return std::move(json::Status::failure(simdjson::error_message(error)).at_index(index));
    }
    if (json::Status status = read_value(element, out.emplace_back()); !status) {
      return std::move(status.at_index(index));
    }
  }
  return {};
}

// What decoding a body gives: from a parse, the message; element by element,
// the message or nothing (see undecoded).
template <class Body>
using Decoded = std::conditional_t<std::is_same_v<Body, json::Element>, DxTradeMessage,
                                   std::optional<DxTradeMessage>>;

// A body that does not decode: traced, and kept whole in an Unknown message...
DxTradeMessage undecoded(std::string_view type, const json::Status& status, json::Element body) {
  trace_failure(type, status);
  return {unknown(type, body)};
}
// ...or, read element by element, left to the decoding of the whole message,
// which does that.
std::optional<DxTradeMessage> undecoded(std::string_view, const json::Status&,
                                        const json::ArrayElements&) {
  return std::nullopt;
}

// Decodes `body` as T; on failure see undecoded. `make` builds the message
// from the decoded value, which is scratch space: it moves or copies out what
// it keeps.
template <class T, class Body, class Make>
Decoded<Body> decode_as(std::string_view type, const Body& body, Make make) {
  thread_local T decoded;
  reset_scratch(decoded);
  if (json::Status status = read_body(body, decoded); !status) {
    reset_scratch(decoded);  // a long list read part way is not kept
    return undecoded(type, status, body);
  }
  return DxTradeMessage{make(decoded)};
}

}  // namespace

std::string value_to_string(json::Element value) {
  switch (value.type()) {
    case simdjson::dom::element_type::NULL_VALUE:
      return {};
    case simdjson::dom::element_type::STRING:
      return std::string(value.get_string().value_unsafe());
    default:
      return json::string_or_number(value).value_or(std::string());
  }
}

namespace {

// The messages whose body is a list, from either kind of body (see
// read_body); any other type is `otherwise`'s. `account`: the envelope's
// accountId as text.
template <class Body, class Otherwise>
Decoded<Body> decode_list_message(std::string_view type, const std::string& account,
                                  const Body& body, Otherwise otherwise) {
  if (type == "QUOTE") {
    return decode_as<std::vector<QuoteWire>>(
        type, body, [](auto& wires) { return message::Quotes{quotes_from(wires)}; });
  }
  if (type == "TRADE") {
    return decode_as<std::vector<TradeWire>>(
        type, body, [](auto& wires) { return message::Trades{quotes_from(wires)}; });
  }
  if (type == "ORDERS") {
    trace_raw_body(type, body);
    return decode_as<std::vector<Order>>(type, body, [&account](std::vector<Order>& orders) {
      for (Order& order : orders) complete_order(order, account);
      return message::Orders{account, std::move(orders)};
    });
  }
  if (type == "POSITIONS") {
    trace_raw_body(type, body);
    return decode_as<std::vector<Position>>(type, body, [&account](std::vector<Position>& list) {
      return message::Positions{account, std::move(list)};
    });
  }
  if (type == "SUMMARY") {
    return decode_as<std::vector<SummaryWire>>(type, body,
                                               [](auto&) { return message::Summaries{}; });
  }
  if (type == "INSTRUMENTS") {
    return decode_as<std::vector<Instrument>>(type, body, [](std::vector<Instrument>& list) {
      return message::Instruments{std::move(list)};
    });
  }
  if (type == "POSITION_METRICS") {
    return decode_as<std::vector<PositionMetric>>(
        type, body, [&account](std::vector<PositionMetric>& list) {
          return message::PositionMetrics{account, std::move(list)};
        });
  }
  return otherwise();
}

// The messages whose body is no list.
DxTradeMessage decode_other_message(std::string_view type, const std::string& account,
                                    json::Element body) {
  if (type == "ACCOUNTS") {
    return decode_as<AccountsBody>(type, body, [](AccountsBody& decoded) {
      return message::Accounts{std::move(decoded.available_accounts),
                               std::move(decoded.current_account)};
    });
  }
  if (type == "ACCOUNT_SWITCHED") {
    std::string id = switched_account_id(body);
    if (ws_tracing()) ws_trace(fmt::format("[ws] ACCOUNT_SWITCHED to {}\n", id));
    return {message::AccountSwitched{std::move(id)}};
  }
  if (type == "ACCOUNT_METRICS") {
    AccountMetricsBody decoded;
    if (json::Status status = read_value(body, decoded); !status) {
      trace_failure(type, status);
      return {unknown(type, body)};
    }
    if (!decoded.all_metrics) return {unknown(type, body)};
    return {message::AccountMetrics{std::move(*decoded.all_metrics), account}};
  }
  if (type == "SHORT_LOCATE_DESTINATIONS") {
    return decode_as<ShortLocateDestinationsBody>(
        type, body, [](ShortLocateDestinationsBody& decoded) {
          return message::ShortLocateDestinations{std::move(decoded.destination_codes)};
        });
  }
  if (type == "MESSAGE") {
    auto notices = trade_log_notices(body);
    if (!notices) {
      trace_failure(type, json::invalid_type(body, "a trade-log entry or a sequence of them"));
      return {unknown(type, body)};
    }
    return {message::TradeLog{std::move(*notices)}};
  }
  return {unknown(type, body)};
}

}  // namespace

std::optional<DxTradeMessage> decode_list_elements(std::string_view type,
                                                   const std::string& account,
                                                   const json::ArrayElements& body) {
  std::optional<DxTradeMessage> message =
      decode_list_message(type, account, body, [] { return std::optional<DxTradeMessage>(); });
  if (message) message->envelope_account = account;
  return message;
}

DxTradeMessage WsEnvelope::into_message() && {
  std::string account = value_to_string(account_id);
  DxTradeMessage message = decode_list_message(message_type, account, body, [&] {
    return decode_other_message(message_type, account, body);
  });
  message.envelope_account = std::move(account);
  return message;
}

}  // namespace vexmoor::dxtrade
