#include "guard_command.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "failure_output.hpp"
#include "flatten_command.hpp"
#include "guard_format.hpp"
#include "status_text.hpp"
#include "std_output.hpp"
#include "stop_signals.hpp"
#include "trading_format.hpp"
#include "vexmoor/clock.hpp"
#include "vexmoor/flatten.hpp"
#include "vexmoor/journal.hpp"
#include "vexmoor/risk_guard.hpp"
#include "vexmoor/terminal_text.hpp"
#include "vexmoor/trading.hpp"

namespace vexmoor::cli {
namespace {

using Clock = std::chrono::steady_clock;

// How often the loop looks at signals while the session is quiet.
constexpr std::chrono::milliseconds kIdleCheckPeriod{100};
// The day's figures are taken in at least this often, and at most this
// often after the account's metrics changed.
constexpr std::chrono::milliseconds kObservePeriod{1000};
constexpr std::chrono::milliseconds kObserveAfterChange{200};
// How long a flatten's requests are followed to their outcomes.
constexpr std::chrono::milliseconds kFlattenWait{30'000};

// A flatten sent, its requests followed on the session's events.
struct PendingFlatten {
  FlattenPlan plan;
  std::vector<FlattenStep> steps;
  Journal journal;
  Clock::time_point started;
  bool open() const {
    for (const FlattenStep& step : steps) {
      if (step.sent && !step.not_sent && !step.tracker.settled()) return true;
    }
    return false;
  }
};

struct Ended {
  int status = 0;
  std::optional<Error> error;
  std::string line;  // what to say on standard error, with the error
};

class GuardLoop {
 public:
  GuardLoop(const Config& config, SessionSupervisor& supervisor, bool json)
      : config_(config), supervisor_(supervisor), json_(json) {}

  Ended run(StopSignals& signals) {
    for (;;) {
      if (const auto signal = signals.poll()) {
        if (pending_) interrupt_flatten();
        return {exit_status_after(*signal), std::nullopt, {}};
      }
      auto received = supervisor_.items().recv_until(Clock::now() + kIdleCheckPeriod);
      if (received.status == RecvStatus::Disconnected) return {};
      if (received.status == RecvStatus::Ok) {
        if (auto ended = take(std::move(*received.value))) return std::move(*ended);
      }
      if (auto ended = observe_when_due()) return std::move(*ended);
      finish_flatten_when_done();
    }
  }

 private:
  std::optional<Ended> take(SupervisorItem item) {
    if (auto* ended = std::get_if<SessionEnded>(&item)) {
      return Ended{1, ended->error, fmt::format("Connection failed: {}\n", ended->error.display())};
    }
    if (const auto* change = std::get_if<ConnectionState>(&item)) {
      if (const std::string progress = progress_line(*change); !progress.empty()) {
        fmt::print(stderr, "{}\n", progress);
      }
      return std::nullopt;
    }
    if (auto* fresh = std::get_if<FreshState>(&item)) {
      state_ = std::move(fresh->state);
      capabilities_ = std::move(fresh->capabilities);
      metrics_changed_ = true;
      return take_account();
    }
    auto& event = std::get<BrokerEvent>(item);
    state_.complete(event);
    if (pending_) {
      for (FlattenStep& step : pending_->steps) {
        if (step.sent && !step.not_sent) step.tracker.on_event(event);
      }
    }
    if (std::holds_alternative<event::AccountMetrics>(event) ||
        std::holds_alternative<event::Positions>(event)) {
      metrics_changed_ = true;
    }
    state_.apply(std::move(event));
    return std::nullopt;
  }

  // The account of a fresh state: the one guarded, which must have rules
  // with a day limit.
  std::optional<Ended> take_account() {
    const std::optional<std::string> account = state_.current_account_id();
    if (!account || (gate_ && account_ == *account)) return std::nullopt;
    account_ = *account;
    auto gate =
        RiskGate::open(config_.risk, broker_type_name(config_.broker.broker_type), account_);
    if (!gate) return Ended{1, gate.error(), terminal_safe(gate.error().text()) + "\n"};
    const std::optional<RiskGate>& opened = *gate;
    if (!opened || !guard_has_limits(opened->rules())) {
      const Error error = Error::config(fmt::format(
          "Nothing to guard on account {}: set risk.daily_loss_limit or risk.max_drawdown "
          "for it in the configuration",
          account_));
      return Ended{1, error, terminal_safe(error.text()) + "\n"};
    }
    gate_.emplace(*opened);
    guard_.emplace(opened->rules());
    announced_ = false;
    return std::nullopt;
  }

  std::optional<Ended> observe_when_due() {
    if (!gate_) return std::nullopt;
    const auto now = Clock::now();
    const auto since = now - last_observe_;
    if (since < kObserveAfterChange || (!metrics_changed_ && since < kObservePeriod))
      return std::nullopt;
    last_observe_ = now;
    metrics_changed_ = false;
    auto status = gate_->observe(risk_view(state_), epoch_ms_now());
    if (!status) {
      // Said once per cause: the figures may come back.
      if (status.error().text() != said_failure_) {
        said_failure_ = status.error().text();
        write_err(terminal_safe("Risk figures: " + said_failure_) + "\n");
      }
      return std::nullopt;
    }
    said_failure_.clear();
    if (!announced_) {
      announced_ = true;
      write_to(stdout, guarding_line(account_, gate_->rules(), *status, json_));
    }
    const auto plan = plan_flatten(state_, account_, FlattenScope::Everything);
    const GuardActions actions = guard_->on_status(*status, !plan || !plan->empty());
    if (!actions.locked) return std::nullopt;
    if (actions.breach) write_to(stdout, breach_line(account_, *actions.breach, *status, json_));
    write_to(stdout, locked_line(account_, gate_->rules(), *actions.locked, json_));
    if (actions.flatten) {
      flatten();
    } else {
      write_to(stdout, not_flattening_line(account_, plan && plan->empty(), json_));
    }
    return std::nullopt;
  }

  // The flatten the configuration asked for: the same core flatten as the
  // command's, each request written to the journal first and sent once.
  void flatten() {
    const std::shared_ptr<BrokerHandle> handle = supervisor_.handle();
    if (!handle)
      return write_to(stdout, flatten_failed_line(account_, "not connected to the broker", json_));
    auto account = trading_account(*handle, state_);
    if (!account)
      return write_to(stdout, flatten_failed_line(account_, account.error().text(), json_));
    auto plan = plan_flatten(state_, *account, FlattenScope::Everything);
    if (!plan) return write_to(stdout, flatten_failed_line(account_, plan.error().text(), json_));
    auto journal = Journal::open_default();
    if (!journal) {
      return write_to(
          stdout,
          flatten_failed_line(account_, "cannot write the order journal: " + journal.error().text(),
                              json_));
    }
    const BrokerCapabilities broker = handle->capabilities();
    const std::string_view paper_live = paper_or_live(state_.current_account);
    write_to(stdout, flattening_line(account_, flatten_preview(*plan, broker, paper_live), json_));
    std::vector<FlattenStep> steps =
        send_flatten(*handle, *plan, state_.orders,
                     journal_each_step(*journal, *handle, *plan, broker, paper_live));
    record_unsent_steps(*journal, steps);
    pending_.emplace(
        PendingFlatten{std::move(*plan), std::move(steps), std::move(*journal), Clock::now()});
    finish_flatten_when_done();
  }

  void finish_flatten_when_done() {
    if (!pending_) return;
    const auto waited = Clock::now() - pending_->started;
    if (pending_->open() && waited < kFlattenWait) return;
    record_step_outcomes(pending_->journal, pending_->steps, false);
    std::vector<OrderReport> reports;
    const auto waited_ms = std::chrono::duration_cast<std::chrono::milliseconds>(waited);
    for (const FlattenStep& step : pending_->steps)
      reports.push_back(flatten_report(step, kFlattenWait, false, waited_ms));
    const std::vector<std::string> open =
        still_open(pending_->plan, pending_->steps, state_, capabilities_);
    write_to(stdout, flattened_lines(json_ ? flatten_json(pending_->plan, reports, open)
                                           : flatten_text(pending_->plan, reports, open),
                                     json_));
    pending_.reset();
  }

  void interrupt_flatten() {
    record_step_outcomes(pending_->journal, pending_->steps, true);
    write_err(
        "The flatten was sent; its outcome was not followed (interrupted). Run `vexmoor-cli "
        "orders` and "
        "`vexmoor-cli positions` to see it.\n");
    pending_.reset();
  }

  const Config& config_;
  SessionSupervisor& supervisor_;
  bool json_;
  AppState state_;
  BrokerCapabilities capabilities_;
  std::string account_;
  std::optional<RiskGate> gate_;
  std::optional<RiskGuard> guard_;
  bool announced_ = false;
  bool metrics_changed_ = false;
  Clock::time_point last_observe_{};
  std::string said_failure_;
  std::optional<PendingFlatten> pending_;
};

}  // namespace

int run_guard(const Config& config, SessionSupervisor::Connect connect, bool json) {
  StopSignals signals;  // before any thread starts, so that none takes the signals
  fmt::print(stderr, "Connecting to {}...\n", config.broker.base_url);
  SessionSupervisor supervisor(config, std::move(connect));
  supervisor.start();
  GuardLoop loop(config, supervisor, json);
  Ended ended = loop.run(signals);
  if (ended.error) write_failure(json, ended.line, *ended.error);
  signals.release();
  supervisor.stop();
  return ended.status;
}

}  // namespace vexmoor::cli
