// Decoders of the wire records from simdjson elements, on the shared
// decoding toolkit (strict kinds, duplicate known keys fail, array form).
#pragma once

#include "dxtrade/wire.hpp"
#include "model/json/decode.hpp"

namespace vexmoor::dxtrade {

json::Status read_value(json::Element value, DxTradeAccount& out);
json::Status read_value(json::Element value, AccountsBody& out);
json::Status read_value(json::Element value, AccountMetricsBody& out);
json::Status read_value(json::Element value, ShortLocateDestinationsBody& out);
json::Status read_value(json::Element value, QuoteWire& out);
json::Status read_value(json::Element value, TradeWire& out);
json::Status read_value(json::Element value, SummaryWire& out);

}  // namespace vexmoor::dxtrade
