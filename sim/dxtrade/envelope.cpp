#include "envelope.hpp"

namespace dxsim {

std::string envelope(std::string_view type, const Json& account_id, const Json& body) {
  Json message = Json::object();
  message["type"] = std::string(type);
  message["accountId"] = account_id;
  message["body"] = body;
  return dump_compact(message);
}

}  // namespace dxsim
