#include "tui/quote_age.hpp"

#include <algorithm>

namespace vexmoor::cli::tui {

bool session_up(const Model& model) {
  using Kind = ConnectionState::Kind;
  const auto& ours = model.connection.state;
  return ours && (ours->kind == Kind::Connected || ours->kind == Kind::Reconnected);
}

bool quote_feed_down(const Model& model) {
  return !session_up(model) ||
         (model.connection.broker &&
          model.connection.broker->kind == ConnectionState::Kind::BrokerConnectionLost);
}

std::optional<std::int64_t> stale_quote_age(const Model& model, const std::string& symbol,
                                            std::int64_t now_ms) {
  if (!model.state.quotes.contains(symbol)) return std::nullopt;
  const auto received = model.quote_received_ms.find(symbol);
  const std::int64_t age = received == model.quote_received_ms.end()
                               ? kStaleQuoteMs
                               : std::max<std::int64_t>(0, now_ms - received->second);
  if (age > kStaleQuoteMs || quote_feed_down(model)) return age;
  return std::nullopt;
}

}  // namespace vexmoor::cli::tui
