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

  friend bool operator==(const Accounts&, const Accounts&) = default;
};
struct AccountSwitched {
  std::string account_id;

  friend bool operator==(const AccountSwitched&, const AccountSwitched&) = default;
};
struct AccountMetrics {
  vexmoor::AccountMetrics metrics;
  std::string account_id;

  friend bool operator==(const AccountMetrics&, const AccountMetrics&) = default;
};
struct Orders {
  std::string account_id;
  std::vector<Order> orders;

  friend bool operator==(const Orders&, const Orders&) = default;
};
struct Positions {
  std::string account_id;
  std::vector<Position> positions;

  friend bool operator==(const Positions&, const Positions&) = default;
};
struct Instruments {
  std::vector<Instrument> instruments;

  friend bool operator==(const Instruments&, const Instruments&) = default;
};
struct Quotes {
  std::vector<PriceQuote> quotes;

  friend bool operator==(const Quotes&, const Quotes&) = default;
};
struct Trades {
  std::vector<PriceQuote> quotes;

  friend bool operator==(const Trades&, const Trades&) = default;
};
struct Summaries {
  std::vector<PriceQuote> quotes;  // always empty: summaries carry nothing the state keeps

  friend bool operator==(const Summaries&, const Summaries&) = default;
};
struct ShortLocateDestinations {
  std::vector<std::string> codes;

  friend bool operator==(const ShortLocateDestinations&, const ShortLocateDestinations&) = default;
};
// "POSITION_METRICS": per-position figures of the account.
struct PositionMetrics {
  std::string account_id;
  std::vector<PositionMetric> metrics;

  friend bool operator==(const PositionMetrics&, const PositionMetrics&) = default;
};
// "MESSAGE": trade-log entries (fills, rejections) as notices.
struct TradeLog {
  std::vector<event::Notice> notices;

  friend bool operator==(const TradeLog&, const TradeLog&) = default;
};
// Any other type, a body that does not decode, or metrics without values.
struct Unknown {
  std::string message_type;
  nlohmann::json body;

  friend bool operator==(const Unknown&, const Unknown&) = default;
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

  // Decoded messages compare by every value they hold.
  friend bool operator==(const DxTradeMessage&, const DxTradeMessage&) = default;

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
