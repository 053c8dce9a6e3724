#include "vexmoor/order_tracker.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "text.hpp"

namespace vexmoor {
namespace {

// A refusal's reason is shown on one line.
constexpr std::size_t kReasonChars = 200;

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), value) != names.end();
}

// TWS sends these about an order without refusing anything.
bool is_warning_code(int code) { return code == 399 || (code >= 2100 && code <= 2199); }

// TWS confirms a cancel with this code.
constexpr int kCancelledCode = 202;

// An id member as text, whether the platform wrote it as a string or a number.
std::optional<std::string> id_member(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end()) return std::nullopt;
  if (found->is_string()) return found->get<std::string>();
  if (found->is_number_integer() || found->is_number_unsigned()) return found->dump();
  return std::nullopt;
}

std::string reason_from_body(const nlohmann::json& body) {
  std::string message;
  for (const char* name : {"message", "description", "errorMessage", "error", "reason", "detail", "details"}) {
    const auto found = body.find(name);
    if (found != body.end() && found->is_string() && !found->get_ref<const std::string&>().empty()) {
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

// "Order 12 submitted": the id TWS gave the order.
std::optional<std::string> submitted_order_id(std::string_view answer) {
  constexpr std::string_view prefix = "Order ";
  constexpr std::string_view suffix = " submitted";
  if (!answer.starts_with(prefix) || !answer.ends_with(suffix)) return std::nullopt;
  const std::string_view id = answer.substr(prefix.size(), answer.size() - prefix.size() - suffix.size());
  if (id.empty() || id.find(' ') != std::string_view::npos) return std::nullopt;
  return std::string(id);
}

bool is_final(OrderState state) {
  return state == OrderState::Filled || state == OrderState::Rejected || state == OrderState::Cancelled ||
         state == OrderState::PositionClosed;
}

bool same_quantity(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a)); }

// The platform's own words for a rejected order, when its report has them.
std::string reported_reason(const Order& order) {
  return std::string(text::first_chars(order.status_description.value_or(""), kReasonChars));
}

}  // namespace

std::string_view order_state_name(OrderState state) {
  switch (state) {
    case OrderState::NotConfirmed: return "";
    case OrderState::Pending: return "PENDING";
    case OrderState::Working: return "WORKING";
    case OrderState::Filled: return "FILLED";
    case OrderState::Rejected: return "REJECTED";
    case OrderState::Cancelled: return "CANCELLED";
    case OrderState::PositionClosed: return "CLOSED";
    case OrderState::PositionReduced: return "REDUCED";
  }
  return "";
}

OrderState order_state_of(const Order& order) {
  const std::string status = upper(order.status.value_or(""));
  if (one_of(status, {"FILLED", "COMPLETED", "EXECUTED"})) return OrderState::Filled;
  if (one_of(status, {"REJECTED", "DENIED", "INACTIVE"})) return OrderState::Rejected;
  if (one_of(status, {"CANCELLED", "CANCELED", "APICANCELLED", "EXPIRED"})) return OrderState::Cancelled;
  if (one_of(status, {"WORKING", "NEW", "ACCEPTED", "OPEN", "SUBMITTED", "PARTIALLY_FILLED",
                      "PARTIAL_FILL", "PENDING_CANCEL", "PENDINGCANCEL", "PENDING_REPLACE"})) {
    return OrderState::Working;
  }
  // A final order in a status we do not know is off the book without a fill
  // we know of.
  if (order.final_status == true) return OrderState::Cancelled;
  return OrderState::Pending;
}

std::optional<std::string> refusal_reason(const Error& error) {
  if (error.kind() != Error::Kind::Http) return std::nullopt;
  // "HTTP 400 from <url>: <body>"; a URL holds no blank, so the body starts
  // after the first ": " that follows it.
  const std::string& text = error.text();
  if (text.size() < 9 || !text.starts_with("HTTP 4") || !std::isdigit(static_cast<unsigned char>(text[6])) ||
      !std::isdigit(static_cast<unsigned char>(text[7])) || text[8] != ' ') {
    return std::nullopt;
  }
  const std::size_t from = text.find(" from ", 8);
  if (from != 8) return std::nullopt;
  const std::size_t body_start = text.find(": ", from + 6);
  if (body_start == std::string::npos) return std::nullopt;
  const auto body = nlohmann::json::parse(text.substr(body_start + 2), nullptr, false);
  if (!body.is_object()) return std::nullopt;
  return reason_from_body(body);
}

OrderTracker::OrderTracker(Kind kind, std::string account_id)
    : kind_(kind), account_id_(std::move(account_id)) {}

OrderTracker OrderTracker::new_order(std::string account_id, const OrderRequest& request,
                                     const std::vector<Order>& known_orders) {
  OrderTracker tracker(Kind::NewOrder, std::move(account_id));
  tracker.symbol_ = request.symbol;
  tracker.side_ = request.side;
  tracker.order_type_ = request.order_type;
  for (const Order& order : known_orders) {
    if (order.order_id) tracker.known_ids_.insert(*order.order_id);
    if (order.order_chain_id) tracker.known_ids_.insert(*order.order_chain_id);
  }
  return tracker;
}

