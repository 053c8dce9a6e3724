#include "flatten_command.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "failure_output.hpp"
#include "std_output.hpp"
#include "stop_signals.hpp"
#include "trading_format.hpp"
#include "vexmoor/clock.hpp"
#include "vexmoor/flatten.hpp"
#include "vexmoor/journal.hpp"
#include "vexmoor/sent_request.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli {
namespace {

void record(const Journal& journal, const JournalOutcome& line) {
  if (auto written = journal.record_outcome(line); !written) {
    write_err(terminal_safe(fmt::format("Cannot write the outcome to the order journal: {}",
                                        written.error().text())) +
              "\n");
  }
}

void write_nothing_to_do(const Cli& cli, const FlattenPlan& plan) {
  if (cli.json) {
    write_to(stdout, flatten_json(plan, {}, {}));
    return;
  }
  switch (cli.scope) {
    case FlattenScope::Everything:
      write_to(stdout, "Nothing to flatten: no pending orders and no positions.\n");
      return;
    case FlattenScope::OrdersOnly:
      write_to(stdout, "Nothing to cancel: no pending orders.\n");
      return;
    case FlattenScope::PositionsOnly:
      write_to(stdout, "Nothing to close: no positions.\n");
      return;
  }
}

}  // namespace

OrderReport flatten_report(const FlattenStep& step, std::chrono::milliseconds wait,
                           bool connection_lost, std::chrono::milliseconds waited) {
  OrderReport report;
  report.sent = step.kind == FlattenStep::Kind::Cancel ? SentKind::Cancel : SentKind::Close;
  report.outcome = step.tracker.outcome();
  report.accepted = step.tracker.accepted();
  report.answer = step.answer;
  report.close = step.plan;
  report.wait = wait;
  report.answer_lost = step.tracker.answer_lost();
  report.connection_lost = connection_lost;
  report.waited = waited;
  report.not_sent = step.not_sent;
  return report;
}

BeforeFlattenStep journal_each_step(const Journal& journal, const BrokerHandle& handle,
                                    const FlattenPlan& plan, const BrokerCapabilities& broker,
                                    std::string_view paper_or_live) {
  return
      [&journal, &handle, &plan, broker, paper_or_live](const FlattenStep& step) -> Result<void> {
        if (auto written =
                journal.record_sent(flatten_step_line(handle, plan, step, broker, paper_or_live));
            !written) {
          return Error::io(
              fmt::format("the order journal cannot be written ({})", written.error().text()));
        }
        return {};
      };
}

void record_unsent_steps(const Journal& journal, const std::vector<FlattenStep>& steps) {
  for (const FlattenStep& step : steps) {
    // A step refused before it went out (the journal could not take it)
    // has no line to answer.
    if (step.sent && step.not_sent) {
      record(journal, {epoch_ms_now(), step.ref, "failed", std::nullopt, *step.not_sent, "answer"});
    }
  }
}

void record_step_outcomes(const Journal& journal, const std::vector<FlattenStep>& steps,
                          bool interrupted) {
  for (const FlattenStep& step : steps) {
    if (!step.sent || step.not_sent) continue;
    const OrderOutcome& outcome = step.tracker.outcome();
    std::string name(journal_outcome_name(outcome.state));
    if (interrupted && !step.tracker.settled()) name = "interrupted";
    if (step.tracker.answer_lost() && outcome.state == OrderState::NotConfirmed) name = "unknown";
    record(journal, {epoch_ms_now(), step.ref, name, outcome.order_id, outcome.reason, "stream"});
  }
}

JournalSent flatten_step_line(const BrokerHandle& handle, const FlattenPlan& plan,
                              const FlattenStep& step, const BrokerCapabilities& broker,
                              std::string_view paper_or_live) {
  if (step.kind == FlattenStep::Kind::Cancel) {
    const Order& order = *step.order;
    return journal_sent(handle, plan.account_id, "cancel", step.ref,
                        cancel_preview(order, plan.account_id, paper_or_live),
                        order.instrument.value_or(""),
                        order.order_id ? order.order_id : order.order_chain_id);
  }
  return journal_sent(handle, plan.account_id, "close", step.ref,
                      close_preview(*step.plan, broker, plan.account_id, paper_or_live),
                      step.plan->symbol);
}

int flatten(OrderContext& context) {
  const Cli& cli = context.cli;
  BrokerSession& session = context.session;
  const BrokerHandle& handle = *session.handle;
  auto account = trading_account(handle, session.state);
  if (!account) return refuse(context, account.error());
  auto plan = plan_flatten(session.state, *account, cli.scope);
  if (!plan) return refuse(context, plan.error());
  if (plan->empty()) {
    write_nothing_to_do(cli, *plan);
    return 0;
  }
  const BrokerCapabilities broker = handle.capabilities();
  const std::string_view paper_live = paper_or_live(session.state.current_account);
  write_err(flatten_preview(*plan, broker, paper_live));
  if (auto status = ask(context)) return *status;

  // Without a journal to write to, nothing goes out.
  auto journal = Journal::open_default();
  if (!journal) {
    return refuse(context,
                  Error::io(fmt::format("Cannot write the order journal: {}; nothing sent (set "
                                        "XDG_STATE_HOME to a folder you can write)",
                                        journal.error().text())));
  }
  StopSignals signals;
  std::vector<FlattenStep> steps =
      send_flatten(handle, *plan, session.state.orders,
                   journal_each_step(*journal, handle, *plan, broker, paper_live));
  record_unsent_steps(*journal, steps);

  bool connection_lost = false;
  FollowEnd end = FollowEnd::Settled;
  std::chrono::milliseconds waited{0};
  std::vector<OrderTracker*> followed;
  for (FlattenStep& step : steps) {
    if (!step.not_sent && !step.tracker.settled()) followed.push_back(&step.tracker);
  }
  if (!followed.empty()) {
    auto stream = running_stream(context);
    if (!stream) {
      write_err(
          terminal_safe(fmt::format("Cannot follow the outcome: {}", stream.error().display())) +
          "\n");
      connection_lost = true;
    } else {
      write_err(fmt::format("Waiting up to {} s for the broker to confirm them...\n",
                            static_cast<double>(cli.wait.count()) / 1000.0));
      const auto started_at = std::chrono::steady_clock::now();
      end = follow_outcomes((*stream)->events(), session.state, followed, started_at + cli.wait,
                            std::chrono::milliseconds(1000),
                            [&] { return signals.poll().has_value(); });
      connection_lost = end == FollowEnd::StreamEnded;
      waited = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - started_at);
    }
  }
  record_step_outcomes(*journal, steps, end == FollowEnd::Interrupted);
  if (end == FollowEnd::Interrupted) {
    write_err(
        "The flatten was sent; its outcome was not followed (interrupted). Run `vexmoor-cli "
        "orders` and "
        "`vexmoor-cli positions` to see it.\n");
    return kExitInterrupted;
  }
  std::vector<OrderReport> reports;
  for (const FlattenStep& step : steps)
    reports.push_back(flatten_report(step, cli.wait, connection_lost, waited));
  const std::vector<std::string> open = still_open(*plan, steps, session.state, broker);
  write_to(stdout,
           cli.json ? flatten_json(*plan, reports, open) : flatten_text(*plan, reports, open));
  return open.empty() ? 0 : 1;
}

}  // namespace vexmoor::cli
