#include "trading_format.hpp"

#include <cmath>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vexmoor/records_json.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli {
namespace {

// Quantities and prices as typed: 10, 0.5, 150.25.
std::string number(double value) { return fmt::format("{}", value); }

std::string seconds(std::chrono::milliseconds wait) {
  return number(static_cast<double>(wait.count()) / 1000.0);
}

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
  // A stop shows the price it triggers at (TWS writes 0 as its limit).
  std::optional<double> price = trigger_price(order) ? trigger_price(order) : order.limit_price;
  if (order.legs && !order.legs->empty()) {
    if (!quantity && order.legs->front().quantity)
      quantity = std::fabs(*order.legs->front().quantity);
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

// Nothing tells what became of the request: the journal keeps it open for
// reconcile.
std::string unknown_line() {
  return "Outcome UNKNOWN: the broker did not answer; run \"vexmoor-cli reconcile\" before sending "
         "it again\n";
}

// Why nothing confirmed: the wait ran out, or the stream ended first.
std::string not_confirmed_because(const OrderReport& report) {
  if (report.connection_lost) {
    return fmt::format(": connection lost before confirmation (after {} s)",
                       seconds(report.waited));
  }
  return fmt::format(" within {} s", seconds(report.wait));
}

// Said after an outcome that the lost connection may still change.
std::string lost_suffix(const OrderReport& report) {
  return report.connection_lost ? fmt::format(" (connection lost before confirmation after {} s)",
                                              seconds(report.waited))
                                : std::string();
}

// What looking the order up by its reference found.
std::string lookup_line(const OrderReport& report) {
  const std::string ref = terminal_safe(report.lookup->ref);
  switch (report.lookup->verdict) {
    case OrderLookup::Verdict::Found: {
      const char* why = report.answer_lost       ? "the answer was lost"
                        : report.connection_lost ? "the connection was lost"
                                                 : "the answer named no order";
      const std::string state = report.outcome.state == OrderState::Rejected
                                    ? std::string("REJECTED") + with_reason(report.outcome)
                                    : std::string(order_state_name(report.outcome.state));
      return fmt::format("Order {} is {} as order {} ({})\n", ref, state,
                         terminal_safe(report.outcome.order_id.value_or("?")), why);
    }
    case OrderLookup::Verdict::NotPlaced:
      return fmt::format("Order {} was not found on the account: it was not placed\n", ref);
    case OrderLookup::Verdict::Unknown:
      break;
  }
  return unknown_line();
}

// The broker's answer as it came, compact: a JSON value when the broker
// answered in JSON, else a string.
void write_answer(JsonWriter& out, const OrderReport& report) {
  if (report.answer_from_broker) {
    const auto parsed = nlohmann::ordered_json::parse(report.answer, nullptr, false);
    if (!parsed.is_discarded()) {
      out.json_value(parsed.dump());
      return;
    }
  }
  out.string(report.answer);
}

std::string order_line(const OrderReport& report) {
  if (report.lookup) return lookup_line(report);
  const OrderOutcome& outcome = report.outcome;
  const std::string id = id_or_blank(outcome);
  switch (outcome.state) {
    case OrderState::NotConfirmed:
      if (report.answer_lost && !outcome.order_id) return unknown_line();
      if (report.connection_lost) {
        return fmt::format("Order{} not confirmed{}; vexmoor-cli orders shows {}\n", id,
                           not_confirmed_because(report),
                           outcome.order_id ? "its state" : "whether it was placed");
      }
      if (outcome.order_id) {
        return fmt::format(
            "Order{} not confirmed within {} s; vexmoor-cli orders shows its state\n", id,
            seconds(report.wait));
      }
      return fmt::format(
          "Order not confirmed within {} s; vexmoor-cli orders shows whether it was placed\n",
          seconds(report.wait));
    case OrderState::Rejected:
      return fmt::format("Order{} REJECTED{}\n", id, with_reason(outcome));
    default:
      return fmt::format("Order{} {}{}\n", id, order_state_name(outcome.state),
                         outcome.state == OrderState::Filled ? "" : lost_suffix(report));
  }
}

// A request about an order on the book (a cancel, a modify) that was not
// confirmed or was refused: "<What> of order N not confirmed ...", the
// outcome unknown when the answer was lost, "<What> of order N REJECTED:
// ..."; absent for the other states.
std::optional<std::string> unconfirmed_line(const OrderReport& report,
                                            std::string_view what_capitalised) {
  const OrderOutcome& outcome = report.outcome;
  const std::string id = id_or_blank(outcome);
  switch (outcome.state) {
    case OrderState::NotConfirmed:
      if (report.answer_lost) return unknown_line();
      return fmt::format("{} of order{} not confirmed{}; vexmoor-cli orders shows its state\n",
                         what_capitalised, id, not_confirmed_because(report));
    case OrderState::Rejected:
      return fmt::format("{} of order{} REJECTED{}\n", what_capitalised, id, with_reason(outcome));
    default:
      return std::nullopt;
  }
}

std::string cancel_line(const OrderReport& report) {
  if (auto line = unconfirmed_line(report, "Cancel")) return *line;
  return fmt::format("Order{} {}\n", id_or_blank(report.outcome),
                     order_state_name(report.outcome.state));
}

std::string close_line(const OrderReport& report) {
  const OrderOutcome& outcome = report.outcome;
  const std::string name = report.close ? terminal_safe(report.close->name) : std::string("?");
  switch (outcome.state) {
    case OrderState::PositionClosed:
      return fmt::format("Position {} closed\n", name);
    case OrderState::PositionReduced:
      return fmt::format("Position {} reduced to {}\n", name,
                         number(outcome.remaining.value_or(0.0)));
    case OrderState::Rejected:
      return fmt::format("Close of position {} REJECTED{}\n", name, with_reason(outcome));
    case OrderState::Cancelled:
      return fmt::format("Close of position {}: order{} CANCELLED\n", name, id_or_blank(outcome));
    default: {
      if (report.answer_lost && outcome.state == OrderState::NotConfirmed) return unknown_line();
      std::string line =
          fmt::format("Close of position {} not confirmed{}", name, not_confirmed_because(report));
      if (outcome.order_id && outcome.order && outcome.order->status) {
        line += fmt::format(" (order{} {})", id_or_blank(outcome),
                            terminal_safe(*outcome.order->status));
      }
      return line + "; vexmoor-cli positions shows the truth\n";
    }
  }
}

std::string modify_line(const OrderReport& report) {
  if (auto line = unconfirmed_line(report, "Modify")) return *line;
  const OrderOutcome& outcome = report.outcome;
  const bool open = outcome.state == OrderState::Working || outcome.state == OrderState::Pending;
  return fmt::format("Order{} {}{}\n", id_or_blank(outcome), open ? "modified: " : "",
                     order_state_name(outcome.state));
}

// "stop-loss 185 (order 143)", with its state when `with_state`.
std::string leg_text(const ProtectionLeg& leg, bool with_state, std::chrono::milliseconds wait) {
  std::string out =
      fmt::format("{} {}", leg.kind == ProtectionLeg::Kind::StopLoss ? "stop-loss" : "take-profit",
                  number(leg.price));
  if (leg.order_id) out += fmt::format(" (order {})", terminal_safe(*leg.order_id));
  if (!with_state) return out;
  if (leg.state == OrderState::NotConfirmed)
    return out + fmt::format(" not seen within {} s", seconds(wait));
  out += fmt::format(" {}", order_state_name(leg.state));
  if (!leg.reason.empty()) out += fmt::format(": {}", terminal_safe(leg.reason));
  return out;
}

std::string legs_text(const ProtectionReport& protection, bool with_state,
                      std::chrono::milliseconds wait) {
  std::string out;
  for (const ProtectionLeg& leg : protection.legs) {
    if (!out.empty()) out += ", ";
    out += leg_text(leg, with_state, wait);
  }
  return out;
}

void write_protection_json(JsonWriter& out, const ProtectionReport& protection) {
  out.key("protection");
  out.begin_object();
  out.key("live");
  out.boolean(protection.live());
  out.key("entryFilled");
  out.boolean(protection.entry_filled);
  for (const ProtectionLeg& leg : protection.legs) {
    out.key(leg.kind == ProtectionLeg::Kind::StopLoss ? "stopLoss" : "takeProfit");
    out.begin_object();
    out.key("price");
    out.number(leg.price);
    out.key("orderId");
    if (leg.order_id) {
      out.string(*leg.order_id);
    } else {
      out.null();
    }
    out.key("status");
    if (leg.state == OrderState::NotConfirmed) {
      out.null();
    } else {
      out.string(order_state_name(leg.state));
    }
    if (!leg.reason.empty()) {
      out.key("reason");
      out.string(leg.reason);
    }
    out.end_object();
  }
  out.end_object();
}

std::string cancel_text(const Order& order) {
  const std::string id = terminal_safe(order.order_id.value_or(order.order_chain_id.value_or("?")));
  const std::string described = describe_order(order);
  return fmt::format("Cancel: order {}{}", id, described.empty() ? "" : " (" + described + ")");
}

std::string close_text(const ClosePlan& plan, const BrokerCapabilities& broker) {
  const std::string position =
      fmt::format("{} ({}{})", terminal_safe(plan.name),
                  plan.position_code.empty() || plan.position_code == plan.name
                      ? ""
                      : terminal_safe(plan.position_code) + ", ",
                  number(plan.quantity));
  std::string sends;
  if (plan.order) {
    sends = fmt::format("half of position {} with {}, leaving {}", position,
                        terminal_safe(describe_request(*plan.order)), number(plan.remaining));
  } else if (!broker.close_request) {
    OrderRequest opposite;
    opposite.symbol = plan.symbol;
    opposite.side = plan.quantity > 0.0 ? OrderSide::Sell : OrderSide::Buy;
    opposite.quantity = std::fabs(plan.quantity);
    sends = fmt::format("position {} with {}", position, terminal_safe(describe_request(opposite)));
  } else {
    sends = fmt::format("position {} with the platform's close request", position);
  }
  return "Close: " + sends;
}

}  // namespace

std::string_view paper_or_live(const std::optional<Account>& account) {
  return account && account->paper == true ? "Paper" : "Live";
}

std::string describe_request(const OrderRequest& order) {
  std::string out = fmt::format("{} {} {} {}", side_name(order.side), number(order.quantity),
                                order.symbol, order_type_name(order.type));
  switch (order.type) {
    case OrderType::Stop:
      if (order.stop_price) out += fmt::format(" {}", number(*order.stop_price));
      break;
    case OrderType::StopLimit:
      if (order.stop_price) out += fmt::format(" stop {}", number(*order.stop_price));
      if (order.limit_price) out += fmt::format(" limit {}", number(*order.limit_price));
      break;
    case OrderType::TrailingStop:
      if (order.trailing_amount) out += fmt::format(" trail {}", number(*order.trailing_amount));
      if (order.trailing_percent) out += fmt::format(" trail {}%", number(*order.trailing_percent));
      break;
    case OrderType::Market:
    case OrderType::Limit:
      if (order.limit_price) out += fmt::format(" {}", number(*order.limit_price));
      break;
  }
  out += fmt::format(" {}", time_in_force_name(order.time_in_force));
  return out;
}

std::string order_preview(const OrderRequest& order, std::string_view account_id,
                          std::string_view paper_or_live) {
  std::string protection;
  if (order.protection) {
    if (order.protection->stop_loss)
      protection += fmt::format(", stop-loss {}", number(*order.protection->stop_loss));
    if (order.protection->take_profit) {
      protection += fmt::format(", take-profit {}", number(*order.protection->take_profit));
    }
    protection += ",";
  }
  return fmt::format("Order: {}{} {}\n", terminal_safe(describe_request(order)), protection,
                     account_part(account_id, paper_or_live));
}

std::string cancel_preview(const Order& order, std::string_view account_id,
                           std::string_view paper_or_live) {
  return fmt::format("{} {}\n", cancel_text(order), account_part(account_id, paper_or_live));
}

std::string close_preview(const ClosePlan& plan, const BrokerCapabilities& broker,
                          std::string_view account_id, std::string_view paper_or_live) {
  return fmt::format("{} {}\n", close_text(plan, broker), account_part(account_id, paper_or_live));
}

std::string modify_preview(const Order& order, const OrderRequest& changed,
                           std::string_view account_id, std::string_view paper_or_live) {
  const std::string id = terminal_safe(order.order_id.value_or(order.order_chain_id.value_or("?")));
  const std::string described = describe_order(order);
  return fmt::format(
      "Modify: order {}{} to {} {}\n", id, described.empty() ? "" : " (" + described + ")",
      terminal_safe(describe_request(changed)), account_part(account_id, paper_or_live));
}

std::string replace_preview(const Order& order, const OrderRequest& replacement,
                            std::string_view account_id, std::string_view paper_or_live) {
  const std::string id = terminal_safe(order.order_id.value_or(order.order_chain_id.value_or("?")));
  const std::string described = describe_order(order);
  return fmt::format("Replace: cancel order {}{}, then place {} {}\n", id,
                     described.empty() ? "" : " (" + described + ")",
                     terminal_safe(describe_request(replacement)),
                     account_part(account_id, paper_or_live));
}

std::string flatten_preview(const FlattenPlan& plan, const BrokerCapabilities& broker,
                            std::string_view paper_or_live) {
  const auto count = [](std::size_t n, std::string_view what) {
    return fmt::format("{} {}{}", n, what, n == 1 ? "" : "s");
  };
  std::string sends;
  if (!plan.cancels.empty()) sends = count(plan.cancels.size(), "cancel");
  if (!plan.closes.empty())
    sends += (sends.empty() ? "" : ", then ") + count(plan.closes.size(), "close");
  std::string out =
      fmt::format("Flatten: {} {}\n", sends, account_part(plan.account_id, paper_or_live));
  for (const Order& order : plan.cancels) out += "  " + cancel_text(order) + "\n";
  for (const ClosePlan& close : plan.closes) out += "  " + close_text(close, broker) + "\n";
  return out;
}

bool protection_ok(const OrderReport& report) {
  if (!report.protection) return true;
  if (report.protection->failed()) return false;
  return report.protection->live() || !report.protection->entry_filled;
}

std::string protection_text(const OrderReport& report) {
  if (!report.protection || report.protection->legs.empty()) return {};
  const ProtectionReport& protection = *report.protection;
  const OrderState entry = report.outcome.state;
  if (entry == OrderState::NotConfirmed || entry == OrderState::Rejected ||
      entry == OrderState::Cancelled)
    return {};
  if (protection.live())
    return fmt::format("Protection live: {}\n", legs_text(protection, false, {}));
  if (protection.failed() || protection.entry_filled) {
    return fmt::format(
        "Protection NOT confirmed: {}; vexmoor-cli orders shows what is on the book\n",
        legs_text(protection, true, report.protection_wait));
  }
  return fmt::format("Protection attached: {}; it starts when the entry fills\n",
                     legs_text(protection, false, {}));
}

std::string outcome_text(const OrderReport& report) {
  switch (report.sent) {
    case SentKind::Order:
      return order_line(report) + protection_text(report);
    case SentKind::Cancel:
      return cancel_line(report);
    case SentKind::Close:
      return close_line(report);
    case SentKind::Modify:
      return modify_line(report);
  }
  return {};
}

std::string outcome_json(const OrderReport& report) {
  JsonWriter out;
  write_outcome_json(out, report);
  std::string text = std::move(out).take();
  text += '\n';
  return text;
}

void write_outcome_json(JsonWriter& out, const OrderReport& report) {
  const OrderOutcome& outcome = report.outcome;
  out.begin_object();
  out.key("orderId");
  if (outcome.order_id) {
    out.string(*outcome.order_id);
  } else {
    out.null();
  }
  out.key("status");
  const bool unknown = report.lookup
                           ? report.lookup->verdict == OrderLookup::Verdict::Unknown
                           : report.answer_lost && outcome.state == OrderState::NotConfirmed;
  if (report.lookup && report.lookup->verdict == OrderLookup::Verdict::NotPlaced) {
    out.string("NOT_PLACED");
  } else if (unknown) {
    out.string("UNKNOWN");
  } else if (outcome.state == OrderState::NotConfirmed) {
    out.null();
  } else {
    out.string(order_state_name(outcome.state));
  }
  out.key("confirmed");
  out.boolean(outcome.state != OrderState::NotConfirmed);
  out.key("answer");
  write_answer(out, report);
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
  if (report.answer_lost) {
    out.key("answerLost");
    out.boolean(true);
  }
  if (report.connection_lost) {
    out.key("connectionLost");
    out.boolean(true);
  }
  if (report.lookup) {
    out.key("ref");
    out.string(report.lookup->ref);
    out.key("lookup");
    switch (report.lookup->verdict) {
      case OrderLookup::Verdict::Found:
        out.string("found");
        break;
      case OrderLookup::Verdict::NotPlaced:
        out.string("not_placed");
        break;
      case OrderLookup::Verdict::Unknown:
        out.string("unknown");
        break;
    }
  }
  if (report.protection) write_protection_json(out, *report.protection);
  out.member("notSent", report.not_sent);
  out.end_object();
}

}  // namespace vexmoor::cli
