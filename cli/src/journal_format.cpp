#include "journal_format.hpp"

#include <ctime>

#include <fmt/format.h>

#include "csv.hpp"
#include "vexmoor/records_json.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli {
namespace {

std::string local_time(std::int64_t epoch_ms) {
  const std::time_t seconds = static_cast<std::time_t>(epoch_ms / 1000);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return "-";
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::string outcome_word(const JournalEntry& entry) {
  return entry.outcome ? entry.outcome->outcome : std::string("(no outcome)");
}

std::optional<std::string> order_id_of(const JournalEntry& entry) {
  if (entry.outcome && entry.outcome->order_id) return entry.outcome->order_id;
  return entry.sent.order_id;
}

}  // namespace

std::string journal_table(const std::vector<JournalEntry>& entries) {
  if (entries.empty()) return "No requests in the journal.\n";
  std::string out = fmt::format("{:<19}  {:<6}  {:<12}  {:<13}  {:<10}  {}\n", "Time", "Kind",
                                "Account", "Outcome", "Order", "Request");
  for (const JournalEntry& entry : entries) {
    out += fmt::format("{:<19}  {:<6}  {:<12}  {:<13}  {:<10}  {} [{}]\n",
                       local_time(entry.sent.time_ms), terminal_safe(entry.sent.kind),
                       terminal_safe(entry.sent.account), terminal_safe(outcome_word(entry)),
                       terminal_safe(order_id_of(entry).value_or("-")),
                       terminal_safe(entry.sent.preview), terminal_safe(entry.sent.ref));
  }
  return out;
}

std::string journal_json(const std::vector<JournalEntry>& entries) {
  JsonWriter out;
  out.begin_array();
  for (const JournalEntry& entry : entries) {
    out.begin_object();
    out.member("time", std::optional<std::string>(journal_time_text(entry.sent.time_ms)));
    out.member("broker", std::optional<std::string>(entry.sent.broker));
    out.member("account", std::optional<std::string>(entry.sent.account));
    out.member("kind", std::optional<std::string>(entry.sent.kind));
    out.member("ref", std::optional<std::string>(entry.sent.ref));
    out.member("request", std::optional<std::string>(entry.sent.preview));
    out.member("symbol", std::optional<std::string>(entry.sent.symbol));
    out.member("orderId", order_id_of(entry));
    out.key("outcome");
    if (entry.outcome) {
      out.string(entry.outcome->outcome);
      out.member("outcomeTime",
                 std::optional<std::string>(journal_time_text(entry.outcome->time_ms)));
      if (!entry.outcome->reason.empty())
        out.member("reason", std::optional<std::string>(entry.outcome->reason));
    } else {
      out.null();
    }
    out.end_object();
  }
  out.end_array();
  std::string text = std::move(out).take();
  text += '\n';
  return text;
}

std::string journal_csv(const std::vector<JournalEntry>& entries) {
  // Rows end in CR LF, as RFC 4180 has them.
  std::string out =
      "time,broker,account,kind,ref,request,symbol,order_id,outcome,outcome_time,reason\r\n";
  for (const JournalEntry& entry : entries) {
    out += csv_record({
        journal_time_text(entry.sent.time_ms),
        entry.sent.broker,
        entry.sent.account,
        entry.sent.kind,
        entry.sent.ref,
        entry.sent.preview,
        entry.sent.symbol,
        order_id_of(entry).value_or(""),
        entry.outcome ? entry.outcome->outcome : "",
        entry.outcome ? journal_time_text(entry.outcome->time_ms) : "",
        entry.outcome ? entry.outcome->reason : "",
    });
  }
  return out;
}

std::string reconcile_lines(const std::vector<Reconciled>& results) {
  if (results.empty())
    return "Nothing to reconcile: every request in the journal has its outcome.\n";
  std::string out;
  for (const Reconciled& result : results) {
    out += fmt::format(
        "{} {} [{}]: {}{}\n", terminal_safe(result.entry.sent.kind),
        terminal_safe(result.entry.sent.preview), terminal_safe(result.entry.sent.ref),
        result.outcome == "unknown" ? "still UNKNOWN" : result.outcome,
        result.detail.empty() ? std::string() : " (" + terminal_safe(result.detail) + ")");
  }
  return out;
}

std::string reconcile_json(const std::vector<Reconciled>& results) {
  JsonWriter out;
  out.begin_array();
  for (const Reconciled& result : results) {
    out.begin_object();
    out.member("ref", std::optional<std::string>(result.entry.sent.ref));
    out.member("kind", std::optional<std::string>(result.entry.sent.kind));
    out.member("request", std::optional<std::string>(result.entry.sent.preview));
    out.member("outcome", std::optional<std::string>(result.outcome));
    out.member("orderId", result.order_id);
    if (!result.detail.empty()) out.member("detail", std::optional<std::string>(result.detail));
    out.end_object();
  }
  out.end_array();
  std::string text = std::move(out).take();
  text += '\n';
  return text;
}

}  // namespace vexmoor::cli
