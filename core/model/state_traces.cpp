/*
 * Builds the text of each state debug line from values passed in, without reading or changing any
 * state. Optional values go through option_text and option_number, which keep an absent value
 * apart from an empty or zero one. Numbers are laid out by a formatter of their own, whose rules
 * differ from the JSON writer's. Each public line builder ends its text with a newline, so callers
 * write it as it is.
 */
#include "model/state_traces.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "base/text.hpp"

namespace vexmoor::state_traces {
namespace {

std::string_view yes_no(bool value) { return value ? "true" : "false"; }

// Gives {"a": "1", "b": "2"} for two entries and {} for an empty map.
std::string text_map(const TextFields& map) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ", ";
    first = false;
    out += text::quoted(key);
    out += ": ";
    out += text::quoted(value);
  }
  out += '}';
  return out;
}

// A float in its shortest round-trip form, laid out as the option form
// writes numbers: always with a fraction or an exponent (1234.5, -2.0, 0.0001,
// 1e16, 1.5e-7), and NaN, inf, -inf for the non-finite ones.
std::string number(double value) {
  // Handled first because the code below expects digits and an exponent, which to_chars does not
  // write for these values.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[40];
  // Shortest digits as d.ddde±x; rearranged below.
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  // The text is copied because atoi needs a terminating zero, which to_chars does not write. A
  // leading plus sign and zeros are accepted: "+03" gives 3.
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  std::string sign;
  // The sign is taken from the text and not from a comparison with zero, so negative zero keeps
  // its sign and reads -0.0.
  if (mantissa.front() == '-') {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits(1, mantissa.front());
  // A mantissa is a single digit or has a point after its first digit, so "1.2345" gives the
  // digits 12345.
  if (mantissa.size() > 2) digits.append(mantissa.substr(2));  // without the point
  const double magnitude = std::fabs(value);
  // Zero is excluded, as it would otherwise count as tiny and read 0e0. The upper bound is higher
  // than the JSON writer's: 1e15 is written out in full here but as 1e+15 there.
  if (magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    // The exponent has no plus sign and no padding: 1.5e-07 becomes 1.5e-7.
    return out + "e" + std::to_string(exponent);
  }
  // For 0.0001 the exponent is -4, which puts three zeros between the point and the digit.
  if (exponent < 0)
    return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  // With exponent 3, four digits stand before the point: 15 is padded to 1500.0, while 12345 is
  // split into 1234.5 below.
  if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0') + ".0";
  return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

}  // namespace

std::string option_text(const std::optional<std::string>& value) {
  // The quotes keep a present text reading None apart from an absent one.
  return value ? fmt::format("Some({})", text::quoted(*value)) : std::string("None");
}

std::string option_number(const std::optional<double>& value) {
  return value ? fmt::format("Some({})", number(*value)) : std::string("None");
}

std::string accounts(const std::optional<std::string>& old_current,
                     const std::optional<std::string>& new_current, std::size_t available) {
  return fmt::format("[state] ACCOUNTS: old_current={} new_current={} available={}\n",
                     option_text(old_current), option_text(new_current), available);
}

std::string account_changed(bool metrics_cached) {
  return fmt::format("[state] Account changed \u2014 metrics_cached={}\n", yes_no(metrics_cached));
}

std::string buffered_positions(std::size_t count, std::string_view account_id) {
  return fmt::format("[state] Applying {} buffered positions for account {}\n", count, account_id);
}

std::string buffered_orders(std::size_t count, std::string_view account_id) {
  return fmt::format("[state] Applying {} buffered orders for account {}\n", count, account_id);
}

std::string account_switched(const std::optional<std::string>& old_current,
                             std::string_view account_id) {
  // The former account may be absent and has the option form; the new one is always named by the
  // event and is written bare.
  return fmt::format("[state] ACCOUNT_SWITCHED: old={} new={}\n", option_text(old_current),
                     account_id);
}

std::string switched_to(std::string_view account_id, bool same, bool metrics_cached) {
  return fmt::format("[state] Switched to account {}, same={}, metrics_cached={}\n", account_id,
                     yes_no(same), yes_no(metrics_cached));
}

std::string switch_target_missing(std::string_view account_id) {
  return fmt::format("[state] ACCOUNT_SWITCHED: account {} not found in accounts list\n",
                     account_id);
}

std::string account_metrics(std::string_view account_id, const std::optional<std::string>& current,
                            bool matches) {
  // The id is quoted so that an empty one, which stands for the current account, still shows in
  // the line.
  return fmt::format("[state] ACCOUNT_METRICS accountId={} current={} matches={}\n",
                     text::quoted(account_id), option_text(current), yes_no(matches));
}

std::string metrics_values(const AccountMetrics& metrics) {
  return fmt::format("[state] Metrics values: equity={} bp={} openPl={} dayRpl={}\n",
                     option_number(metrics.equity), option_number(metrics.stock_buying_power),
                     option_number(metrics.open_pl), option_number(metrics.day_closed_pl));
}

std::string instrument(const Instrument& instrument) {
  // An absent map reads None and an empty one Some({}). The map's text goes in as an argument, so
  // braces within it are not taken for format fields.
  const std::string fields = instrument.additional_fields
                                 ? fmt::format("Some({})", text_map(*instrument.additional_fields))
                                 : std::string("None");
  return fmt::format("[state] INSTRUMENT sym={} additionalFields={}\n",
                     option_text(instrument.symbol), fields);
}

std::string price_update(const PriceQuote& quote) {
  // The quote's time is left out, so an update carrying only a time shows None for all three
  // prices.
  return fmt::format("[state] PRICE_UPDATE symbol={} bid={} ask={} last={}\n", quote.symbol,
                     option_number(quote.bid), option_number(quote.ask), option_number(quote.last));
}

std::string short_locate_destinations(const std::vector<std::string>& codes) {
  std::string list = "[";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // The separator goes before each code but the first, so an empty list reads [].
    if (i > 0) list += ", ";
    list += text::quoted(codes[i]);
  }
  list += ']';
  return fmt::format("[state] SHORT_LOCATE_DESTINATIONS: {}\n", list);
}

}  // namespace vexmoor::state_traces
