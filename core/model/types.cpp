#include "vexmoor/types.hpp"

#include <cstdio>

#include "model/json/write.hpp"

namespace vexmoor {
namespace {

// Writes one JSON object member per call, compact or indented like the JSON
// writer's dump(indent): one member per line, "key": value.
class ObjectWriter {
 public:
  ObjectWriter(std::string& out, int indent, int level)
      : out_(out), indent_(indent), level_(level) {
    out_ += '{';
  }

  void key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    newline(level_ + 1);
    json::append_string(out_, name);
    out_ += indent_ < 0 ? ":" : ": ";
  }

  void close() {
    if (!first_) newline(level_);
    out_ += '}';
  }

  // False when a text is not valid UTF-8.
  bool text(std::string_view name, const std::optional<std::string>& value) {
    key(name);
    if (!value) {
      out_ += "null";
      return true;
    }
    return json::append_string(out_, *value);
  }
  void number(std::string_view name, const std::optional<double>& value) {
    key(name);
    if (value) {
      json::append_double(out_, *value);
    } else {
      out_ += "null";
    }
  }
  void integer(std::string_view name, const std::optional<std::int64_t>& value) {
    key(name);
    out_ += value ? std::to_string(*value) : "null";
  }
  void boolean(std::string_view name, const std::optional<bool>& value) {
    key(name);
    out_ += !value ? "null" : (*value ? "true" : "false");
  }

  void newline(int level) {
    if (indent_ < 0) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(indent_) * static_cast<std::size_t>(level), ' ');
  }

 private:
  std::string& out_;
  int indent_;
  int level_;
  bool first_ = true;
};

bool write_leg(std::string& out, const OrderLeg& leg, int indent, int level) {
  ObjectWriter object(out, indent, level);
  bool ok = object.text("instrument", leg.instrument);
  ok = object.text("positionEffect", leg.position_effect) && ok;
  object.number("price", leg.price);
  object.number("legRatio", leg.leg_ratio);
  object.number("quantity", leg.quantity);
  object.number("filledQuantity", leg.filled_quantity);
  object.number("remainingQuantity", leg.remaining_quantity);
  object.number("averagePrice", leg.average_price);
  // Written only when known, so that legs of every other shape keep their
  // eight members.
  if (leg.instrument_id) ok = object.text("instrumentId", leg.instrument_id) && ok;
  if (leg.symbol) ok = object.text("symbol", leg.symbol) && ok;
  if (leg.position_code) ok = object.text("positionCode", leg.position_code) && ok;
  if (leg.ratio_quantity) object.number("ratioQuantity", leg.ratio_quantity);
  object.close();
  return ok;
}

bool write_legs(std::string& out, ObjectWriter& object,
                const std::optional<std::vector<OrderLeg>>& legs, int indent) {
  object.key("legs");
  if (!legs) {
    out += "null";
    return true;
  }
  out += '[';
  bool ok = true;
  for (std::size_t i = 0; i < legs->size(); ++i) {
    if (i > 0) out += ',';
    object.newline(2);
    ok = write_leg(out, (*legs)[i], indent, 2) && ok;
  }
  if (!legs->empty()) object.newline(1);
  out += ']';
  return ok;
}

}  // namespace

// Written by hand rather than through the JSON library's value type: its
// float printer is not always shortest, and the member order is fixed.
std::string encode_order(const Order& order, int indent) {
  std::string out;
  ObjectWriter object(out, indent, 0);
  bool ok = object.text("account", order.account);
  ok = object.text("orderId", order.order_id) && ok;
  ok = object.text("orderCode", order.order_code) && ok;
  object.integer("version", order.version);
  ok = object.text("clientOrderId", order.client_order_id) && ok;
  ok = object.text("actionCode", order.action_code) && ok;
  object.integer("legCount", order.leg_count);
  ok = object.text("type", order.order_type) && ok;
  ok = object.text("instrument", order.instrument) && ok;
  ok = object.text("status", order.status) && ok;
  object.boolean("finalStatus", order.final_status);
  ok = object.text("side", order.side) && ok;
  ok = object.text("tif", order.tif) && ok;
  ok = write_legs(out, object, order.legs, indent) && ok;
  ok = object.text("issueTime", order.issue_time) && ok;
  ok = object.text("transactionTime", order.transaction_time) && ok;
  ok = object.text("orderChainId", order.order_chain_id) && ok;
  object.number("quantity", order.quantity);
  object.number("limitPrice", order.limit_price);
  object.number("averagePrice", order.average_price);
  object.number("filledQuantity", order.filled_quantity);
  object.number("remainingQuantity", order.remaining_quantity);
  ok = object.text("timeInForce", order.time_in_force) && ok;
  if (order.status_description)
    ok = object.text("statusDescription", order.status_description) && ok;
  // Written only when known, so that orders without them read as before.
  if (order.stop_price) object.number("stopPrice", order.stop_price);
  if (order.trailing_amount) object.number("trailingAmount", order.trailing_amount);
  if (order.trailing_percent) object.number("trailingPercent", order.trailing_percent);
  if (order.parent_id) ok = object.text("parentId", order.parent_id) && ok;
  if (order.oca_group) ok = object.text("ocaGroup", order.oca_group) && ok;
  object.close();
  if (!ok) return {};
  return out;
}

namespace {

// Floor division, so that instants before 1970 fall in the second (and day)
// that holds them.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Proleptic Gregorian date of a day count since 1970-01-01 (H. Hinnant's
// days-to-civil algorithm, in 64-bit arithmetic so no input overflows).
constexpr CivilDate civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = floor_div(days, 146097);
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The calendar range of the standard library's civil year type.
constexpr std::int64_t kMinYear = -32767;
constexpr std::int64_t kMaxYear = 32767;

}  // namespace

std::string epoch_ms_to_iso(std::int64_t ms) {
  // The milliseconds are dropped. For negative values that are not whole
  // seconds this takes the floor (-1 ms is 23:59:59 of the day before): the
  // second that holds the instant, as a clock would show it.
  const std::int64_t seconds = floor_div(ms, 1000);
  const std::int64_t days = floor_div(seconds, 86400);
  const std::int64_t second_of_day = seconds - days * 86400;
  const CivilDate date = civil_from_days(days);
  if (date.year < kMinYear || date.year > kMaxYear) return {};

  char year[16];
  if (date.year >= 0 && date.year <= 9999) {
    std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(date.year));
  } else {
    std::snprintf(year, sizeof year, "%+05lld", static_cast<long long>(date.year));
  }
  char out[48];
  std::snprintf(out, sizeof out, "%s-%02u-%02uT%02d:%02d:%02dZ", year, date.month, date.day,
                static_cast<int>(second_of_day / 3600), static_cast<int>(second_of_day / 60 % 60),
                static_cast<int>(second_of_day % 60));
  return out;
}

}  // namespace vexmoor
