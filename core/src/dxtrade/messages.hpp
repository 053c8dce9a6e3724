// Decoded DXtrade stream messages and the broker events they become.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "dxtrade/wire.hpp"
#include "vexmoor/events.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor::dxtrade {

namespace message {
struct Accounts {
  std::vector<DxTradeAccount> available;
  std::optional<DxTradeAccount> current;
};
struct AccountSwitched {
  std::string account_id;
};
struct AccountMetrics {
  vexmoor::AccountMetrics metrics;
  std::string account_id;
};
struct Orders {
  std::string account_id;
  std::vector<Order> orders;
};
struct Positions {
  std::string account_id;
  std::vector<Position> positions;
};
struct Instruments {
  std::vector<Instrument> instruments;
};
struct Quotes {
  std::vector<PriceQuote> quotes;
};
struct Trades {
  std::vector<PriceQuote> quotes;
};
struct Summaries {
  std::vector<PriceQuote> quotes;  // always empty: summaries carry nothing the state keeps
};
struct ShortLocateDestinations {
  std::vector<std::string> codes;
};
// "POSITION_METRICS": per-position figures of the account.
struct PositionMetrics {
  std::string account_id;
  std::vector<PositionMetric> metrics;
};
// "MESSAGE": trade-log entries (fills, rejections) as notices.
struct TradeLog {
  std::vector<event::Notice> notices;
};
// Any other type, a body that does not decode, or metrics without values.
struct Unknown {
  std::string message_type;
  nlohmann::json body;
};
}  // namespace message

// One message of the stream, one per envelope.
struct DxTradeMessage {
  std::variant<message::Accounts, message::AccountSwitched, message::AccountMetrics,
               message::Orders, message::Positions, message::Instruments, message::Quotes,
               message::Trades, message::Summaries, message::ShortLocateDestinations,
               message::Unknown, message::PositionMetrics, message::TradeLog>
      kind;
  // The envelope's accountId as text, whatever the type; empty when it has
  // none. A stream without an ACCOUNTS message names its account only here.
  std::string envelope_account{};

  bool is_accounts() const { return std::holds_alternative<message::Accounts>(kind); }

  // The message's events in order, possibly none. An Unknown message gives
  // none and leaves the "[ws] Unhandled message" trace.
  std::vector<BrokerEvent> into_broker_events() &&;

  // The same events handed to `sink` one by one, without collecting them;
  // stops early, returning false, when `sink` returns false.
  bool for_each_event(const std::function<bool(BrokerEvent&&)>& sink) &&;
};

// Ids that the platform sends as strings or numbers, as text: null is empty,
// a string is its text, a number its JSON text, anything else compact JSON.
std::string value_to_string(const nlohmann::json& value);

}  // namespace vexmoor::dxtrade
