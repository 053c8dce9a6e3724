#include "request_decoder.hpp"

#include <utility>

namespace vexmoor::tws_sim {

namespace {

// Server versions that introduced the requests and fields read here.
constexpr int kSvReqMatchingSymbols = 108;
constexpr int kSvReqSmartComponents = 114;
constexpr int kSvPnl = 127;
constexpr int kSvManualOrderTime = 169;
constexpr int kSvBondIssuerId = 176;

void require_server_version(int server_version, int minimum) {
  if (server_version < minimum) {
    throw DecodeError(RequestProblem::Invalid, "not supported before server version " +
                                                   std::to_string(minimum) + " (negotiated " +
                                                   std::to_string(server_version) + ")");
  }
}

void decode_start_api(FieldCursor& c, int) {
  c.version(2);
  c.integer("clientId");
  c.str("optionalCapabilities");
}

void decode_version_only(FieldCursor& c, int) { c.version(1); }

void decode_req_ids(FieldCursor& c, int) {
  c.version(1);
  c.integer("numIds");
}

void decode_req_account_summary(FieldCursor& c, int) {
  c.version(1);
  c.request_id("reqId");
  c.str("groupName");
  c.str("tags");
}

void decode_cancel_account_summary(FieldCursor& c, int) {
  c.version(1);
  c.request_id("reqId");
}

void decode_req_auto_open_orders(FieldCursor& c, int) {
  c.version(1);
  c.boolean("autoBind");
}

void decode_req_pnl(FieldCursor& c, int sv) {
  c.request_id("reqId");
  c.str("account");
  c.str("modelCode");
  require_server_version(sv, kSvPnl);
}

void decode_cancel_pnl(FieldCursor& c, int sv) {
  c.request_id("reqId");
  require_server_version(sv, kSvPnl);
}

void decode_req_pnl_single(FieldCursor& c, int sv) {
  c.request_id("reqId");
  c.str("account");
  c.str("modelCode");
  c.integer("conId");
  require_server_version(sv, kSvPnl);
}

void decode_cancel_order(FieldCursor& c, int sv) {
  c.version(1);
  c.request_id("orderId");
  if (sv >= kSvManualOrderTime) c.str("manualOrderCancelTime");
}

void decode_req_matching_symbols(FieldCursor& c, int sv) {
  c.request_id("reqId");
  c.str("pattern");
  require_server_version(sv, kSvReqMatchingSymbols);
}

void decode_req_contract_details(FieldCursor& c, int sv) {
  c.version(8);
  c.request_id("reqId");
  c.integer("contract.conId");
  c.str("contract.symbol");
  c.str("contract.secType");
  c.str("contract.lastTradeDateOrContractMonth");
  c.dbl("contract.strike");
  c.str("contract.right");
  c.str("contract.multiplier");
  c.str("contract.exchange");
  c.str("contract.primaryExchange");
  c.str("contract.currency");
  c.str("contract.localSymbol");
  c.str("contract.tradingClass");
  c.boolean("includeExpired");
  c.str("secIdType");
  c.str("secId");
  if (sv >= kSvBondIssuerId) c.str("issuerId");
}

void decode_req_executions(FieldCursor& c, int) {
  c.version(3);
  c.request_id("reqId");
  c.integer("filter.clientId");
  c.str("filter.acctCode");
  c.str("filter.time");
  c.str("filter.symbol");
  c.str("filter.secType");
  c.str("filter.exchange");
  c.str("filter.side");
}

void decode_req_mkt_data(FieldCursor& c, int sv) {
  c.version(11);
  c.request_id("reqId");
  c.integer("contract.conId");
  c.str("contract.symbol");
  const std::string sec_type = c.str("contract.secType");
  c.str("contract.lastTradeDateOrContractMonth");
  c.dbl("contract.strike");
  c.str("contract.right");
  c.str("contract.multiplier");
  c.str("contract.exchange");
  c.str("contract.primaryExchange");
  c.str("contract.currency");
  c.str("contract.localSymbol");
  c.str("contract.tradingClass");
  if (sec_type == "BAG") {
    const std::int64_t count = c.integer("comboLegsCount");
    if (count < 0) throw DecodeError(RequestProblem::Unreadable, "comboLegsCount is negative");
    ordered_json legs = ordered_json::array();
    ordered_json* outer = c.target();
    for (std::int64_t i = 0; i < count; ++i) {
      ordered_json leg = ordered_json::object();
      c.set_target(&leg);
      c.integer("conId");
      c.integer("ratio");
      c.str("action");
      c.str("exchange");
      c.set_target(outer);
      legs.push_back(std::move(leg));
    }
    (*outer)["comboLegs"] = std::move(legs);
  }
  if (c.boolean("deltaNeutralContractPresent")) {
    c.integer("deltaNeutralContract.conId");
    c.dbl("deltaNeutralContract.delta");
    c.dbl("deltaNeutralContract.price");
  }
  c.str("genericTickList");
  c.boolean("snapshot");
  if (sv >= kSvReqSmartComponents) c.boolean("regulatorySnapshot");
  c.str("mktDataOptions");
}

void decode_cancel_mkt_data(FieldCursor& c, int) {
  // The broker's clients send version 1, some others 2; TWS takes both.
  c.version_one_of(1, 2);
  c.request_id("reqId");
}

void decode_req_market_data_type(FieldCursor& c, int) {
  c.version(1);
  const std::int64_t type = c.integer("marketDataType");
  if (type < 1 || type > 4) {
    throw DecodeError(RequestProblem::Invalid,
                      "marketDataType must be 1, 2, 3 or 4, got " + std::to_string(type));
  }
}

void decode_place_order_entry(FieldCursor& c, int sv) { decode_place_order(c, sv); }

struct RequestKind {
  int id;
  const char* name;
  void (*decode)(FieldCursor&, int);
};

constexpr RequestKind kRequests[] = {
    {request_id::kReqMktData, "reqMktData", decode_req_mkt_data},
    {request_id::kCancelMktData, "cancelMktData", decode_cancel_mkt_data},
    {request_id::kReqMarketDataType, "reqMarketDataType", decode_req_market_data_type},
    {request_id::kPlaceOrder, "placeOrder", decode_place_order_entry},
    {request_id::kCancelOrder, "cancelOrder", decode_cancel_order},
    {request_id::kReqOpenOrders, "reqOpenOrders", decode_version_only},
    {request_id::kReqExecutions, "reqExecutions", decode_req_executions},
    {request_id::kReqIds, "reqIds", decode_req_ids},
    {request_id::kReqContractDetails, "reqContractDetails", decode_req_contract_details},
    {request_id::kReqAutoOpenOrders, "reqAutoOpenOrders", decode_req_auto_open_orders},
    {request_id::kReqAllOpenOrders, "reqAllOpenOrders", decode_version_only},
    {request_id::kReqManagedAccts, "reqManagedAccts", decode_version_only},
    {request_id::kReqCurrentTime, "reqCurrentTime", decode_version_only},
    {request_id::kReqGlobalCancel, "reqGlobalCancel", decode_version_only},
    {request_id::kReqPositions, "reqPositions", decode_version_only},
    {request_id::kReqAccountSummary, "reqAccountSummary", decode_req_account_summary},
    {request_id::kCancelAccountSummary, "cancelAccountSummary", decode_cancel_account_summary},
    {request_id::kCancelPositions, "cancelPositions", decode_version_only},
    {request_id::kStartApi, "startApi", decode_start_api},
    {request_id::kReqMatchingSymbols, "reqMatchingSymbols", decode_req_matching_symbols},
    {request_id::kReqPnL, "reqPnL", decode_req_pnl},
    {request_id::kCancelPnL, "cancelPnL", decode_cancel_pnl},
    {request_id::kReqPnLSingle, "reqPnLSingle", decode_req_pnl_single},
    {request_id::kCancelPnLSingle, "cancelPnLSingle", decode_cancel_pnl},
};

const RequestKind* find_kind(std::int64_t msg_id) {
  for (const auto& kind : kRequests) {
    if (kind.id == msg_id) return &kind;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> request_name(std::int64_t msg_id) {
  const RequestKind* kind = find_kind(msg_id);
  if (kind == nullptr) return std::nullopt;
  return std::string(kind->name);
}

bool is_served_request_name(std::string_view name) {
  for (const auto& kind : kRequests) {
    if (name == kind.name) return true;
  }
  return false;
}

DecodedRequest decode_request(std::vector<std::string> raw, int server_version) {
  DecodedRequest request;
  request.raw = std::move(raw);
  if (request.raw.empty() || !(request.msg_id = parse_int(request.raw.front()))) {
    request.name = "malformed";
    request.problem = RequestProblem::Unreadable;
    request.error = "message id is not a number";
    return request;
  }
  const RequestKind* kind = find_kind(*request.msg_id);
  if (kind == nullptr) {
    request.name = "unknown";
    request.problem = RequestProblem::Unknown;
    return request;
  }
  request.name = kind->name;
  FieldCursor cursor(request.raw, request.fields);
  try {
    kind->decode(cursor, server_version);
    cursor.expect_end();
  } catch (const DecodeError& e) {
    request.problem = e.problem();
    request.error = e.what();
  }
  request.version = cursor.recorded_version();
  request.error_id = cursor.error_id();
  return request;
}

}  // namespace vexmoor::tws_sim
