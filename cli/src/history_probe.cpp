#include "history_probe.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "history_window.hpp"
#include "vexmoor/broker.hpp"
#include "vexmoor/terminal_text.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor::cli {
namespace {

// Server text, made safe for the terminal; "?" when absent.
std::string or_unknown(const std::optional<std::string>& text) {
  return text ? terminal_safe(*text) : std::string("?");
}

}  // namespace

int run_history_probe(BrokerSession session, const HistoryProbeOptions& options) {
  const auto& orders = session.state.orders;
  fmt::print(stderr, "Orders from WS handshake: {}\n", orders.size());
  for (const Order& order : orders) {
    fmt::print(stderr, "  [handshake] {} {} chain={}\n", or_unknown(order.instrument),
               or_unknown(order.status), or_unknown(order.order_chain_id));
  }

  auto started = std::move(*session.streamer).start();
  session.streamer.reset();
  if (!started.ok()) {
    fmt::print(stderr, "Failed to start WS stream: {}\n", terminal_safe(started.error().display()));
    return 1;
  }
  OwnedStream stream(std::move(started).value());

  // Report what the stream queued before the request; it is not counted.
  for (;;) {
    auto received = stream.events().try_recv();
    if (received.status != RecvStatus::Ok) break;
    if (const auto* queued = std::get_if<event::Orders>(&*received.value)) {
      fmt::print(stderr, "[pre-POST ws] got {} orders\n", queued->orders.size());
    }
  }

  const auto now = std::chrono::system_clock::now();
  const auto window = compute_history_window(now, local_utc_offset(now));
  if (!window.ok) {
    fmt::print(stderr, "Cannot compute the history window: {}\n", window.error);
    stream.end();
    return 1;
  }
  fmt::print(stderr, "POST /api/orders/historyToOrders from={} to={} ({} -> {})\n",
             window.window.from_ms, window.window.to_ms, window.window.midnight_text,
             window.window.now_text);

  const auto posted =
      session.handle->request_order_history(window.window.from_ms, window.window.to_ms);
  if (!posted.ok()) {
    fmt::print(stderr, "POST failed: {}\n", terminal_safe(posted.error().display()));
    stream.end();
    return 1;
  }
  fmt::print(stderr, "POST sent, listening for WS response...\n");

  const auto deadline = std::chrono::steady_clock::now() + options.listen_time;
  std::size_t total = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    auto received = stream.events().recv_until(deadline);
    if (received.status == RecvStatus::Timeout) break;
    if (received.status == RecvStatus::Disconnected) {
      fmt::print(stderr, "[ws] disconnected\n");
      break;
    }
    const BrokerEvent& event = *received.value;
    if (std::holds_alternative<event::Heartbeat>(event)) continue;
    if (const auto* batch = std::get_if<event::Orders>(&event)) {
      total += batch->orders.size();
      fmt::print("=== ORDERS event: account={} count={} ===\n", terminal_safe(batch->account_id),
                 batch->orders.size());
      for (const Order& order : batch->orders) {
        fmt::print("{}\n", terminal_safe_lines(encode_order(order, 2)));
      }
      continue;
    }
    fmt::print(stderr, "[ws] other event: Discriminant({})\n", discriminant(event));
  }

  if (total > 0) {
    fmt::print("Total orders received: {}\n", total);
  } else {
    fmt::print("No ORDERS events received within 10s after POST.\n");
  }
  std::fflush(stdout);
  stream.end();
  return 0;
}

}  // namespace vexmoor::cli
