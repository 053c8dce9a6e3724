#include <iostream>
#include <string>
#include <vector>

#include "args.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const vexmoor::cli::ParseOutcome parsed =
      vexmoor::cli::parse_command_line(args, std::cout, std::cerr);
  std::cout.flush();
  if (!parsed.cli) return parsed.exit_status;
  return vexmoor::cli::run(*parsed.cli);
}
