#include "trading_format.hpp"

#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "vexmoor/records_json.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli {
namespace {

// Quantities and prices as typed: 10, 0.5, 150.25.
std::string number(double value) { return fmt::format("{}", value); }

std::string seconds(std::chrono::milliseconds wait) { return number(static_cast<double>(wait.count()) / 1000.0); }

std::string account_part(std::string_view account_id, std::string_view paper_or_live) {
  return fmt::format("on account {} ({})", terminal_safe(account_id), paper_or_live);
}

// What is known of a pending order: "BUY 10 AAPL LIMIT 150.25 WORKING".
std::string describe_order(const Order& order) {
  std::string out;
  const auto add = [&out](const std::string& word) {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
  };
  add(order.side.value_or(""));
  std::optional<double> quantity = order.quantity;
  std::optional<double> price = order.limit_price;
  if (order.legs && !order.legs->empty()) {
    if (!quantity && order.legs->front().quantity) quantity = std::fabs(*order.legs->front().quantity);
    if (!price) price = order.legs->front().price;
  }
  if (quantity) add(number(std::fabs(*quantity)));
  add(order.instrument.value_or(""));
  add(order.order_type.value_or(""));
  if (price && order.order_type != "MARKET") add(number(*price));
  add(order.status.value_or(""));
  return terminal_safe(out);
}

std::string id_or_blank(const OrderOutcome& outcome) {
  return outcome.order_id ? fmt::format(" {}", terminal_safe(*outcome.order_id)) : std::string();
}

std::string with_reason(const OrderOutcome& outcome) {
  return outcome.reason.empty() ? std::string() : ": " + terminal_safe(outcome.reason);
}

std::string order_line(const OrderReport& report) {
  const OrderOutcome& outcome = report.outcome;
  const std::string id = id_or_blank(outcome);
  switch (outcome.state) {
    case OrderState::NotConfirmed:
      if (outcome.order_id) {
        return fmt::format("Order{} not confirmed within {} s; vexmoor-cli orders shows its state\n", id,
                           seconds(report.wait));
      }
      return fmt::format("Order not confirmed within {} s; vexmoor-cli orders shows whether it was placed\n",
                         seconds(report.wait));
    case OrderState::Rejected:
      return fmt::format("Order{} REJECTED{}\n", id, with_reason(outcome));
    default:
      return fmt::format("Order{} {}\n", id, order_state_name(outcome.state));
  }
}

std::string cancel_line(const OrderReport& report) {
  const OrderOutcome& outcome = report.outcome;
  const std::string id = id_or_blank(outcome);
  switch (outcome.state) {
    case OrderState::NotConfirmed:
      return fmt::format("Cancel of order{} not confirmed within {} s; vexmoor-cli orders shows its state\n", id,
                         seconds(report.wait));
    case OrderState::Rejected:
      return fmt::format("Cancel of order{} REJECTED{}\n", id, with_reason(outcome));
    default:
      return fmt::format("Order{} {}\n", id, order_state_name(outcome.state));
  }
}

std::string close_line(const OrderReport& report) {
  const OrderOutcome& outcome = report.outcome;
  const std::string name = report.close ? terminal_safe(report.close->name) : std::string("?");
  switch (outcome.state) {
    case OrderState::PositionClosed:
      return fmt::format("Position {} closed\n", name);
    case OrderState::PositionReduced:
      return fmt::format("Position {} reduced to {}\n", name, number(outcome.remaining.value_or(0.0)));
    case OrderState::Rejected:
      return fmt::format("Close of position {} REJECTED{}\n", name, with_reason(outcome));
    case OrderState::Cancelled:
      return fmt::format("Close of position {}: order{} CANCELLED\n", name, id_or_blank(outcome));
    default: {
      std::string line = fmt::format("Close of position {} not confirmed within {} s", name, seconds(report.wait));
      if (outcome.order_id && outcome.order && outcome.order->status) {
        line += fmt::format(" (order{} {})", id_or_blank(outcome), terminal_safe(*outcome.order->status));
      }
      return line + "; vexmoor-cli positions shows the truth\n";
    }
  }
}

}  // namespace

std::string_view paper_or_live(const std::optional<Account>& account) {
  return account && account->paper == true ? "Paper" : "Live";
}

std::string describe_request(const OrderRequest& order) {
  std::string out = fmt::format("{} {} {} {}", order.side, number(order.quantity), order.symbol, order.order_type);
  if (order.limit_price) fmt::format_to(std::back_inserter(out), " {}", number(*order.limit_price));
  fmt::format_to(std::back_inserter(out), " {}", order.time_in_force);
  return out;
}

std::string order_preview(const OrderRequest& order, std::string_view account_id, std::string_view paper_or_live) {
  return fmt::format("Order: {} {}\n", terminal_safe(describe_request(order)), account_part(account_id, paper_or_live));
}

std::string cancel_preview(const Order& order, std::string_view account_id, std::string_view paper_or_live) {
  const std::string id = terminal_safe(order.order_id.value_or(order.order_chain_id.value_or("?")));
  const std::string described = describe_order(order);
  return fmt::format("Cancel: order {}{} {}\n", id, described.empty() ? "" : " (" + described + ")",
                     account_part(account_id, paper_or_live));
}

std::string close_preview(const ClosePlan& plan, std::string_view broker, std::string_view account_id,
                          std::string_view paper_or_live) {
  const std::string position = fmt::format("{} ({}{})", terminal_safe(plan.name),
                                           plan.position_code.empty() || plan.position_code == plan.name
                                               ? ""
                                               : terminal_safe(plan.position_code) + ", ",
                                           number(plan.quantity));
  std::string sends;
  if (plan.order) {
    sends = fmt::format("half of position {} with {}, leaving {}", position,
                        terminal_safe(describe_request(*plan.order)), number(plan.remaining));
  } else if (broker == "ibkr") {
    OrderRequest opposite;
    opposite.symbol = plan.symbol;
    opposite.side = plan.quantity > 0.0 ? "SELL" : "BUY";
    opposite.quantity = std::fabs(plan.quantity);
    sends = fmt::format("position {} with {}", position, terminal_safe(describe_request(opposite)));
  } else {
    sends = fmt::format("position {} with the platform's close request", position);
  }
  return fmt::format("Close: {} {}\n", sends, account_part(account_id, paper_or_live));
}

std::string outcome_text(const OrderReport& report) {
  switch (report.sent) {
    case SentKind::Order: return order_line(report);
    case SentKind::Cancel: return cancel_line(report);
    case SentKind::Close: return close_line(report);
  }
  return {};
}

std::string outcome_json(const OrderReport& report) {
  const OrderOutcome& outcome = report.outcome;
  JsonWriter out;
  out.begin_object();
  out.key("orderId");
  if (outcome.order_id) {
    out.string(*outcome.order_id);
  } else {
    out.null();
  }
  out.key("status");
  if (outcome.state == OrderState::NotConfirmed) {
    out.null();
  } else {
    out.string(order_state_name(outcome.state));
  }
  out.key("confirmed");
  out.boolean(outcome.state != OrderState::NotConfirmed);
  out.key("answer");
  out.string(report.answer);
  out.key("order");
  write_json(out, outcome.order);
  if (outcome.state == OrderState::Rejected) {
    out.key("reason");
    out.string(outcome.reason);
  }
  if (report.sent == SentKind::Close) {
    out.key("position");
    if (report.close) {
      write_json(out, report.close->position);
    } else {
      out.null();
    }
    out.member("remaining", outcome.remaining);
  }
  out.end_object();
  std::string text = std::move(out).take();
  text += '\n';
  return text;
}

}  // namespace vexmoor::cli
