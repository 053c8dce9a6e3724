// Checks before an order goes out, the account it may go to, and the order a
// cancel names.
#include "vexmoor/trading.hpp"

#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "base/text.hpp"
#include "vexmoor/account_choice.hpp"
#include "vexmoor/order_tracker.hpp"

namespace vexmoor {
// Returns the complaint, or nullopt when the text will do. Tabs and line breaks count as control
// characters; bytes from 0x80 up pass, being parts of UTF-8 characters by then.
std::optional<std::string> check_name_text(std::string_view what, std::string_view text) {
  if (text.empty()) return fmt::format("The {} is empty: give one", what);
  if (!text::is_valid_utf8(text))
    return fmt::format("The {} is not valid UTF-8: type it again", what);
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and fall under the 0x20 test,
    // refusing accented letters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      return fmt::format("The {} holds a control character (0x{:02X}): type it without one", what,
                         byte);
    }
  }
  return std::nullopt;
}

Result<TimeInForce> time_in_force_from_text(std::string_view text) {
  std::string upper(text);
  // std::toupper is undefined for negative values other than EOF, hence the cast. "gtc" is looked
  // up as GTC, and an error shows the upper-case form too.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (const auto value = time_in_force_from_name(upper)) return *value;
  return Error::config(fmt::format("Unknown time in force {}: use DAY, GTC or IOC", upper));
}

// Type, protection and time in force are tested in that order, and the first one not offered is
// reported. The Unsupported code sets these refusals apart from place's InvalidRequest.
Result<void> check_offered(const BrokerCapabilities& offered, const OrderRequest& request) {
  if (!offered.offers(request.type)) {
    return Error::config(fmt::format("{} orders are not offered by {}: it offers {}; nothing sent",
                                     order_type_name(request.type), offered.display_name,
                                     offered_types_text(offered)))
        .with_code(ErrorCode::Unsupported);
  }
  if (request.protection && !offered.attached_protection) {
    return Error::config(
               fmt::format("{} takes no stop-loss or take-profit with an order; nothing sent",
                           offered.display_name))
        .with_code(ErrorCode::Unsupported);
  }
  if (!offered.offers(request.time_in_force)) {
    return Error::config(fmt::format("Time in force {} is not offered by {}; nothing sent",
                                     time_in_force_name(request.time_in_force),
                                     offered.display_name))
        .with_code(ErrorCode::Unsupported);
  }
  return {};
}

// The request is checked by itself first, then against what the broker offers, and reaches the
// handle only after both. The account is not looked at here; trading_account settles that.
Result<OrderAck> place(const BrokerHandle& handle, const OrderRequest& request) {
  if (auto bad = check_order_request(request))
    return Error::config(*bad).with_code(ErrorCode::InvalidRequest);
  if (auto offered = check_offered(handle.capabilities(), request); !offered)
    return std::move(offered).error();
  return handle.place(request);
}

// Gives an account only when the one orders would go to is also the one checked at connect; every
// other case is an error.
Result<std::string> trading_account(const BrokerHandle& handle, const AppState& state) {
  const std::optional<std::string> order_account = handle.order_account_id();
  const std::optional<std::string> checked = state.current_account_id();
  if (!order_account || order_account->empty()) {
    return Error::config(
        "No account to trade on: the broker named none; set account.id in the configuration");
  }
  // Tested before the general cases below so that a mismatch with the configured account gets its
  // own message.
  if (auto mismatch = account_mismatch(handle.configured_account_id(), state)) {
    return Error::config(mismatch_refusal(*mismatch));
  }
  if (!checked) {
    return Error::config(fmt::format(
        "Orders would go to account {}, but no account was checked at connect; nothing sent. "
        "Set account.id to an account of this login",
        *order_account));
  }
  if (*order_account != *checked) {
    return Error::config(fmt::format(
        "Orders would go to account {}, but the account checked at connect is {}; nothing sent. "
        "Set account.id to an account the login can switch to",
        *order_account, *checked));
  }
  return *order_account;
}

// A final status of true settles it whatever the status says. Otherwise Unknown counts as pending,
// so an order whose status is not recognised can still be found by find_pending_order.
bool is_pending(const Order& order) {
  if (order.final_status == true) return false;
  const OrderStatus status = order_status(order);
  return status == OrderStatus::Unknown || status == OrderStatus::Pending ||
         status == OrderStatus::Working;
}

Result<Order> find_pending_order(const std::vector<Order>& orders, const std::string& account_id,
                                 std::string_view id) {
  for (const Order& order : orders) {
    // An order that names no account is not ruled out; only one naming a different account is
    // skipped.
    if (order.account && !order.account->empty() && *order.account != account_id) continue;
    if (order.order_id != id && order.order_chain_id != id) continue;
    // A match that is no longer pending does not end the search, because a later order with the
    // same chain id may still be working.
    if (is_pending(order)) return order;
  }
  // The same answer serves for an id that is not in the list and for an order that is already
  // finished.
  return Error::config(
             fmt::format("No pending order {} in account {} (vexmoor-cli orders --json lists them)",
                         id, account_id))
      .with_code(ErrorCode::NotFound);
}

// Prefers the order's own id and falls back to the chain id; empty when it has neither.
std::string order_identity(const Order& order) {
  if (order.order_id && !order.order_id->empty()) return *order.order_id;
  return order.order_chain_id.value_or("");
}

// The reverse preference of order_identity: with order id A and chain id B this gives B, where
// order_identity gives A.
std::string cancel_id(const Order& order) {
  if (order.order_chain_id && !order.order_chain_id->empty()) return *order.order_chain_id;
  return order.order_id.value_or("");
}

}  // namespace vexmoor
