// Command line of dxtrade-sim.
#pragma once

#include "server.hpp"

#include <optional>
#include <string>
#include <vector>

namespace dxsim {

struct Options {
  std::optional<std::string> scenario_path;
  std::optional<std::string> log_path;
  std::string base_path;       // "" or "/segment..." without trailing "/"
  std::optional<int> drop_ms;  // overrides the scenario's drop_ms
  ServerOptions server;
  bool help = false;
};

extern const char* const kUsage;

// Parses argv[1..]; false with `error` set on a bad command line.
bool parse_options(const std::vector<std::string>& args, Options& out, std::string& error);

}  // namespace dxsim
