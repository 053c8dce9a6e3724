/*
 * Decodes the risk tables of the configuration and writes them back as TOML. decode_risk accepts
 * one table or an array of them and passes each to decode_table, which refuses unknown keys and
 * then reads the values through small helpers for limits, counts, times and zones. Problems are
 * recorded in the caller's Decoder, so results are meaningful only while it holds no fault. Within
 * a table the start of the day has to be decoded before the blocked windows, because a window
 * without a zone takes the day's. risk_toml uses the same key names in the other direction.
 */
#include "base/config_risk.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include <date/tz.h>
#include <fmt/format.h>

#include "base/toml_writer.hpp"
#include "vexmoor/nearest_word.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::config_detail {
namespace {

// Has to stay in step with decode_table and risk_toml. A key read there but missing here is
// refused as unknown, while one listed here but not read would be accepted without any effect. The
// list also supplies the suggestions for mistyped keys.
const std::vector<std::string> kRiskKeys = {"account",
                                            "max_order_quantity",
                                            "max_order_notional",
                                            "max_position_quantity",
                                            "max_open_positions",
                                            "daily_loss_limit",
                                            "max_drawdown",
                                            "day_starts",
                                            "max_orders_per_day",
                                            "require_stop_loss",
                                            "blocked_windows",
                                            "buffer",
                                            "on_breach"};
const std::vector<std::string> kWindowKeys = {"from", "to", "zone"};

// Carries its own quotes so that the message shows the value as it is typed in the file.
constexpr const char* kDayStartsExample = "\"17:00 America/New_York\"";

// locate_zone reports an unknown name by throwing, so the exception is turned into false here and
// the caller can word the fault. Any other std::exception thrown during the lookup counts as
// unknown too.
bool known_zone(const std::string& name) {
  try {
    return date::locate_zone(name) != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

// An unknown key is a fault here, not a warning: a limit typed wrong would
// otherwise leave the account without it.
void check_keys(Decoder& decoder, const toml::table& table, const std::string& prefix,
                const std::vector<std::string>& known) {
  for (const auto& [key, node] : table) {
    if (std::find(known.begin(), known.end(), key.str()) != known.end()) continue;
    std::string text = fmt::format("{}{}: unknown key", prefix, terminal_safe(key.str()));
    if (const auto near = nearest_word(key.str(), known))
      text += fmt::format(" (did you mean {}?)", *near);
    // The position is that of the key, not of its value. One unknown key is enough, since the
    // Decoder keeps a single fault.
    decoder.fail(text + location(key.source()));
    return;
  }
}

// A limit: a finite number above zero.
std::optional<double> limit(Decoder& decoder, const toml::table& table, const std::string& prefix,
                            const char* key) {
  const std::optional<double> value = decoder.optional_number(table, prefix, key);
  if (!value) return std::nullopt;
  // TOML floats include inf and nan, and inf would pass a plain comparison with zero, hence the
  // finite check. 0 is refused as well: a limit is left out by omitting its key. The lookup of the
  // node for the message cannot be null, because a value was just read from it.
  if (!std::isfinite(*value) || *value <= 0.0) {
    decoder.fail(fmt::format("{}{}: {} is not a number above zero{}", prefix, key, *value,
                             location(table.get(key)->source())));
    return std::nullopt;
  }
  return value;
}

// The lower bound of 1 refuses 0 and negative counts. An absent key gives nullopt and no fault.
std::optional<std::int64_t> count(Decoder& decoder, const toml::table& table,
                                  const std::string& prefix, const char* key) {
  return decoder.optional_integer(table, prefix, key, 1, std::numeric_limits<std::int64_t>::max(),
                                  "a count of 1 or more");
}

// Returns minutes since midnight. An empty result means absent, of the wrong type or malformed;
// only the last two leave a fault, so a caller that needs the key has to check its presence
// itself, as decode_windows does.
std::optional<int> time_of_day(Decoder& decoder, const toml::table& table,
                               const std::string& prefix, const char* key) {
  const std::optional<std::string> text = decoder.optional_string(table, prefix, key);
  if (!text) return std::nullopt;
  const std::optional<int> minute = parse_time_of_day(*text);
  if (!minute) {
    decoder.fail(fmt::format("{}{}: \"{}\" is not a time of day HH:MM such as \"08:30\"{}", prefix,
                             key, terminal_safe(*text), location(table.get(key)->source())));
  }
  return minute;
}

// Hands back the name unchanged once it is known to the time zone database. The node serves only
// to place the message.
std::optional<std::string> zone(Decoder& decoder, const std::string& name, const std::string& text,
                                const toml::node& node) {
  if (known_zone(text)) return text;
  decoder.fail(
      fmt::format("{}: unknown time zone \"{}\": give an IANA zone such as America/New_York{}",
                  name, terminal_safe(text), location(node.source())));
  return std::nullopt;
}

void decode_day_starts(Decoder& decoder, const toml::table& table, const std::string& prefix,
                       RiskConfig& risk) {
  const std::optional<std::string> text = decoder.optional_string(table, prefix, "day_starts");
  if (!text) return;
  const toml::node& node = *table.get("day_starts");
  const std::string name = prefix + "day_starts";
  const std::size_t space = text->find(' ');
  // Splits at the first space: "17:00 America/New_York" gives minute 1020 and the zone after it.
  // Without a space there is no minute, so the test below stops before it computes space + 1 from
  // npos. "17:00 " has a minute but nothing after the space and is refused too.
  const std::optional<int> minute =
      space == std::string::npos ? std::nullopt
                                 : parse_time_of_day(std::string_view(*text).substr(0, space));
  if (!minute || space + 1 >= text->size()) {
    decoder.fail(fmt::format("{}: \"{}\" is not a time and a zone such as {}{}", name,
                             terminal_safe(*text), kDayStartsExample, location(node.source())));
    return;
  }
  // The minute and the zone are stored together, so a bad zone leaves the initial day_starts whole
  // instead of mixing a new time with an old zone.
  if (const auto found = zone(decoder, name, text->substr(space + 1), node))
    risk.day_starts = {*minute, *found};
}

void decode_windows(Decoder& decoder, const toml::table& table, const std::string& prefix,
                    RiskConfig& risk) {
  const toml::node* node = decoder.find(table, "blocked_windows");
  if (node == nullptr) return;
  const toml::array* windows = node->as_array();
  if (windows == nullptr) {
    decoder.wrong_type(prefix + "blocked_windows", "an array of {from, to, zone} tables", *node);
    return;
  }
  // The fault is part of the loop condition, so a table that already has a fault from an earlier
  // key skips its windows.
  for (std::size_t i = 0; i < windows->size() && !decoder.fault(); ++i) {
    const std::string window_prefix = fmt::format("{}blocked_windows[{}].", prefix, i);
    const toml::table* window = windows->get(i)->as_table();
    if (window == nullptr) {
      decoder.wrong_type(fmt::format("{}blocked_windows[{}]", prefix, i),
                         "a table {from, to, zone}", *windows->get(i));
      return;
    }
    check_keys(decoder, *window, window_prefix, kWindowKeys);
    // time_of_day treats an absent key as no error, so the two required keys are checked for
    // presence first.
    for (const char* key : {"from", "to"}) {
      if (decoder.find(*window, key) == nullptr) {
        decoder.fail(fmt::format("missing required key '{}{}'{}", window_prefix, key,
                                 location(window->source())));
      }
    }
    const std::optional<int> from = time_of_day(decoder, *window, window_prefix, "from");
    const std::optional<int> to = time_of_day(decoder, *window, window_prefix, "to");
    // The default is the zone of day_starts, whether typed or initial. An unknown zone in the
    // window replaces it with an empty value, so the window is not quietly read in the day's zone.
    std::optional<std::string> window_zone = risk.day_starts.zone;
    if (const auto text = decoder.optional_string(*window, window_prefix, "zone")) {
      window_zone = zone(decoder, window_prefix + "zone", *text, *window->get("zone"));
    }
    if (decoder.fault() || !from || !to || !window_zone) return;
    // Only equal ends are refused. A window from 22:00 to 02:00, minutes 1320 and 120, passes and
    // is stored in that order.
    if (*from == *to) {
      decoder.fail(fmt::format("{}to: the window ends where it starts ({}): give a later end{}",
                               window_prefix, time_of_day_text(*to), location(window->source())));
      return;
    }
    risk.blocked_windows.push_back({*from, *to, *window_zone});
  }
}

RiskConfig decode_table(Decoder& decoder, const toml::table& table, const std::string& prefix) {
  RiskConfig risk;
  check_keys(decoder, table, prefix, kRiskKeys);
  risk.account = decoder.optional_string(table, prefix, "account");
  risk.max_order_quantity = limit(decoder, table, prefix, "max_order_quantity");
  risk.max_order_notional = limit(decoder, table, prefix, "max_order_notional");
  risk.max_position_quantity = limit(decoder, table, prefix, "max_position_quantity");
  risk.max_open_positions = count(decoder, table, prefix, "max_open_positions");
  risk.daily_loss_limit = limit(decoder, table, prefix, "daily_loss_limit");
  risk.max_drawdown = limit(decoder, table, prefix, "max_drawdown");
  // Must come before decode_windows, which reads risk.day_starts.zone as the default for its
  // windows.
  decode_day_starts(decoder, table, prefix, risk);
  risk.max_orders_per_day = count(decoder, table, prefix, "max_orders_per_day");
  risk.require_stop_loss =
      decoder.optional_bool(table, prefix, "require_stop_loss").value_or(false);
  decode_windows(decoder, table, prefix, risk);
  if (const auto buffer = decoder.optional_number(table, prefix, "buffer")) {
    // The negated form also refuses nan, which fails both comparisons. 0 is allowed and 1 is not:
    // by the message's reckoning, 1 would act at 0 % of each limit.
    if (!(*buffer >= 0.0 && *buffer < 1.0)) {
      decoder.fail(fmt::format(
          "{}buffer: {} is not a fraction from 0 up to 1 (0.2 acts at 80 % of each limit){}",
          prefix, *buffer, location(table.get("buffer")->source())));
    } else {
      risk.buffer = *buffer;
    }
  }
  if (const auto action = decoder.optional_string(table, prefix, "on_breach")) {
    if (*action == "flatten") {
      // "warn" is accepted without an assignment and leaves the value RiskConfig starts with.
      risk.on_breach = BreachAction::Flatten;
    } else if (*action != "warn") {
      decoder.fail(
          fmt::format("{}on_breach: unknown action \"{}\", expected \"warn\" or \"flatten\"{}",
                      prefix, terminal_safe(*action), location(table.get("on_breach")->source())));
    }
  }
  return risk;
}

void write_number(std::string& out, const char* key, const std::optional<double>& value) {
  // An absent limit writes no line at all, so reading the text back gives an absent limit again.
  if (value) out += fmt::format("{} = {}\n", key, toml_float(*value));
}

void write_count(std::string& out, const char* key, const std::optional<std::int64_t>& value) {
  if (value) out += fmt::format("{} = {}\n", key, *value);
}

}  // namespace

std::optional<int> parse_time_of_day(std::string_view text) {
  const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  // The size is tested first, which keeps the indexes in range. Both parts need two digits, so
  // "8:30" is refused.
  if (text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4))
    return std::nullopt;
  const int hour = (text[0] - '0') * 10 + (text[1] - '0');
  const int minute = (text[3] - '0') * 10 + (text[4] - '0');
  if (hour > 23 || minute > 59) return std::nullopt;
  // "08:30" gives 8 * 60 + 30 = 510. The result lies between 0 and 1439, since "24:00" is refused
  // above.
  return hour * 60 + minute;
}

std::vector<RiskConfig> decode_risk(Decoder& decoder, const toml::node& node) {
  std::vector<RiskConfig> tables;
  if (const toml::table* table = node.as_table()) {
    // A single table is named "risk." in messages, without an index, and needs no check for
    // duplicates.
    tables.push_back(decode_table(decoder, *table, "risk."));
    return tables;
  }
  const toml::array* array = node.as_array();
  if (array == nullptr) {
    decoder.wrong_type("risk", "a table", node);
    return tables;
  }
  for (std::size_t i = 0; i < array->size() && !decoder.fault(); ++i) {
    const toml::table* table = array->get(i)->as_table();
    if (table == nullptr) {
      decoder.wrong_type(fmt::format("risk[{}]", i), "a table", *array->get(i));
      break;
    }
    RiskConfig risk = decode_table(decoder, *table, fmt::format("risk[{}].", i));
    for (const RiskConfig& earlier : tables) {
      // Two empty accounts compare equal, so a second table without an account is caught here as
      // well as a repeated name. The fault then ends the outer loop.
      if (earlier.account != risk.account) continue;
      decoder.fail(
          risk.account
              ? fmt::format("risk[{}].account: a second table for account {}{}", i,
                            terminal_safe(*risk.account), location(table->source()))
              : fmt::format("risk[{}]: a second table without an account (one may apply to "
                            "every account; give the others an account){}",
                            i, location(table->source())));
      break;
    }
    tables.push_back(std::move(risk));
  }
  return tables;
}

std::string risk_toml(const std::vector<RiskConfig>& risk) {
  std::string out;
  for (const RiskConfig& table : risk) {
    // One table is written as [risk] and several as [[risk]], the two forms decode_risk reads. An
    // empty list gives an empty string.
    out += risk.size() == 1 ? "\n[risk]\n" : "\n[[risk]]\n";
    if (table.account) out += fmt::format("account = {}\n", toml_string(*table.account));
    write_number(out, "max_order_quantity", table.max_order_quantity);
    write_number(out, "max_order_notional", table.max_order_notional);
    write_number(out, "max_position_quantity", table.max_position_quantity);
    write_count(out, "max_open_positions", table.max_open_positions);
    write_number(out, "daily_loss_limit", table.daily_loss_limit);
    write_number(out, "max_drawdown", table.max_drawdown);
    // Joined with one space, the form decode_day_starts splits. This key, require_stop_loss,
    // buffer and on_breach are written even when they hold their initial values.
    out += fmt::format("day_starts = {}\n",
                       toml_string(time_of_day_text(table.day_starts.minute_of_day) + " " +
                                   table.day_starts.zone));
    write_count(out, "max_orders_per_day", table.max_orders_per_day);
    out += fmt::format("require_stop_loss = {}\n", table.require_stop_loss);
    if (!table.blocked_windows.empty()) {
      // Windows are written inline because a [[risk.blocked_windows]] header would make the buffer
      // and on_breach lines after it belong to the window.
      out += "blocked_windows = [";
      for (std::size_t i = 0; i < table.blocked_windows.size(); ++i) {
        const BlockedWindow& window = table.blocked_windows[i];
        // Doubled braces print as single ones. The zone is written for each window, including one
        // taken from day_starts, so a later change of day_starts in the file does not move the
        // window.
        out += fmt::format("{}{{from = \"{}\", to = \"{}\", zone = {}}}", i == 0 ? "" : ", ",
                           time_of_day_text(window.from_minute), time_of_day_text(window.to_minute),
                           toml_string(window.zone));
      }
      out += "]\n";
    }
    out += fmt::format("buffer = {}\n", toml_float(table.buffer));
    out += fmt::format("on_breach = \"{}\"\n", breach_action_name(table.on_breach));
  }
  return out;
}

}  // namespace vexmoor::config_detail
