#include "today.hpp"

#include <chrono>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "since_date.hpp"
#include "std_output.hpp"
#include "today_format.hpp"
#include "vexmoor/clock.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli {
namespace {

int failed(const char* what, const Error& error) {
  write_to(stderr, terminal_safe(fmt::format("{} failed: {}", what, error.display())) + "\n");
  return 1;
}

}  // namespace

int run_fills(const Cli& cli, const BrokerSession& session) {
  FillQuery query;
  std::string since_text;
  if (cli.since_ms) {
    query.since_ms = cli.since_ms;
    since_text = cli.since_text.value_or("");
  } else {
    const SinceDate today = local_today(epoch_ms_now());
    query.since_ms = today.midnight_ms;
    since_text = today.text;
  }
  query.symbol = cli.fill_symbol;
  write_to(stderr,
           terminal_safe(fmt::format("Fills since {} (local time){}...", since_text,
                                     cli.fill_symbol ? " of " + *cli.fill_symbol : std::string())) +
               "\n");
  const auto report = session.handle->get_fills(query);
  if (!report) return failed("Fills", report.error());
  write_to(stderr, source_lines(report->source, report->notes));
  if (cli.json) {
    write_to(stdout, fills_json(*report));
  } else if (cli.csv) {
    write_to(stdout, fills_csv(*report));
  } else {
    write_to(stdout, fills_text(*report));
  }
  return 0;
}

int run_pnl(const Cli& cli, const BrokerSession& session) {
  const auto report = session.handle->get_pnl();
  if (!report) return failed("P&L", report.error());
  write_to(stderr, source_lines(report->source, report->notes));
  write_to(stdout, cli.json ? pnl_json(*report) : pnl_text(*report));
  return 0;
}

}  // namespace vexmoor::cli
