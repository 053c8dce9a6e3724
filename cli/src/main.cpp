#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "args.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const vexmoor::cli::ParseOutcome parsed = vexmoor::cli::parse_command_line(args, std::cout, std::cerr);
  std::cout.flush();
  if (!parsed.cli) return parsed.exit_status;
  const int status = vexmoor::cli::run(*parsed.cli);
  if (parsed.cli->command == vexmoor::cli::CliCommand::ProbeHistory ||
      vexmoor::cli::is_order_command(parsed.cli->command)) {
    // The probe and the order commands leave stream threads running (the
    // probe's and IBKR's detached ones), so the process must not tear down
    // its static objects under them: flush what was written and end here.
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
