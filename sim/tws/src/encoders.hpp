// Messages the gateway sends, laid out for the negotiated server version.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tws_sim/scenario.hpp"
#include "wire.hpp"

namespace vexmoor::tws_sim {

// Incoming (gateway to client) message ids.
namespace message_id {
inline constexpr int kOrderStatus = 3;
inline constexpr int kError = 4;
inline constexpr int kOpenOrder = 5;
inline constexpr int kNextValidId = 9;
inline constexpr int kContractData = 10;
inline constexpr int kManagedAccounts = 15;
inline constexpr int kCurrentTime = 49;
inline constexpr int kContractDataEnd = 52;
inline constexpr int kOpenOrderEnd = 53;
inline constexpr int kExecDetailsEnd = 55;
inline constexpr int kPosition = 61;
inline constexpr int kPositionEnd = 62;
inline constexpr int kAccountSummary = 63;
inline constexpr int kAccountSummaryEnd = 64;
inline constexpr int kSymbolSamples = 79;
inline constexpr int kPnl = 94;
}  // namespace message_id

// Error and notice codes the gateway sends.
namespace error_code {
inline constexpr int kNoSecurityDefinition = 200;
inline constexpr int kOrderCancelled = 202;
inline constexpr int kDuplicateOrderId = 103;
inline constexpr int kRequestUnreadable = 320;
inline constexpr int kRequestInvalid = 321;
inline constexpr int kRequestRefused = 322;
inline constexpr int kClientIdInUse = 326;
inline constexpr int kCancelNotFound = 10147;
inline constexpr int kCancelNotCancellable = 10148;
}  // namespace error_code

// The first frame: server version and connection time, without a message id.
Fields version_answer(int server_version, std::string_view connection_time);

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
Fields exec_details_end(std::int64_t req_id);

Fields contract_data(int server_version, std::int64_t req_id, const ContractDetailsRecord& details);
Fields contract_data_end(std::int64_t req_id);
Fields symbol_samples(int server_version, std::int64_t req_id, const std::vector<const SymbolSample*>& samples);
Fields pnl(int server_version, std::int64_t req_id, const PnlTick& tick);

}  // namespace vexmoor::tws_sim
