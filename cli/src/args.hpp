// The command line: `vexmoor-cli [-c|--config <CONFIG>] <subcommand>`.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vexmoor::cli {

enum class CliCommand { Status, Positions, Orders, Accounts, ProbeHistory };

struct Cli {
  std::optional<std::string> config;  // the --config value, passed on unchanged
  CliCommand command = CliCommand::Status;
};

// A parsed command line, or the exit status to end with at once: 0 after
// help, 2 after any command-line error. The parser's texts are already
// written then (help to `out`, errors and help-without-arguments to `err`).
struct ParseOutcome {
  std::optional<Cli> cli;
  int exit_status = 0;
};

// `args` are the arguments after the program name.
ParseOutcome parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err);

}  // namespace vexmoor::cli