OrderTracker OrderTracker::cancel(std::string account_id, const Order& order) {
  OrderTracker tracker(Kind::Cancel, std::move(account_id));
  if (order.order_id) tracker.followed_ids_.insert(*order.order_id);
  if (order.order_chain_id) tracker.followed_ids_.insert(*order.order_chain_id);
  tracker.outcome_.order_id = order.order_id ? order.order_id : order.order_chain_id;
  tracker.outcome_.order = order;
  return tracker;
}

OrderTracker OrderTracker::close(std::string account_id, const ClosePlan& plan,
                                 const std::vector<Order>& known_orders) {
  OrderRequest closing;
  closing.symbol = plan.symbol;
  closing.side = plan.quantity > 0.0 ? "SELL" : "BUY";
  closing.order_type = "MARKET";
  OrderTracker tracker = new_order(std::move(account_id), plan.order.value_or(closing), known_orders);
  tracker.kind_ = Kind::Close;
  if (!plan.position_code.empty()) tracker.position_code_ = plan.position_code;
  tracker.position_symbol_ = plan.symbol;
  tracker.position_quantity_ = plan.quantity;
  tracker.expected_remaining_ = plan.remaining;
  return tracker;
}

bool OrderTracker::for_this_account(const std::string& event_account) const {
  return event_account.empty() || event_account == account_id_;
}

bool OrderTracker::matches_order(const Order& order) const {
  if (!followed_ids_.empty()) {
    return (order.order_id && followed_ids_.contains(*order.order_id)) ||
           (order.order_chain_id && followed_ids_.contains(*order.order_chain_id));
  }
  if (kind_ == Kind::Cancel || !symbol_ || !side_) return false;
  if (order.account && !order.account->empty() && *order.account != account_id_) return false;
  if (order.instrument != symbol_ || order.side != side_) return false;
  if (!order.order_id && !order.order_chain_id) return false;
  return !(order.order_id && known_ids_.contains(*order.order_id)) &&
         !(order.order_chain_id && known_ids_.contains(*order.order_chain_id));
}

void OrderTracker::follow(const std::string& id) {
  followed_ids_.insert(id);
  if (!outcome_.order_id) outcome_.order_id = id;
}

void OrderTracker::on_answer(const Result<std::string>& answer) {
  if (!answer) {
    if (auto reason = refusal_reason(answer.error())) reject(std::move(*reason));
    return;
  }
  if (kind_ != Kind::Cancel) {
    if (auto id = submitted_order_id(*answer)) {
      follow(*id);
      return;
    }
  }
  const auto body = nlohmann::json::parse(*answer, nullptr, false);
  if (!body.is_object()) return;
  if (kind_ != Kind::Cancel) {
    if (auto id = id_member(body, "orderId")) follow(*id);
    if (auto id = id_member(body, "orderChainId")) followed_ids_.insert(*id);
  }
  const auto status = body.find("status");
  if (status != body.end() && status->is_string()) {
    Order reported;
    reported.status = status->get<std::string>();
    if (order_state_of(reported) == OrderState::Rejected) reject(reason_from_body(body));
  }
}

void OrderTracker::on_event(const BrokerEvent& event) {
  if (const auto* orders = std::get_if<event::Orders>(&event)) {
    on_orders(*orders);
  } else if (const auto* positions = std::get_if<event::Positions>(&event)) {
    on_positions(*positions);
  } else if (const auto* notice = std::get_if<event::Notice>(&event)) {
    on_notice(*notice);
  }
}

void OrderTracker::on_orders(const event::Orders& orders) {
  if (!for_this_account(orders.account_id)) return;
  for (const Order& order : orders.orders) {
    if (matches_order(order)) {
      on_order_report(order);
      return;
    }
  }
  if (lists_complete_ && !followed_ids_.empty() && (seen_in_list_ || kind_ == Kind::Cancel)) on_order_gone();
}

void OrderTracker::on_order_report(const Order& order) {
  if (order.order_id) follow(*order.order_id);
  if (order.order_chain_id) followed_ids_.insert(*order.order_chain_id);
  seen_in_list_ = true;
  outcome_.order = order;
  if (is_final(outcome_.state) || outcome_.state == OrderState::PositionReduced) return;

  const OrderState reported = order_state_of(order);
  switch (kind_) {
    case Kind::NewOrder:
      if (reported == OrderState::Rejected) {
        reject(reported_reason(order));
      } else {
        outcome_.state = reported;
      }
      return;
    case Kind::Cancel:
      if (reported == OrderState::Rejected) {
        reject(reported_reason(order));
      } else if (is_final(reported)) {
        outcome_.state = reported;
      }
      return;
    case Kind::Close:
      if (reported == OrderState::Filled) {
        outcome_.state = expected_remaining_ == 0.0 ? OrderState::PositionClosed : OrderState::PositionReduced;
        outcome_.remaining = expected_remaining_;
      } else if (reported == OrderState::Rejected) {
        reject(reported_reason(order));
      } else if (reported == OrderState::Cancelled) {
        outcome_.state = OrderState::Cancelled;
      }
      return;
  }
}

