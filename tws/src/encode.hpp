// The requests this client sends, as complete frames, laid out for the
// negotiated server version.
#pragma once

#include <string>
#include <string_view>

#include "tws/executions.hpp"
#include "tws/order.hpp"
#include "tws/result.hpp"

namespace tws::wire {

// Server versions from which requests exist or change shape.
inline constexpr int kVersionPnl = 127;
inline constexpr int kVersionMatchingSymbols = 108;
inline constexpr int kVersionRegulatorySnapshot = 114;

// "API\0", then the length-prefixed version range "v100..176" (no NUL).
std::string encode_handshake(int min_version, int max_version);

std::string encode_start_api(int client_id);
std::string encode_req_ids();
std::string encode_req_managed_accounts();
Result<std::string> encode_req_account_summary(int request_id, std::string_view group,
                                               std::string_view tags);
std::string encode_cancel_account_summary(int request_id);
std::string encode_req_positions();
std::string encode_cancel_positions();
std::string encode_req_all_open_orders();
Result<std::string> encode_req_pnl(int server_version, int request_id, std::string_view account);
std::string encode_cancel_pnl(int request_id);
// reqPnLSingle / cancelPnLSingle (from server version 127, as reqPnL).
Result<std::string> encode_req_pnl_single(int server_version, int request_id,
                                          std::string_view account, int con_id);
std::string encode_cancel_pnl_single(int request_id);
Result<std::string> encode_req_executions(int request_id, const ExecutionFilter& filter);
Result<std::string> encode_place_order(int server_version, int order_id, const StockOrder& order);
std::string encode_cancel_order(int server_version, int order_id);
Result<std::string> encode_req_matching_symbols(int server_version, int request_id,
                                                std::string_view pattern);
Result<std::string> encode_req_contract_details(int server_version, int request_id,
                                                std::string_view symbol);
Result<std::string> encode_req_mkt_data(int server_version, int request_id, std::string_view symbol,
                                        bool snapshot);
std::string encode_cancel_mkt_data(int request_id);
std::string encode_req_market_data_type(int market_data_type);

}  // namespace tws::wire
