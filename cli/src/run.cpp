#include "run.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "history_probe.hpp"
#include "lookups.hpp"
#include "quote.hpp"
#include "reports.hpp"
#include "reports_json.hpp"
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
  auto config = Config::load(cli.config);
  if (!config) {
    fmt::print(stderr, "Error loading config: {}\n", config.error().display());
    return 1;
  }
  // The screen connects, and reconnects, on its own.
  if (cli.command == CliCommand::Tui) return run_tui(*config, connect);
  // watch connects, and reconnects, on its own.
  if (cli.command == CliCommand::Watch) return run_watch(*config, connect, {cli.json, cli.symbols});
  fmt::print(stderr, "Connecting to {}...\n", config->broker.base_url);
  auto session = connect(*config);
  if (!session) {
    fmt::print(stderr, "Connection failed: {}\n", session.error().display());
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
      write_out(cli.json ? orders_json(state) : orders_report(state));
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
      return run_order_command(cli, *std::move(session));
    case CliCommand::Search:
    case CliCommand::Instrument:
      return run_lookup(cli, *session);
    case CliCommand::Quote:
      return run_quote(*std::move(session), {cli.symbols, cli.wait, cli.json});
    case CliCommand::Watch:
      break;  // run above
    case CliCommand::Tui:
      break;  // run above
  }
  return 0;
}

}  // namespace vexmoor::cli