void OrderTracker::on_order_gone() {
  // Off the book after a cancel: cancelled. A new or closing order that
  // leaves the list keeps what was last heard of it.
  if (kind_ == Kind::Cancel && !is_final(outcome_.state)) outcome_.state = OrderState::Cancelled;
}

void OrderTracker::on_positions(const event::Positions& positions) {
  if (kind_ != Kind::Close || !for_this_account(positions.account_id)) return;
  if (outcome_.state == OrderState::Rejected || outcome_.state == OrderState::Cancelled ||
      outcome_.state == OrderState::PositionClosed) {
    return;
  }
  const Position* found = nullptr;
  for (const Position& position : positions.positions) {
    if (position.account_id && !position.account_id->empty() && *position.account_id != account_id_) continue;
    const bool same = position_code_
                          ? position.position_key && position.position_key->position_code == position_code_
                          : position.symbol == position_symbol_;
    if (same) {
      found = &position;
      break;
    }
  }
  if (found == nullptr) {
    // Only a list known to be complete tells that the position is gone
    // (an IBKR poll that failed comes as an empty list).
    if (lists_complete_) {
      outcome_.state = OrderState::PositionClosed;
      outcome_.remaining = 0.0;
    }
    return;
  }
  const double quantity = found->quantity.value_or(0.0);
  if (quantity == 0.0) {
    outcome_.state = OrderState::PositionClosed;
    outcome_.remaining = 0.0;
  } else if ((quantity > 0.0) == (position_quantity_ > 0.0) &&
             std::fabs(quantity) < std::fabs(position_quantity_) && !same_quantity(quantity, position_quantity_)) {
    outcome_.state = OrderState::PositionReduced;
    outcome_.remaining = quantity;
  }
}

void OrderTracker::on_notice(const event::Notice& notice) {
  if (notice.kind != event::Notice::Kind::Order || !followed_ids_.contains(notice.order_id)) return;
  if (is_warning_code(notice.code)) return;
  if (notice.code == kCancelledCode) {
    if (!is_final(outcome_.state)) outcome_.state = OrderState::Cancelled;
    return;
  }
  reject(std::string(text::first_chars(notice.text, kReasonChars)));
}

void OrderTracker::reject(std::string reason) {
  if (!reason.empty() && outcome_.reason.empty()) outcome_.reason = std::move(reason);
  if (outcome_.state == OrderState::Filled || outcome_.state == OrderState::PositionClosed) return;
  outcome_.state = OrderState::Rejected;
}

bool OrderTracker::settled() const {
  switch (outcome_.state) {
    case OrderState::Filled:
    case OrderState::Cancelled:
    case OrderState::PositionClosed:
      return true;
    case OrderState::Rejected:
      return !outcome_.reason.empty();
    case OrderState::Working:
      return kind_ == Kind::NewOrder && order_type_ != "MARKET";
    case OrderState::PositionReduced:
      return outcome_.remaining &&
             (std::fabs(*outcome_.remaining) <= std::fabs(expected_remaining_) ||
              same_quantity(*outcome_.remaining, expected_remaining_));
    case OrderState::NotConfirmed:
    case OrderState::Pending:
      return false;
  }
  return false;
}

bool OrderTracker::awaiting_reason() const {
  return outcome_.state == OrderState::Rejected && outcome_.reason.empty();
}

bool OrderTracker::accepted() const {
  switch (kind_) {
    case Kind::NewOrder:
      return outcome_.state == OrderState::Pending || outcome_.state == OrderState::Working ||
             outcome_.state == OrderState::Filled;
    case Kind::Cancel:
      return outcome_.state == OrderState::Cancelled;
    case Kind::Close:
      return outcome_.state == OrderState::PositionClosed || outcome_.state == OrderState::PositionReduced;
  }
  return false;
}

bool events_carry_complete_lists(const BrokerHandle& handle) { return handle.broker_name() == "dxtrade"; }

bool follow_outcome(Receiver<BrokerEvent>& events, AppState& state, OrderTracker& tracker,
                    std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds reason_grace) {
  std::optional<std::chrono::steady_clock::time_point> reason_deadline;
  for (;;) {
    if (tracker.settled()) return true;
    if (tracker.awaiting_reason() && !reason_deadline) {
      reason_deadline = std::chrono::steady_clock::now() + reason_grace;
    }
    const auto until = reason_deadline ? *reason_deadline : deadline;
    auto received = events.recv_until(until);
    if (received.status == RecvStatus::Disconnected) return false;
    if (received.status != RecvStatus::Ok) return true;
    state.complete(*received.value);
    tracker.on_event(*received.value);
    state.apply(std::move(*received.value));
  }
}

}  // namespace vexmoor
