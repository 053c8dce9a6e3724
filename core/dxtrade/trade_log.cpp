#include "dxtrade/trade_log.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace vexmoor::dxtrade {
namespace {

std::string text_member(json::Element object, std::string_view key) {
  const auto member = json::last_member(object, key);
  if (!member) return {};
  return json::string_or_number(*member).value_or(std::string());
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The reason's key ("Insufficient margin"), or the reason itself when the
// platform wrote it as plain text.
std::string reject_reason(json::Element parameters) {
  const auto reason = json::last_member(parameters, "rejectReason");
  if (!reason) return {};
  if (const auto key = json::last_member(*reason, "key"))
    return json::text_or_none(*key).value_or(std::string());
  return json::text_or_none(*reason).value_or(std::string());
}

std::optional<event::Notice> notice_of(json::Element entry) {
  if (text_member(entry, "messageCategory") != "TRADE_LOG") return std::nullopt;
  const auto parameters = json::last_member(entry, "parametersTO");
  if (!parameters || !parameters->is_object()) return std::nullopt;
  std::string order_id = text_member(*parameters, "orderId");
  if (order_id.empty()) order_id = text_member(*parameters, "orderChainId");
  const std::string status = upper(text_member(*parameters, "orderStatus"));
  const std::string reason = reject_reason(*parameters);
  const std::string name = order_id.empty() ? std::string("Order") : "Order " + order_id;
  event::Notice notice;
  if (status == "REJECTED" && !reason.empty() && !order_id.empty()) {
    notice.kind = event::Notice::Kind::Order;
    notice.order_id = order_id;
    notice.text = reason;
    return notice;
  }
  if (status.empty() && reason.empty()) return std::nullopt;
  notice.text = name + (status.empty() ? std::string() : " " + status) +
                (reason.empty() ? "" : ": " + reason);
  return notice;
}

}  // namespace

std::optional<std::vector<event::Notice>> trade_log_notices(json::Element body) {
  std::vector<event::Notice> notices;
  if (body.is_object()) {
    if (auto notice = notice_of(body)) notices.push_back(std::move(*notice));
    return notices;
  }
  simdjson::dom::array entries;
  if (body.get_array().get(entries) != simdjson::SUCCESS) return std::nullopt;
  for (json::Element entry : entries) {
    if (auto notice = notice_of(entry)) notices.push_back(std::move(*notice));
  }
  return notices;
}

}  // namespace vexmoor::dxtrade
