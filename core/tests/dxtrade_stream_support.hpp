// Helpers shared by the DXtrade stream tests: framing text the way the
// platform does, and short descriptions of decoded messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "dxtrade/frames.hpp"
#include "dxtrade/messages.hpp"

namespace vexmoor::dxtrade::testing {

// Length of `text` in UTF-16 code units, as the server counts it.
inline std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// "<length>|<text>", the framing of one message.
inline std::string prefixed(std::string_view text) {
  return fmt::format("{}|{}", utf16_length(text), text);
}

inline std::string describe(const DxTradeMessage& message) {
  struct Describe {
    std::string operator()(const message::Accounts& m) const {
      std::string ids;
      for (const auto& account : m.available) ids += account.id.dump() + ",";
      return fmt::format("Accounts[{}] current={}", ids, m.current ? m.current->id.dump() : "none");
    }
    std::string operator()(const message::AccountSwitched& m) const {
      return "AccountSwitched " + m.account_id;
    }
    std::string operator()(const message::AccountMetrics& m) const {
      return "AccountMetrics " + m.account_id;
    }
    std::string operator()(const message::Orders& m) const {
      return fmt::format("Orders {} n={}", m.account_id, m.orders.size());
    }
    std::string operator()(const message::Positions& m) const {
      return fmt::format("Positions {} n={}", m.account_id, m.positions.size());
    }
    std::string operator()(const message::Instruments& m) const {
      return fmt::format("Instruments n={}", m.instruments.size());
    }
    std::string quotes(std::string_view kind, const std::vector<PriceQuote>& quotes) const {
      std::string out(kind);
      for (const auto& q : quotes) out += " " + q.symbol;
      return out;
    }
    std::string operator()(const message::Quotes& m) const { return quotes("Quotes", m.quotes); }
    std::string operator()(const message::Trades& m) const { return quotes("Trades", m.quotes); }
    std::string operator()(const message::Summaries& m) const {
      return quotes("Summaries", m.quotes);
    }
    std::string operator()(const message::ShortLocateDestinations& m) const {
      std::string out = "ShortLocateDestinations";
      for (const auto& code : m.codes) out += " " + code;
      return out;
    }
    std::string operator()(const message::Unknown& m) const {
      return "Unknown " + m.message_type + " " + m.body.dump();
    }
    std::string operator()(const message::PositionMetrics& m) const {
      return fmt::format("PositionMetrics {} n={}", m.account_id, m.metrics.size());
    }
    std::string operator()(const message::TradeLog& m) const {
      std::string out = "TradeLog";
      for (const auto& notice : m.notices) out += " [" + notice.order_id + "] " + notice.text;
      return out;
    }
  };
  return std::visit(Describe{}, message.kind);
}

inline std::vector<std::string> describe(const std::vector<DxTradeMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& message : messages) out.push_back(describe(message));
  return out;
}

}  // namespace vexmoor::dxtrade::testing
