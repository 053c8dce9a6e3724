// The gateway's own reading of client requests, by message id and server
// version, independent of any client library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "field_cursor.hpp"

namespace vexmoor::tws_sim {

// Outgoing (client to gateway) message ids this gateway serves.
namespace request_id {
inline constexpr int kReqMktData = 1;
inline constexpr int kCancelMktData = 2;
inline constexpr int kPlaceOrder = 3;
inline constexpr int kCancelOrder = 4;
inline constexpr int kReqOpenOrders = 5;
inline constexpr int kReqExecutions = 7;
inline constexpr int kReqIds = 8;
inline constexpr int kReqContractDetails = 9;
inline constexpr int kReqAutoOpenOrders = 15;
inline constexpr int kReqAllOpenOrders = 16;
inline constexpr int kReqManagedAccts = 17;
inline constexpr int kReqCurrentTime = 49;
inline constexpr int kReqGlobalCancel = 58;
inline constexpr int kReqMarketDataType = 59;
inline constexpr int kReqPositions = 61;
inline constexpr int kReqAccountSummary = 62;
inline constexpr int kCancelAccountSummary = 63;
inline constexpr int kCancelPositions = 64;
inline constexpr int kStartApi = 71;
inline constexpr int kReqMatchingSymbols = 81;
inline constexpr int kReqPnL = 92;
inline constexpr int kCancelPnL = 93;
inline constexpr int kReqPnLSingle = 94;
inline constexpr int kCancelPnLSingle = 95;
}  // namespace request_id

struct DecodedRequest {
  std::optional<std::int64_t> msg_id;  // absent when field 0 is not a number
  std::string name;                    // "unknown" for ids not served, "malformed" for garbage
  std::optional<std::int64_t> version;
  ordered_json fields = ordered_json::object();
  std::vector<std::string> raw;
  RequestProblem problem = RequestProblem::None;
  std::string error;
  std::int64_t error_id = -1;  // the request or order id an error reply carries
};

// Decodes one frame's fields as a request at `server_version`.
DecodedRequest decode_request(std::vector<std::string> raw, int server_version);

// The name of a served request id, or nothing.
std::optional<std::string> request_name(std::int64_t msg_id);
bool is_served_request_name(std::string_view name);

// placeOrder's layout (large enough for a file of its own).
void decode_place_order(FieldCursor& cursor, int server_version);

}  // namespace vexmoor::tws_sim
