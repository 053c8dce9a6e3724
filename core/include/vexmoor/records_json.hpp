// The JSON forms of the domain records for output, one writer for every
// front end and command: compact UTF-8, keys under the lowerCamelCase names
// their decoders read, absent fields left out (Order alone keeps its fixed
// 23-key form with absent fields as null, see encode_order).
//
//   JsonWriter out;
//   out.begin_object();
//   out.key("positions");
//   write_json(out, state.positions);
//   out.end_object();
//   std::string text = std::move(out).take();
//
// Texts that are not valid UTF-8 are written with U+FFFD in place of the bad
// bytes, so one odd value never costs the whole document. Floats are written
// in their shortest round-trip form; NaN and infinities as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexmoor/fills.hpp"
#include "vexmoor/pnl.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor {

class JsonWriter {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The next member's name; its value follows with one of the calls below.
  void key(std::string_view name);

  void string(std::string_view text);
  void number(double value);
  void integer(std::int64_t value);
  void boolean(bool value);
  void null();
  // Text that already is one complete JSON value.
  void json_value(std::string_view encoded);

  // A member that is left out when the value is absent.
  void member(std::string_view name, const std::optional<std::string>& value);
  void member(std::string_view name, const std::optional<double>& value);
  void member(std::string_view name, const std::optional<std::int64_t>& value);
  void member(std::string_view name, const std::optional<std::int32_t>& value);
  void member(std::string_view name, const std::optional<bool>& value);

  const std::string& text() const& { return out_; }
  std::string take() && { return std::move(out_); }

 private:
  void before_value();

  std::string out_;
  // One entry per open container: whether it still has no element.
  std::vector<bool> empty_;
  bool after_key_ = false;
};

void write_json(JsonWriter& out, const Order& order);
void write_json(JsonWriter& out, const Position& position);
void write_json(JsonWriter& out, const Instrument& instrument);
void write_json(JsonWriter& out, const Account& account);
void write_json(JsonWriter& out, const AccountMetrics& metrics);
void write_json(JsonWriter& out, const PriceQuote& quote);
void write_json(JsonWriter& out, const SymbolSuggest& suggest);
void write_json(JsonWriter& out, const PositionMetric& metric);
// A fill: "time" in UTC ISO-8601 (see fill_time_iso), "side" BUY or SELL.
void write_json(JsonWriter& out, const Fill& fill);
// {"source", "notes": [...], "fills": [...]}.
void write_json(JsonWriter& out, const FillReport& report);
void write_json(JsonWriter& out, const PositionPnl& position);
// {"account", "dailyPnl", "unrealizedPnl", "realizedPnl", "positions": [...], "source", "notes":
// [...]}.
void write_json(JsonWriter& out, const PnlReport& report);

// A value the records keep as the platform sent it (an order's
// `instruments`, a position's `takeProfit` and `stopLoss`). Every such value
// is written through here.
void write_kept_json(JsonWriter& out, const JsonText& value);

template <class Record>
void write_json(JsonWriter& out, const std::vector<Record>& records) {
  out.begin_array();
  for (const Record& record : records) write_json(out, record);
  out.end_array();
}

// null when absent.
template <class Record>
void write_json(JsonWriter& out, const std::optional<Record>& record) {
  if (record) {
    write_json(out, *record);
  } else {
    out.null();
  }
}

// One record (or a list of them) as a JSON document.
template <class Record>
std::string to_json(const Record& record) {
  JsonWriter out;
  write_json(out, record);
  return std::move(out).take();
}

}  // namespace vexmoor
