#include "risk_command.hpp"

#include <fmt/format.h>

#include "failure_output.hpp"
#include "risk_format.hpp"
#include "std_output.hpp"
#include "vexmoor/clock.hpp"
#include "vexmoor/risk_state.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli {
namespace {

int fail(const Cli& cli, const Error& error) {
  write_failure(cli.json, terminal_safe(error.text()) + "\n", error);
  return 1;
}

}  // namespace

int run_risk(const Cli& cli, const Config& config, const BrokerSession& session) {
  const AppState& state = session.state;
  const BrokerHandle& handle = *session.handle;
  const std::optional<std::string> account = state.current_account_id();
  if (!account)
    return fail(cli, Error::config("No current account: set account.id in the configuration"));
  auto gate = RiskGate::open(config.risk, handle.broker_name(), *account);
  if (!gate) return fail(cli, gate.error());
  const bool reset = cli.target == "reset";
  RiskReport report{*account, handle.capabilities().display_name, nullptr, std::nullopt};
  if (*gate) {
    const RiskView view = risk_view(state);
    auto status =
        reset ? (*gate)->reset(view, epoch_ms_now()) : (*gate)->observe(view, epoch_ms_now());
    if (!status) return fail(cli, status.error());
    report.rules = &(*gate)->rules();
    report.status = std::move(*status);
  } else if (reset) {
    return fail(cli, Error::config(
                         fmt::format("No risk rules for account {}: nothing to reset", *account)));
  }
  if (reset && !cli.json) {
    write_to(
        stderr,
        fmt::format("The day's risk figures of account {} start again from the equity {:.2f}.\n",
                    terminal_safe(*account), *report.status->equity));
  }
  write_to(stdout, cli.json ? risk_json(report) : risk_text(report));
  return 0;
}

}  // namespace vexmoor::cli
