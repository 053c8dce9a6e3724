#include "envelope.hpp"

namespace dxsim {

std::string envelope(std::string_view type, const Json& account_id, const Json& body) {
  return envelope_text(type, account_id, dump_compact(body));
}

std::string envelope_text(std::string_view type, const Json& account_id,
                          std::string_view body_text) {
  std::string message = "{\"type\":";
  message += dump_compact(Json(std::string(type)));
  message += ",\"accountId\":";
  message += dump_compact(account_id);
  message += ",\"body\":";
  message += body_text;
  message += '}';
  return message;
}

}  // namespace dxsim
