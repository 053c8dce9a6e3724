#include "dxtrade/messages.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "dxtrade/messages_trace.hpp"
#include "model/json/write.hpp"

namespace vexmoor::dxtrade {
namespace {

// Replacement instead of an exception for text that is not valid UTF-8.
std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool send_quotes(const std::function<bool(BrokerEvent&&)>& sink, std::vector<PriceQuote>& quotes) {
  for (PriceQuote& quote : quotes) {
    if (!sink(event::Quote{std::move(quote)})) return false;
  }
  return true;
}

struct EventsOf {
  const std::function<bool(BrokerEvent&&)>& sink;

  bool operator()(message::Accounts& m) {
    event::Accounts out;
    out.accounts.reserve(m.available.size());
    for (DxTradeAccount& account : m.available) {
      out.accounts.push_back(std::move(account).into_normalized());
    }
    if (m.current) out.current = std::move(*m.current).into_normalized();
    return sink(std::move(out));
  }
  bool operator()(message::AccountSwitched& m) {
    return sink(event::AccountSwitched{std::move(m.account_id)});
  }
  bool operator()(message::AccountMetrics& m) {
    return sink(event::AccountMetrics{std::move(m.metrics), std::move(m.account_id)});
  }
  bool operator()(message::Orders& m) {
    return sink(event::Orders{std::move(m.account_id), std::move(m.orders)});
  }
  bool operator()(message::Positions& m) {
    return sink(event::Positions{std::move(m.account_id), std::move(m.positions)});
  }
  bool operator()(message::Instruments& m) {
    return sink(event::Instruments{std::move(m.instruments)});
  }
  bool operator()(message::Quotes& m) { return send_quotes(sink, m.quotes); }
  bool operator()(message::Trades& m) { return send_quotes(sink, m.quotes); }
  bool operator()(message::Summaries& m) { return send_quotes(sink, m.quotes); }
  bool operator()(message::ShortLocateDestinations& m) {
    return sink(event::ShortLocateDestinations{std::move(m.codes)});
  }
  bool operator()(message::PositionMetrics& m) {
    return sink(event::PositionMetrics{std::move(m.account_id), std::move(m.metrics)});
  }
  bool operator()(message::TradeLog& m) {
    for (event::Notice& notice : m.notices) {
      if (!sink(std::move(notice))) return false;
    }
    return true;
  }
  bool operator()(message::Unknown& m) {
    if (ws_tracing()) {
      const std::string body = compact(m.body);
      ws_trace(fmt::format("[ws] Unhandled message type={} body={}\n", m.message_type,
                           text::first_chars(body, 200)));
    }
    return true;
  }
};

}  // namespace

bool DxTradeMessage::for_each_event(const std::function<bool(BrokerEvent&&)>& sink) && {
  return std::visit(EventsOf{sink}, kind);
}

std::vector<BrokerEvent> DxTradeMessage::into_broker_events() && {
  std::vector<BrokerEvent> events;
  std::move(*this).for_each_event([&events](BrokerEvent&& event) {
    events.push_back(std::move(event));
    return true;
  });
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
