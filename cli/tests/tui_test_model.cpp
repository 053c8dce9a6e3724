#include "tui_test_model.hpp"

#include "vexmoor/dxtrade/connect.hpp"

namespace vexmoor::cli::tui::fixture {

Position position(std::string code, std::string symbol, double quantity, double cost_basis) {
  Position out;
  out.account_id = "1001";
  out.position_key = PositionKey{std::nullopt, std::move(code)};
  out.symbol = std::move(symbol);
  out.quantity = quantity;
  out.cost_basis = cost_basis;
  return out;
}

Order order(std::string id, std::string symbol, std::string side, std::string status) {
  Order out;
  out.account = "1001";
  out.order_id = id;
  out.order_chain_id = id;
  out.instrument = std::move(symbol);
  out.side = std::move(side);
  out.order_type = "LIMIT";
  out.quantity = 1;
  out.limit_price = 180.0;
  out.status = std::move(status);
  return out;
}

PriceQuote quote(std::string symbol, double bid, double ask) {
  PriceQuote out;
  out.symbol = std::move(symbol);
  out.bid = bid;
  out.ask = ask;
  return out;
}

ConnectionState connection(ConnectionState::Kind kind, std::string reason, int attempt,
                           std::chrono::milliseconds delay) {
  ConnectionState state;
  state.kind = kind;
  state.reason = std::move(reason);
  state.attempt = attempt;
  state.delay = delay;
  return state;
}

AppState account_state() {
  AppState state;
  state.current_account = Account{"1001", "DEMO", std::nullopt, std::nullopt, "USD", true};
  state.accounts = {*state.current_account};
  state.positions = {position("P-EUR", "EUR/USD", 100000, 1.0812),
                     position("P-AAPL", "AAPL", 50, 182.5)};
  state.orders = {order("700001", "AAPL", "BUY", "WORKING")};
  state.quotes.emplace("EUR/USD", quote("EUR/USD", 1.0842, 1.0845));
  return state;
}

OrderAck platform_answer(std::string body) {
  OrderAck ack;
  ack.answer = std::move(body);
  return ack;
}

OrderAck gateway_answer(std::string order_id) {
  OrderAck ack;
  ack.answer = "Order " + order_id + " submitted";
  ack.order_id = std::move(order_id);
  ack.answer_from_broker = false;
  return ack;
}

Model connected_model(const Config& config) {
  Model model = make_model(config, kStart);
  (void)update(model, Resized{80, 24}, kStart);
  (void)update(model, SupervisorItem{connection(ConnectionState::Kind::Connecting, {}, 1)}, kStart);
  (void)update(model, SupervisorItem{FreshState{account_state(), dxtrade::capabilities()}}, kStart);
  (void)update(model, SupervisorItem{connection(ConnectionState::Kind::Connected)}, kStart);
  return model;
}

}  // namespace vexmoor::cli::tui::fixture
