// The texts of flatten: its outcome as lines or as one JSON document. Pure
// functions, like the rest of trading_format.
#include <fmt/format.h>

#include "trading_format.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli {
namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += terminal_safe(item);
  }
  return out;
}

std::string what_was_sent(const OrderReport& report) {
  if (report.sent == SentKind::Close && report.close)
    return "close of position " + terminal_safe(report.close->name);
  return "cancel of order " + terminal_safe(report.outcome.order_id.value_or("?"));
}

}  // namespace

std::string flatten_text(const FlattenPlan& plan, const std::vector<OrderReport>& reports,
                         const std::vector<std::string>& still_open) {
  std::string out;
  for (const OrderReport& report : reports) {
    if (report.not_sent) {
      out += fmt::format("Sending the {} failed: {}\n", what_was_sent(report),
                         terminal_safe(*report.not_sent));
    } else {
      out += outcome_text(report);
    }
  }
  if (!still_open.empty()) return out + fmt::format("Still open: {}\n", joined(still_open));
  const std::string account = terminal_safe(plan.account_id);
  switch (plan.scope) {
    case FlattenScope::OrdersOnly:
      return out + fmt::format("Account {} has no pending orders.\n", account);
    case FlattenScope::PositionsOnly:
      return out + fmt::format("Account {} has no open positions.\n", account);
    case FlattenScope::Everything:
      break;
  }
  return out + fmt::format("Account {} is flat.\n", account);
}

std::string flatten_json(const FlattenPlan& plan, const std::vector<OrderReport>& reports,
                         const std::vector<std::string>& still_open) {
  JsonWriter out;
  out.begin_object();
  out.key("account");
  out.string(plan.account_id);
  out.key("flat");
  out.boolean(still_open.empty());
  for (const SentKind kind : {SentKind::Cancel, SentKind::Close}) {
    out.key(kind == SentKind::Cancel ? "cancels" : "closes");
    out.begin_array();
    for (const OrderReport& report : reports) {
      if (report.sent == kind) write_outcome_json(out, report);
    }
    out.end_array();
  }
  out.key("stillOpen");
  out.begin_array();
  for (const std::string& item : still_open) out.string(item);
  out.end_array();
  out.end_object();
  std::string text = std::move(out).take();
  text += '\n';
  return text;
}

}  // namespace vexmoor::cli
