#include "lookups.hpp"

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "failure_output.hpp"
#include "lookup_format.hpp"
#include "vexmoor/records_json.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli {
namespace {

void write_out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

int failed(const Cli& cli, const char* what, const Error& error) {
  write_failure(cli.json, terminal_safe(fmt::format("{} failed: {}", what, error.display())) + "\n",
                error);
  return 1;
}

}  // namespace

int run_lookup(const Cli& cli, const BrokerSession& session) {
  if (cli.command == CliCommand::Search) {
    const auto hits = session.handle->search_symbol(cli.target);
    if (!hits) return failed(cli, "Search", hits.error());
    write_out(cli.json ? to_json(*hits) + "\n" : search_text(*hits));
    return 0;
  }
  const auto instrument = session.handle->get_instrument_info(cli.target);
  if (!instrument) return failed(cli, "Instrument lookup", instrument.error());
  write_out(cli.json ? to_json(*instrument) + "\n" : instrument_text(*instrument));
  return 0;
}

}  // namespace vexmoor::cli
