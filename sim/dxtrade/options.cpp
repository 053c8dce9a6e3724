#include "options.hpp"

#include <charconv>

namespace dxsim {

const char* const kUsage =
    "usage: dxtrade-sim [--scenario FILE] [--port N] [--bind ADDRESS] [--tls CERT KEY]\n"
    "                   [--log FILE] [--base-path PATH] [--max-body BYTES] [--drop-ms MS]\n"
    "Simulates a DXtrade web platform. Prints the port as the first line of\n"
    "standard output; stops on SIGTERM or when standard input (a pipe or a\n"
    "terminal) is closed. SIGUSR1 drops every connection and refuses new ones\n"
    "for MS milliseconds (default: the scenario's drop_ms, else 3000).\n";

namespace {

bool parse_number(const std::string& text, unsigned long long max, unsigned long long& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && !text.empty() && out <= max;
}

// "/trade/" -> "/trade", "trade" -> "/trade", "/" -> "".
std::string normalise_base_path(std::string path) {
  if (!path.empty() && path.front() != '/') path.insert(path.begin(), '/');
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool parse_options(const std::vector<std::string>& args, Options& out, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    std::string v;
    if (arg == "-h" || arg == "--help") {
      out.help = true;
    } else if (arg == "--scenario") {
      if (!value(v)) return false;
      out.scenario_path = v;
    } else if (arg == "--log") {
      if (!value(v)) return false;
      out.log_path = v;
    } else if (arg == "--base-path") {
      if (!value(v)) return false;
      if (v.find_first_of("?# \t\r\n") != std::string::npos) {
        error = "--base-path must be a plain path";
        return false;
      }
      out.base_path = normalise_base_path(v);
    } else if (arg == "--bind") {
      if (!value(out.server.bind_address)) return false;
    } else if (arg == "--port") {
      unsigned long long port = 0;
      if (!value(v) || !parse_number(v, 65535, port)) {
        if (error.empty()) error = "--port needs a number from 0 to 65535";
        return false;
      }
      out.server.port = static_cast<unsigned short>(port);
    } else if (arg == "--max-body") {
      unsigned long long bytes = 0;
      if (!value(v) || !parse_number(v, 1ULL << 30, bytes) || bytes == 0) {
        if (error.empty()) error = "--max-body needs a number of bytes from 1 to 1073741824";
        return false;
      }
      out.server.max_body_bytes = static_cast<std::size_t>(bytes);
    } else if (arg == "--drop-ms") {
      unsigned long long ms = 0;
      if (!value(v) || !parse_number(v, 3600000, ms)) {
        if (error.empty()) error = "--drop-ms needs a number of milliseconds from 0 to 3600000";
        return false;
      }
      out.drop_ms = static_cast<int>(ms);
    } else if (arg == "--tls") {
      if (i + 2 >= args.size()) {
        error = "--tls needs CERT and KEY";
        return false;
      }
      out.server.tls_certificate = args[++i];
      out.server.tls_private_key = args[++i];
    } else {
      error = "unknown argument " + arg;
      return false;
    }
  }
  return true;
}

}  // namespace dxsim
