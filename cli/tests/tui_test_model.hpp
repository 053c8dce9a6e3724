// A connected trading screen's model for the pure tests: paper account 1001
// with two positions (EUR/USD, AAPL), one working AAPL order and a EUR/USD
// quote, as the session supervisor delivers them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "tui/tui_update.hpp"

namespace vexmoor::cli::tui::fixture {

inline constexpr std::int64_t kStart = 1'765'800'000'000;

Position position(std::string code, std::string symbol, double quantity, double cost_basis);
Order order(std::string id, std::string symbol, std::string side, std::string status);
PriceQuote quote(std::string symbol, double bid, double ask);
ConnectionState connection(ConnectionState::Kind kind, std::string reason = {}, int attempt = 0,
                           std::chrono::milliseconds delay = std::chrono::milliseconds(0));

AppState account_state();

// The answers as the adapters hand them over: the platform's body as it
// came (DXtrade; the handle reads no id from "{}" or ""), and the IBKR
// handle's account of the placeOrder it wrote.
OrderAck platform_answer(std::string body);
OrderAck gateway_answer(std::string order_id);

// make_model, an 80x24 window, then Connecting, the account's state and
// Connected, applied by update() at kStart.
Model connected_model(const Config& config = Config{});

}  // namespace vexmoor::cli::tui::fixture
