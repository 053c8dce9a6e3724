#include "dxtrade/messages.hpp"

#include <fmt/format.h>

#include "dxtrade/messages_trace.hpp"
#include "json/write.hpp"
#include "text.hpp"

namespace vexmoor::dxtrade {
namespace {

// Replacement instead of an exception for text that is not valid UTF-8.
std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_quotes(std::vector<BrokerEvent>& events, std::vector<PriceQuote>& quotes) {
  events.reserve(events.size() + quotes.size());
  for (PriceQuote& quote : quotes) events.emplace_back(event::Quote{std::move(quote)});
}

struct EventsOf {
  std::vector<BrokerEvent>& events;

  void operator()(message::Accounts& m) {
    event::Accounts out;
    out.accounts.reserve(m.available.size());
    for (DxTradeAccount& account : m.available) {
      out.accounts.push_back(std::move(account).into_normalized());
    }
    if (m.current) out.current = std::move(*m.current).into_normalized();
    events.emplace_back(std::move(out));
  }
  void operator()(message::AccountSwitched& m) {
    events.emplace_back(event::AccountSwitched{std::move(m.account_id)});
  }
  void operator()(message::AccountMetrics& m) {
    events.emplace_back(event::AccountMetrics{std::move(m.metrics), std::move(m.account_id)});
  }
  void operator()(message::Orders& m) {
    events.emplace_back(event::Orders{std::move(m.account_id), std::move(m.orders)});
  }
  void operator()(message::Positions& m) {
    events.emplace_back(event::Positions{std::move(m.account_id), std::move(m.positions)});
  }
  void operator()(message::Instruments& m) {
    events.emplace_back(event::Instruments{std::move(m.instruments)});
  }
  void operator()(message::Quotes& m) { append_quotes(events, m.quotes); }
  void operator()(message::Trades& m) { append_quotes(events, m.quotes); }
  void operator()(message::Summaries& m) { append_quotes(events, m.quotes); }
  void operator()(message::ShortLocateDestinations& m) {
    events.emplace_back(event::ShortLocateDestinations{std::move(m.codes)});
  }
  void operator()(message::Unknown& m) {
    if (!ws_tracing()) return;
    const std::string body = compact(m.body);
    ws_trace(fmt::format("[ws] Unhandled message type={} body={}\n", m.message_type,
                         text::first_chars(body, 200)));
  }
};

}  // namespace

std::vector<BrokerEvent> DxTradeMessage::into_broker_events() && {
  std::vector<BrokerEvent> events;
  std::visit(EventsOf{events}, kind);
  return events;
}

std::string value_to_string(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return {};
    case nlohmann::json::value_t::string:
      return value.get_ref<const std::string&>();
    case nlohmann::json::value_t::number_float:
      return json::format_double(value.get<double>());
    default:
      return compact(value);
  }
}

Account DxTradeAccount::into_normalized() && {
  Account account;
  account.id = value_to_string(id);
  account.code = std::move(account_code);
  account.cash_type = std::move(cash_type);
  account.trade_asset_types = std::move(trade_asset_types);
  account.currency = std::move(currency);
  account.paper = paper_money;
  return account;
}

}  // namespace vexmoor::dxtrade
