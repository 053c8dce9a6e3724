#include "guard_format.hpp"

#include <fmt/format.h>

#include "vexmoor/journal.hpp"
#include "vexmoor/records_json.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli {
namespace {

std::string money(double value) { return fmt::format("{:.2f}", value); }

std::string limit_text(const char* key, double limit, double buffer) {
  if (buffer == 0.0) return fmt::format("{} {}", key, money(limit));
  return fmt::format("{} {} (acts at {})", key, money(limit), money(acting_limit(limit, buffer)));
}

// {"event": <event>, "account": <account>, ...members written by `more`}
template <class More>
std::string event_json(std::string_view event, const std::string& account, More&& more) {
  JsonWriter out;
  out.begin_object();
  out.member("event", std::optional<std::string>(std::string(event)));
  out.member("account", std::optional<std::string>(account));
  more(out);
  out.end_object();
  return std::move(out).take() + "\n";
}

}  // namespace

std::string guarding_line(const std::string& account, const RiskConfig& rules,
                          const RiskStatus& status, bool json) {
  if (json) {
    return event_json("Guarding", account, [&](JsonWriter& out) {
      out.member("dayStart", std::optional<std::string>(journal_time_text(status.day.start_ms)));
      out.member("dayEnd", std::optional<std::string>(journal_time_text(status.day.end_ms)));
      out.member("startEquity", status.figures.start_equity);
      out.member("equity", status.equity);
      out.member("dailyLossLimit", rules.daily_loss_limit);
      out.member("maxDrawdown", rules.max_drawdown);
      out.member("buffer", std::optional<double>(rules.buffer));
      out.member("onBreach",
                 std::optional<std::string>(std::string(breach_action_name(rules.on_breach))));
    });
  }
  std::vector<std::string> limits;
  if (rules.daily_loss_limit)
    limits.push_back(limit_text("daily loss limit", *rules.daily_loss_limit, rules.buffer));
  if (rules.max_drawdown)
    limits.push_back(limit_text("maximum drawdown", *rules.max_drawdown, rules.buffer));
  return fmt::format(
      "Guarding account {}: {}; the day from {}, start equity {}; on a breach: {}\n",
      terminal_safe(account), fmt::join(limits, ", "),
      zoned_time_text(status.day.start_ms, rules.day_starts.zone),
      status.figures.start_equity ? money(*status.figures.start_equity) : "not known yet",
      rules.on_breach == BreachAction::Flatten ? "lock and flatten" : "lock and warn");
}

std::string breach_line(const std::string& account, const RiskBreach& breach,
                        const RiskStatus& status, bool json) {
  if (json) {
    return event_json("Breach", account, [&](JsonWriter& out) {
      out.member("rule", std::optional<std::string>(breach.rule));
      out.member("figure", std::optional<double>(breach.figure));
      out.member("limit", std::optional<double>(breach.limit));
      out.member("equity", status.equity);
      out.member("reason", std::optional<std::string>(breach.reason));
    });
  }
  std::string rule(lock_rule_phrase(breach.rule));
  if (rule.starts_with("the ")) rule.erase(0, 4);
  if (!rule.empty() && rule[0] >= 'a' && rule[0] <= 'z')
    rule[0] = static_cast<char>(rule[0] - 'a' + 'A');
  return fmt::format("{} reached on account {}: {} (equity {}; risk.{})\n", rule,
                     terminal_safe(account), breach.reason,
                     status.equity ? money(*status.equity) : "not known", breach.rule);
}

std::string locked_line(const std::string& account, const RiskConfig& rules, const RiskLock& lock,
                        bool json) {
  const std::string text = lock_text(lock, rules.day_starts.zone);
  if (json) {
    return event_json("Locked", account, [&](JsonWriter& out) {
      out.member("rule", std::optional<std::string>(lock.rule));
      out.member("until", std::optional<std::string>(journal_time_text(lock.until_ms)));
      out.member("reason", std::optional<std::string>(lock.reason));
      out.member("text", std::optional<std::string>(text));
    });
  }
  return text + "\n";
}

std::string flattening_line(const std::string& account, const std::string& what, bool json) {
  if (json) {
    return event_json("Flattening", account, [&](JsonWriter& out) {
      out.member("requests", std::optional<std::string>(what));
    });
  }
  return what;  // the flatten's preview, made safe where it was made
}

std::string not_flattening_line(const std::string& account, bool nothing_open, bool json) {
  const std::string why = nothing_open ? "nothing is open" : "risk.on_breach is \"warn\"";
  if (json) {
    return event_json("NotFlattened", account, [&](JsonWriter& out) {
      out.member("reason", std::optional<std::string>(why));
    });
  }
  return fmt::format("Not flattening account {}: {}\n", terminal_safe(account), why);
}

std::string flatten_failed_line(const std::string& account, const std::string& why, bool json) {
  if (json) {
    return event_json("FlattenFailed", account, [&](JsonWriter& out) {
      out.member("reason", std::optional<std::string>(why));
    });
  }
  return fmt::format("Cannot flatten account {}: {}\n", terminal_safe(account), terminal_safe(why));
}

std::string flattened_lines(const std::string& flatten_output, bool json) {
  if (!json) return flatten_output;
  std::string document = flatten_output;
  while (!document.empty() && document.back() == '\n') document.pop_back();
  return "{\"event\":\"Flattened\",\"result\":" + document + "}\n";
}

}  // namespace vexmoor::cli
