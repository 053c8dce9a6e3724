// The outer JSON of one stream message: its type, the account it concerns
// and a body whose form depends on the type.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dxtrade/messages.hpp"
#include "model/json/decode.hpp"

namespace vexmoor::json {
class ArrayElements;
}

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

// The message of an envelope of `type` whose body is a list, decoded element
// by element from `body`, as into_message decodes it from a parse; absent for
// a type whose body is no list, or when an element does not decode (the
// caller then decodes the whole message, which traces the failure).
std::optional<DxTradeMessage> decode_list_elements(std::string_view type,
                                                   const std::string& account,
                                                   const json::ArrayElements& body);

}  // namespace vexmoor::dxtrade
