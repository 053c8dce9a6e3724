/*
 * Decodes JSON text into lists of orders, positions or instruments; json::decode_json does the
 * work and its Result is returned unchanged.
 */
#include "model/json/records.hpp"
#include "vexmoor/records_decode.hpp"

namespace vexmoor {

Result<std::vector<Order>> orders_from_json(std::string_view text) {
  return json::decode_json<std::vector<Order>>(text);
}

Result<std::vector<Position>> positions_from_json(std::string_view text) {
  return json::decode_json<std::vector<Position>>(text);
}

Result<std::vector<Instrument>> instruments_from_json(std::string_view text) {
  return json::decode_json<std::vector<Instrument>>(text);
}

}  // namespace vexmoor
