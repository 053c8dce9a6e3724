// The push stream's own wire records (the domain records of vexmoor/types.hpp
// decode elsewhere). Each decodes from a JSON object, or from an array of its
// fields in declaration order; see wire_decode.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vexmoor/types.hpp"

namespace vexmoor::dxtrade {

// NOLINTNEXTLINE(bugprone-exception-escape): its implicit moves do not throw (nlohmann::json's are noexcept)
struct DxTradeAccount {
  nlohmann::json id;  // required key; any value, null included
  std::optional<std::string> account_code;
  std::optional<bool> paper_money;
  std::optional<std::string> cash_type;
  std::optional<std::vector<std::string>> trade_asset_types;
  std::optional<std::string> currency;

  // The broker-neutral account: id as text, the other fields unchanged.
  Account into_normalized() &&;

  friend bool operator==(const DxTradeAccount&, const DxTradeAccount&) = default;
};

struct AccountsBody {
  std::optional<DxTradeAccount> current_account;
  std::vector<DxTradeAccount> available_accounts;  // absent: empty; null fails
};

struct AccountMetricsBody {
  std::optional<AccountMetrics> all_metrics;
};

struct ShortLocateDestinationsBody {
  std::vector<std::string> destination_codes;  // absent: empty; null fails
};

struct QuoteWire {
  std::optional<std::string> symbol;
  std::optional<double> bid;
  std::optional<double> ask;
  std::optional<double> mark_price;
  std::optional<std::int64_t> date;  // epoch milliseconds
};

struct TradeWire {
  std::optional<std::string> symbol;
  std::optional<double> last;
  std::optional<std::int64_t> volume;
  std::optional<std::int64_t> quantity;
  std::optional<std::int64_t> time;  // epoch milliseconds
  std::optional<std::int64_t> last_direction;
};

struct SummaryWire {
  std::optional<std::string> symbol;
  std::optional<double> day_high;
  std::optional<double> day_low;
  std::optional<double> day_open;
  std::optional<double> day_close_price;
  std::optional<double> prev_day_close;
  std::optional<std::int64_t> open_interest;
  std::optional<std::int64_t> quantity;
};

}  // namespace vexmoor::dxtrade
