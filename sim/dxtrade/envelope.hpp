// Stream messages: the envelope {"type", "accountId", "body"} in the field
// order the platform writes.
#pragma once

#include "json_util.hpp"

#include <string>
#include <string_view>

namespace dxsim {

std::string envelope(std::string_view type, const Json& account_id, const Json& body);
// The same with a body already written as JSON text, for large bodies that
// are kept serialized.
std::string envelope_text(std::string_view type, const Json& account_id,
                          std::string_view body_text);

}  // namespace dxsim
