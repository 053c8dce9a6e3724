// When a quote on the screen may no longer be the market: it is old, or the
// feed behind it is down (our connection, or the broker's own).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tui/tui_model.hpp"

namespace vexmoor::cli::tui {

// A quote not refreshed for this long is marked, and no hotkey prices an
// order from it: a busy symbol ticks several times a second.
inline constexpr std::int64_t kStaleQuoteMs = 5000;

// Whether our connection to the broker is up (connected or reconnected).
bool session_up(const Model& model);

// Whether the feed is down: our connection is not up, or the broker reported
// its own connectivity lost (TWS 1100).
bool quote_feed_down(const Model& model);

// The age in milliseconds of the symbol's quote when it is stale (older
// than kStaleQuoteMs, or any age while the feed is down); absent when it is
// fresh or there is none.
std::optional<std::int64_t> stale_quote_age(const Model& model, const std::string& symbol,
                                            std::int64_t now_ms);

}  // namespace vexmoor::cli::tui
