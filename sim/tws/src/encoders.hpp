// Messages the gateway sends, laid out for the negotiated server version.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gateway.hpp"
#include "tws_sim/scenario.hpp"
#include "wire.hpp"

namespace vexmoor::tws_sim {

// Incoming (gateway to client) message ids.
namespace message_id {
// These numbers are part of the wire protocol: the id is the first field of each message after the
// version answer, and the client chooses its decoder by it. They can be added to but not
// renumbered.
inline constexpr int kTickPrice = 1;
inline constexpr int kTickSize = 2;
inline constexpr int kOrderStatus = 3;
inline constexpr int kError = 4;
inline constexpr int kOpenOrder = 5;
inline constexpr int kNextValidId = 9;
inline constexpr int kContractData = 10;
inline constexpr int kExecDetails = 11;
inline constexpr int kManagedAccounts = 15;
inline constexpr int kTickString = 46;
inline constexpr int kCurrentTime = 49;
inline constexpr int kContractDataEnd = 52;
inline constexpr int kOpenOrderEnd = 53;
inline constexpr int kExecDetailsEnd = 55;
inline constexpr int kTickSnapshotEnd = 57;
inline constexpr int kMarketDataType = 58;
inline constexpr int kCommissionReport = 59;
inline constexpr int kPosition = 61;
inline constexpr int kPositionEnd = 62;
inline constexpr int kAccountSummary = 63;
inline constexpr int kAccountSummaryEnd = 64;
inline constexpr int kSymbolSamples = 79;
inline constexpr int kTickReqParams = 81;
inline constexpr int kPnl = 94;
inline constexpr int kPnlSingle = 95;
}  // namespace message_id

// Error and notice codes the gateway sends.
namespace error_code {
// Passed as the code of error_message. Clients branch on these numbers, and notices that are not
// failures travel in the same message as real errors.
inline constexpr int kNoSecurityDefinition = 200;
inline constexpr int kOrderRejected = 201;
inline constexpr int kOrderCancelled = 202;
inline constexpr int kDuplicateOrderId = 103;
inline constexpr int kRequestUnreadable = 320;
inline constexpr int kRequestInvalid = 321;
inline constexpr int kRequestRefused = 322;
inline constexpr int kClientIdInUse = 326;
inline constexpr int kMarketDataNotSubscribed = 354;
// 1100 opens an outage and one of the next two closes it. After 1101 the client has to request its
// market data again; after 1102 its subscriptions carry on.
inline constexpr int kConnectivityLost = 1100;
inline constexpr int kConnectivityRestoredDataLost = 1101;
inline constexpr int kConnectivityRestored = 1102;
// A notice rather than a refusal: delayed ticks follow it, whereas 354 means that no data comes.
inline constexpr int kDisplayingDelayedData = 10167;
inline constexpr int kCancelNotFound = 10147;
inline constexpr int kCancelNotCancellable = 10148;
}  // namespace error_code

// The first frame: server version and connection time, without a message id.
Fields version_answer(int server_version, std::string_view connection_time);

// The id names the request or order concerned; by TWS convention -1 marks a notice that belongs to
// none.
Fields error_message(int server_version, std::int64_t id, std::int64_t code, std::string_view text);
Fields next_valid_id(std::int64_t order_id);
Fields managed_accounts(const std::vector<std::string>& accounts);
Fields current_time(std::int64_t seconds);

Fields position(const PositionRow& row);
Fields position_end();
Fields account_summary(std::int64_t req_id, const std::string& account, const SummaryRow& row);
Fields account_summary_end(std::int64_t req_id);

Fields open_order(int server_version, const OrderRecord& order);
Fields order_status(int server_version, const OrderRecord& order);
Fields open_order_end();
// In an answer to reqExecutions each of these is followed by the commission_report of the same
// execution, and exec_details_end closes the list.
Fields exec_details(int server_version, std::int64_t req_id, const ExecutionRecord& execution);
Fields exec_details_end(std::int64_t req_id);
Fields commission_report(const ExecutionRecord& execution);

// A position's P&L figures as wire texts.
struct PnlSingleFigures {
  // The position is the row's own text and the others are formatted amounts. The encoder drops
  // unrealized below server version 129 and realized below 135.
  std::string position, daily, unrealized, realized, value;
};
Fields pnl_single(int server_version, std::int64_t req_id, const PnlSingleFigures& figures);

// Describes one contract; several matches take several calls, then one contract_data_end with the
// same req_id.
Fields contract_data(int server_version, std::int64_t req_id, const ContractDetailsRecord& details);
Fields contract_data_end(std::int64_t req_id);
// Puts the whole list into one message, so it needs no end message. The samples remain the
// caller's.
Fields symbol_samples(int server_version, std::int64_t req_id,
                      const std::vector<const SymbolSample*>& samples);
Fields pnl(int server_version, std::int64_t req_id, const PnlTick& tick);

// Market data: tick types are those of the live or the delayed set.
Fields tick_price(std::int64_t req_id, int tick_type, std::string_view price, std::string_view size,
                  int attributes);
Fields tick_size(std::int64_t req_id, int tick_type, std::string_view size);
Fields tick_string(std::int64_t req_id, int tick_type, std::string_view value);
Fields tick_req_params(std::int64_t req_id, std::string_view min_tick,
                       std::string_view bbo_exchange, std::int64_t snapshot_permissions);
// Closes a one-time snapshot; a streaming request ends by cancelMktData instead.
Fields tick_snapshot_end(std::int64_t req_id);
Fields market_data_type(std::int64_t req_id, int type);

}  // namespace vexmoor::tws_sim
