// JSON decoding of the domain records under the platform's lowerCamelCase
// keys. Each record decodes from an element (read_value, found by argument-
// dependent lookup, so json::decode_element<Order>, lists and optional fields
// of these records all work) or from text:
//
//   Result<Order> order = json::decode_json<Order>(text);
//   Result<std::vector<Position>> list = json::decode_json<std::vector<Position>>(text);
//
// These records accept JSON objects only.
#pragma once

#include "model/json/decode.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor {

json::Status read_value(json::Element value, OrderLeg& out);
json::Status read_value(json::Element value, Order& out);
json::Status read_value(json::Element value, PositionKey& out);
json::Status read_value(json::Element value, Position& out);
json::Status read_value(json::Element value, Instrument& out);
json::Status read_value(json::Element value, AccountMetrics& out);
json::Status read_value(json::Element value, PositionMetric& out);

// Any value, null included, kept as its compact JSON text (json/kept.cpp).
json::Status read_value(json::Element value, JsonText& out);
json::Status read_value(json::Element value, OrderInstruments& out);

}  // namespace vexmoor
