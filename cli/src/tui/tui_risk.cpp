// The risk rules on the trading screen: once a tick the account's equity
// goes into the day's figures (by the worker, which owns the file), and the
// answer is what the header shows.
#include "tui/tui_update_steps.hpp"
#include "vexmoor/risk.hpp"

namespace vexmoor::cli::tui {

void observe_risk(const Step& step) {
  const Model& model = step.model;
  const std::optional<std::string> account = model.state.current_account_id();
  if (!account || !model.connection.state || risk_rules_for(model.risk_rules, *account) == nullptr)
    return;
  step.commands.push_back(ObserveRisk{*account, risk_view(model.state)});
}

void on_risk_observed(const Step& step, RiskObserved& observed) {
  Model& model = step.model;
  if (observed.account_id != model.state.current_account_id()) return;
  const RiskConfig* rules = risk_rules_for(model.risk_rules, observed.account_id);
  if (observed.status && observed.status->locked_now && observed.status->figures.lock &&
      rules != nullptr) {
    step.error(lock_text(*observed.status->figures.lock, rules->day_starts.zone));
  }
  // A file that cannot be read is said once, not every tick.
  const bool failed_before = model.risk && !model.risk->status;
  if (!observed.status &&
      (!failed_before || model.risk->status.error().text() != observed.status.error().text())) {
    step.error("Risk figures: " + observed.status.error().text());
  }
  model.risk = std::move(observed);
}

}  // namespace vexmoor::cli::tui
