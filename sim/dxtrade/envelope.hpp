// Stream messages: the envelope {"type", "accountId", "body"} in the field
// order the platform writes.
#pragma once

#include "json_util.hpp"

#include <string>
#include <string_view>

namespace dxsim {

std::string envelope(std::string_view type, const Json& account_id, const Json& body);

}  // namespace dxsim
