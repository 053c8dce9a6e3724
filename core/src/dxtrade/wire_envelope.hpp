// The outer JSON of one stream message: its type, the account it concerns
// and a body whose form depends on the type.
#pragma once

#include <string_view>

#include "dxtrade/messages.hpp"
#include "json/decode.hpp"

namespace vexmoor::dxtrade {

// Borrows from the parsed frame document: valid while that document is. The
// frame cutter decodes every message of a frame before it parses again, so
// bodies are decoded straight from the parse without an intermediate copy.
struct WsEnvelope {
  std::string_view message_type;
  json::Element account_id;  // JSON null when the key is absent
  json::Element body;        // JSON null when the key is absent

  // Decodes the body by the type; never fails (undecodable: Unknown).
  DxTradeMessage into_message() &&;
};

// A JSON null element, valid on the calling thread until that thread ends.
json::Element json_null();

// An object with "type" (a string), "accountId" and "body", or an array of
// one to three elements in that order. A known key given twice fails.
json::Status read_value(json::Element value, WsEnvelope& out);

// As value_to_string of the owned form, for elements of a parse.
std::string value_to_string(json::Element value);

}  // namespace vexmoor::dxtrade
