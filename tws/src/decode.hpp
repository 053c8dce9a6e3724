// Decoding of the gateway's messages, for every server version the client
// speaks. Decoding never throws and never trusts a count from the wire.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "tws/market_data.hpp"
#include "tws/messages.hpp"

namespace tws::wire {

// Incoming message ids handled here.
enum InId : int {
  kInTickPrice = 1,
  kInTickSize = 2,
  kInOrderStatus = 3,
  kInError = 4,
  kInOpenOrder = 5,
  kInNextValidId = 9,
  kInContractData = 10,
  kInExecDetails = 11,
  kInManagedAccounts = 15,
  kInTickGeneric = 45,
  kInTickString = 46,
  kInContractDataEnd = 52,
  kInOpenOrderEnd = 53,
  kInExecDetailsEnd = 55,
  kInTickSnapshotEnd = 57,
  kInMarketDataType = 58,
  kInCommissionReport = 59,
  kInPosition = 61,
  kInPositionEnd = 62,
  kInAccountSummary = 63,
  kInAccountSummaryEnd = 64,
  kInSymbolSamples = 79,
  kInTickReqParams = 81,
  kInPnl = 94,
  kInPnlSingle = 95,
};

// A message id this client does not handle; it is skipped whole.
struct Skipped {
  int message_id = 0;
};

// A handled message whose fields do not fit its layout. The request id is
// known when the message carries one that could be read, so that request
// can fail instead of waiting.
struct Undecodable {
  int message_id = -1;
  std::optional<std::int32_t> request_id;
  std::string reason;
};

using Message =
    std::variant<Skipped, Undecodable, ErrorMessage, NextValidId, ManagedAccounts,
                 AccountSummaryRow, AccountSummaryEnd, Position, PositionEnd, OpenOrder,
                 OrderStatus, OpenOrderEnd, Execution, ExecutionsEnd, CommissionReport, Pnl,
                 PnlSingle, SymbolSamples, ContractDetails, ContractDetailsEnd, TickPrice, TickSize,
                 TickString, TickGeneric, TickReqParams, MarketDataTypeReport, TickSnapshotEnd>;

// Decodes one message (its fields, the message id first) as sent at the
// given server version. Trailing fields beyond the layout are ignored.
Message decode(std::span<const std::string_view> fields, int server_version);

// Turns \uXXXX escapes (four hex digits) into UTF-8; everything else is kept.
std::string decode_unicode_escapes(std::string_view text);

}  // namespace tws::wire
