// The "[state] " debug lines that AppState::apply writes, built as plain texts
// (each ends with a newline) so that their forms can be checked directly.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexmoor/types.hpp"

namespace vexmoor::state_traces {

// Option forms: Some("ACC1") (quoted, with escapes), Some(1234.5) (shortest
// number), None.
std::string option_text(const std::optional<std::string>& value);
std::string option_number(const std::optional<double>& value);

std::string accounts(const std::optional<std::string>& old_current,
                     const std::optional<std::string>& new_current, std::size_t available);
std::string account_changed(bool metrics_cached);
std::string buffered_positions(std::size_t count, std::string_view account_id);
std::string buffered_orders(std::size_t count, std::string_view account_id);
std::string account_switched(const std::optional<std::string>& old_current,
                             std::string_view account_id);
std::string switched_to(std::string_view account_id, bool same, bool metrics_cached);
std::string switch_target_missing(std::string_view account_id);
std::string account_metrics(std::string_view account_id, const std::optional<std::string>& current,
                            bool matches);
std::string metrics_values(const AccountMetrics& metrics);
std::string instrument(const Instrument& instrument);
std::string price_update(const PriceQuote& quote);
std::string short_locate_destinations(const std::vector<std::string>& codes);

}  // namespace vexmoor::state_traces
