#include "reports_json.hpp"

#include <cstdint>

#include "vexmoor/records_json.hpp"

namespace vexmoor::cli {
namespace {

std::string document(JsonWriter&& out) {
  std::string text = std::move(out).take();
  text += '\n';
  return text;
}

}  // namespace

std::string status_json(const AppState& state) {
  JsonWriter out;
  out.begin_object();
  out.key("account");
  write_json(out, state.current_account);
  out.key("metrics");
  write_json(out, state.metrics);
  out.key("positions");
  out.integer(static_cast<std::int64_t>(state.positions.size()));
  out.key("orders");
  out.integer(static_cast<std::int64_t>(state.orders.size()));
  out.end_object();
  return document(std::move(out));
}

std::string positions_json(const AppState& state) { return to_json(state.positions) + "\n"; }

std::string orders_json(const AppState& state) { return to_json(state.orders) + "\n"; }

std::string accounts_json(const AppState& state) {
  JsonWriter out;
  out.begin_object();
  out.key("current");
  if (const auto current = state.current_account_id()) {
    out.string(*current);
  } else {
    out.null();
  }
  out.key("accounts");
  write_json(out, state.accounts);
  out.end_object();
  return document(std::move(out));
}

}  // namespace vexmoor::cli
