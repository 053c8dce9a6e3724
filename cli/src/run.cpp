#include "run.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "failure_output.hpp"
#include "guard_command.hpp"
#include "history_probe.hpp"
#include "journal_command.hpp"
#include "lookups.hpp"
#include "quote.hpp"
#include "reports.hpp"
#include "reports_json.hpp"
#include "risk_command.hpp"
#include "today.hpp"
#include "trading.hpp"
#include "tui/tui_command.hpp"
#include "vexmoor/config.hpp"
#include "vexmoor/dxtrade/connect.hpp"
#include "vexmoor/ibkr/connect.hpp"
#include "watch.hpp"

namespace vexmoor::cli {
namespace {

void write_out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

Result<BrokerSession> connect(const Config& config) {
  if (config.broker.broker_type == BrokerType::Ibkr) return ibkr::connect(config);
  return dxtrade::connect(config);
}

}  // namespace

int run(const Cli& cli) {
  // The journal is the user's own file: no configuration or broker needed.
  if (cli.command == CliCommand::Journal) return run_journal(cli);
  if (cli.command == CliCommand::Version) {
    write_out(fmt::format("vexmoor-cli {}\n", VEXMOOR_VERSION));
    return 0;
  }
  auto config = Config::load(cli.config);
  if (!config) {
    write_failure(cli.json, fmt::format("Error loading config: {}\n", config.error().display()),
                  config.error());
    return 1;
  }
  // The screen connects, and reconnects, on its own.
  if (cli.command == CliCommand::Tui) return run_tui(*config, connect);
  // watch connects, and reconnects, on its own.
  if (cli.command == CliCommand::Watch) return run_watch(*config, connect, {cli.json, cli.symbols});
  // guard as well, through the same supervisor.
  if (cli.command == CliCommand::Guard) return run_guard(*config, connect, cli.json);
  fmt::print(stderr, "Connecting to {}...\n", config->broker.base_url);
  auto session = connect(*config);
  if (!session) {
    write_failure(cli.json, fmt::format("Connection failed: {}\n", session.error().display()),
                  session.error());
    return 1;
  }
  const AppState& state = session->state;
  switch (cli.command) {
    case CliCommand::Status:
      write_out(cli.json ? status_json(state) : status_report(state));
      break;
    case CliCommand::Positions:
      write_out(cli.json ? positions_json(state) : positions_report(state));
      break;
    case CliCommand::Orders:
      write_out(cli.json
                    ? orders_json(state)
                    : orders_report(state, cli.wide ? OrdersLayout::Wide : OrdersLayout::Default));
      break;
    case CliCommand::Accounts:
      write_out(cli.json ? accounts_json(state) : accounts_report(state));
      break;
    case CliCommand::ProbeHistory:
      return run_history_probe(*std::move(session));
    case CliCommand::Buy:
    case CliCommand::Sell:
    case CliCommand::Cancel:
    case CliCommand::Modify:
    case CliCommand::Close:
    case CliCommand::Flatten:
      return run_order_command(cli, *config, connect, *std::move(session));
    case CliCommand::Search:
    case CliCommand::Instrument:
      return run_lookup(cli, *session);
    case CliCommand::Quote:
      return run_quote(*std::move(session), {cli.symbols, cli.wait, cli.json});
    case CliCommand::Fills:
      return run_fills(cli, *session);
    case CliCommand::Pnl:
      return run_pnl(cli, *session);
    case CliCommand::Risk:
      return run_risk(cli, *config, *session);
    case CliCommand::Watch:
    case CliCommand::Guard:
    case CliCommand::Tui:
    case CliCommand::Journal:
    case CliCommand::Version:
      break;  // run above
    case CliCommand::Reconcile:
      return run_reconcile(cli, *std::move(session));
  }
  return 0;
}

}  // namespace vexmoor::cli
