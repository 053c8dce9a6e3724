#include "dxtrade/order_answer.hpp"

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace vexmoor::dxtrade {
namespace {

// A reason is shown on one line.
constexpr std::size_t kReasonChars = 200;

// An id member as text, whether the platform wrote it as a string or a number.
std::optional<std::string> id_member(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end()) return std::nullopt;
  if (found->is_string()) return found->get<std::string>();
  if (found->is_number_integer() || found->is_number_unsigned()) return found->dump();
  return std::nullopt;
}

// The platform's words: the first message-like member, with its error code.
std::string reason_of(const nlohmann::json& body) {
  std::string message;
  for (const char* name :
       {"message", "description", "errorMessage", "error", "reason", "detail", "details"}) {
    const auto found = body.find(name);
    if (found != body.end() && found->is_string() &&
        !found->get_ref<const std::string&>().empty()) {
      message = found->get<std::string>();
      break;
    }
  }
  const std::optional<std::string> code = id_member(body, "errorCode");
  std::string reason;
  if (!message.empty() && code) {
    reason = message + " (" + *code + ")";
  } else if (!message.empty()) {
    reason = message;
  } else if (code) {
    reason = *code;
  } else {
    reason = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return std::string(text::first_chars(reason, kReasonChars));
}

}  // namespace

OrderAck order_ack(std::string body, std::string client_ref) {
  OrderAck ack;
  ack.client_ref = std::move(client_ref);
  const auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_object()) {
    ack.order_id = id_member(parsed, "orderId");
    ack.order_chain_id = id_member(parsed, "orderChainId");
    const auto status = parsed.find("status");
    if (status != parsed.end() && status->is_string()) {
      ack.broker_status = status->get<std::string>();
      ack.status = order_status_of_word(ack.broker_status);
      if (ack.status == OrderStatus::Rejected) ack.reason = reason_of(parsed);
    }
  }
  ack.answer = std::move(body);
  return ack;
}

std::optional<std::string> refusal_reason(std::string_view body) {
  const auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  return reason_of(parsed);
}

}  // namespace vexmoor::dxtrade
