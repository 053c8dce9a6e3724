#include "args.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

#include <CLI/CLI.hpp>

namespace vexmoor::cli {
namespace {

constexpr std::string_view program_name = "vexmoor-cli";

struct SubcommandEntry {
  const char* name;
  const char* help;
  CliCommand command;
};

constexpr std::array<SubcommandEntry, 5> subcommands{{
    {"status", "Connect and show account status", CliCommand::Status},
    {"positions", "Connect and show open positions", CliCommand::Positions},
    {"orders", "Connect and show pending orders", CliCommand::Orders},
    {"accounts", "Show accounts", CliCommand::Accounts},
    {"probe-history", "Probe trade journal and trade history endpoints (dumps raw JSON)",
     CliCommand::ProbeHistory},
}};

// Command-line errors all end with status 2, whatever code the parser uses.
constexpr int usage_error_status = 2;

// The top-level help, whichever subcommand the parser has selected.
std::string full_help(CLI::App& app) {
  return app.get_formatter()->make_help(&app, std::string(program_name), CLI::AppFormatMode::Normal);
}

CLI::App* find_subcommand(CLI::App& app, const std::string& name) {
  const auto all = app.get_subcommands({});
  const auto found = std::find_if(all.begin(), all.end(),
                                  [&](const CLI::App* sub) { return sub->get_name() == name; });
  return found == all.end() ? nullptr : *found;
}

// `help` alone prints the full help, `help <subcommand>` that subcommand's.
ParseOutcome run_help(CLI::App& app, const std::vector<std::string>& names, std::ostream& out,
                      std::ostream& err) {
  if (names.empty()) {
    out << full_help(app);
    return {std::nullopt, 0};
  }
  CLI::App* sub = names.size() == 1 ? find_subcommand(app, names.front()) : nullptr;
  if (sub == nullptr) {
    err << "help: unknown subcommand: " << names.front() << "\n"
        << "Run with --help for more information.\n";
    return {std::nullopt, usage_error_status};
  }
  // The same text as `<subcommand> --help`, usage line included.
  out << sub->help(std::string(program_name));
  return {std::nullopt, 0};
}

}  // namespace

ParseOutcome parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err) {
  CLI::App app{"Quillon Trader CLI", std::string(program_name)};
  std::string config;
  CLI::Option* config_option =
      app.add_option("-c,--config", config, "Path to config file")->type_name("CONFIG");
  CliCommand command = CliCommand::Status;
  for (const SubcommandEntry& entry : subcommands) {
    app.add_subcommand(entry.name, entry.help)->callback([&command, entry] { command = entry.command; });
  }
  CLI::App* help = app.add_subcommand("help", "Print this help or the help of the given subcommand");
  help->allow_extras();
  app.require_subcommand(1);

  if (args.empty()) {
    err << full_help(app);
    return {std::nullopt, usage_error_status};
  }

  try {
    // CLI11 takes the arguments in reverse order.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error, out, err);
    return {std::nullopt, status == 0 ? 0 : usage_error_status};
  } catch (const std::exception& error) {
    err << error.what() << "\n";
    return {std::nullopt, usage_error_status};
  }

  if (help->parsed()) return run_help(app, help->remaining(), out, err);
  Cli cli;
  cli.command = command;
  if (config_option->count() > 0) cli.config = config;
  return {cli, 0};
}

}  // namespace vexmoor::cli
