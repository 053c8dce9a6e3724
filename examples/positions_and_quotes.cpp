// A program of its own on the vexmoor core library: connects to the broker
// the user's configuration names (~/.config/vexmoor/config.toml, or -c FILE),
// prints the positions, then the quotes of their symbols for ten seconds
// (--seconds N).
//
//   positions_and_quotes [-c FILE] [--seconds N]
//
// Built against an installed library: see CMakeLists.txt beside it.
#include <charconv>
#include <chrono>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "vexmoor/broker.hpp"
#include "vexmoor/config.hpp"
#include "vexmoor/dxtrade/connect.hpp"
#include "vexmoor/error.hpp"
#include "vexmoor/events.hpp"
#include "vexmoor/ibkr/connect.hpp"
#include "vexmoor/types.hpp"

namespace {

struct Options {
  std::optional<std::string> config_path;  // absent: the library's default place
  int seconds = 10;
};

// The options, or the line saying what is wrong with them.
std::variant<Options, std::string> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if ((arg == "-c" || arg == "--config") && has_value) {
      options.config_path = argv[++i];
    } else if (arg == "--seconds" && has_value) {
      const std::string_view value = argv[++i];
      int seconds = -1;
      const auto [end, failure] =
          std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (failure != std::errc() || end != value.data() + value.size() || seconds < 0) {
        return "--seconds wants a whole number of seconds, not " + std::string(value);
      }
      options.seconds = seconds;
    } else {
      return "usage: positions_and_quotes [-c FILE] [--seconds N]";
    }
  }
  return options;
}

// The connect of the configured broker type.
vexmoor::Result<vexmoor::BrokerSession> connect(const vexmoor::Config& config) {
  if (config.broker.broker_type == vexmoor::BrokerType::Ibkr) return vexmoor::ibkr::connect(config);
  return vexmoor::dxtrade::connect(config);
}

std::string number_text(const std::optional<double>& value) {
  if (!value) return "-";
  std::ostringstream out;
  out << *value;
  return out.str();
}

// A position's symbol; DXtrade may name it only by its position code.
std::string position_symbol(const vexmoor::Position& position) {
  if (position.symbol && !position.symbol->empty()) return *position.symbol;
  if (position.position_key && position.position_key->position_code)
    return *position.position_key->position_code;
  return {};
}

int fail(const vexmoor::Error& error) {
  std::cerr << error.display() << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = parse_options(argc, argv);
  if (const auto* wrong = std::get_if<std::string>(&parsed)) {
    std::cerr << *wrong << "\n";
    return 1;
  }
  const Options& options = std::get<Options>(parsed);

  auto config = vexmoor::Config::load(options.config_path);
  if (!config) return fail(config.error());
  auto session = connect(*config);
  if (!session) return fail(session.error());

  // The positions as the connect found them.
  std::vector<std::string> symbols;
  std::set<std::string> seen;
  for (const vexmoor::Position& position : session->state.positions) {
    const std::string symbol = position_symbol(position);
    std::cout << "position " << symbol << " quantity " << number_text(position.quantity)
              << " cost basis " << number_text(position.cost_basis) << "\n";
    if (!symbol.empty() && seen.insert(symbol).second) symbols.push_back(symbol);
  }
  std::cout << std::flush;
  if (symbols.empty()) {
    session->handle->disconnect();
    return 0;
  }

  // The stream, kept in an OwnedStream, which ends it and joins its thread.
  auto started = std::move(*session->streamer).start();
  session->streamer.reset();
  if (!started) return fail(started.error());
  vexmoor::OwnedStream stream(std::move(started).value());
  if (auto subscribed = session->handle->subscribe_quotes(symbols); !subscribed) {
    stream.end_and_disconnect(*session->handle);
    return fail(subscribed.error());
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
  for (;;) {
    auto received = stream.events().recv_until(deadline);
    if (received.status != vexmoor::RecvStatus::Ok) break;  // the time is up, or the stream ended
    if (const auto* quote = std::get_if<vexmoor::event::Quote>(&*received.value)) {
      std::cout << "quote " << quote->quote.symbol << " bid " << number_text(quote->quote.bid)
                << " ask " << number_text(quote->quote.ask) << " last "
                << number_text(quote->quote.last) << std::endl;
    }
  }
  stream.end_and_disconnect(*session->handle);
  return 0;
}
