/*
 * Turns domain records into JSON text through JsonWriter, which appends to one string and places
 * the commas itself. The write_json functions open an object, hand each optional field to member,
 * which leaves absent ones out, and close the object. Commas follow from a stack with one flag per
 * open container and from a mark set by key, so begin and end calls must pair up and a key must be
 * followed by exactly one value. An Order takes another path: encode_order produces its whole
 * text, which is then inserted as one value.
 */
#include <string>
#include <utility>

#include "base/text.hpp"
#include "model/json/write.hpp"
#include "vexmoor/records_json.hpp"

namespace vexmoor {
namespace {

// Order's own encoder refuses invalid UTF-8; give it texts it accepts.
void make_valid(std::optional<std::string>& text) {
  // Absent and valid texts are left untouched; only a text that fails the check is replaced.
  if (text && !text::is_valid_utf8(*text)) text = text::valid_utf8(*text);
}

// The order is taken by value, so the repairs are made on a copy and the caller's record keeps its
// original bytes. Only the fields listed here and in the loop over the legs are repaired.
Order with_valid_texts(Order order) {
  // The list holds pointers because an initializer list of the optionals themselves would hold
  // copies, and the repairs would be lost.
  for (auto* text :
       {&order.account, &order.order_id, &order.order_code, &order.client_order_id,
        &order.action_code, &order.order_type, &order.instrument, &order.status, &order.side,
        &order.tif, &order.issue_time, &order.transaction_time, &order.order_chain_id,
        &order.time_in_force, &order.status_description, &order.parent_id, &order.oca_group}) {
    make_valid(*text);
  }
  if (order.legs) {
    for (OrderLeg& leg : *order.legs) {
      for (auto* text : {&leg.instrument, &leg.position_effect, &leg.instrument_id, &leg.symbol,
                         &leg.position_code}) {
        make_valid(*text);
      }
    }
  }
  return order;
}

void write_position_key(JsonWriter& out, const PositionKey& key) {
  out.begin_object();
  out.member("instrumentId", key.instrument_id);
  out.member("positionCode", key.position_code);
  out.end_object();
}

void write_texts(JsonWriter& out, const std::vector<std::string>& texts) {
  out.begin_array();
  for (const std::string& text : texts) out.string(text);
  out.end_array();
}

}  // namespace

// Runs before each value and each key, and decides whether a comma is due. For {"a":1,"b":2}, the
// key a finds the flag true, writes no comma and clears it; the 1 finds after_key_ set and only
// resets it; the key b finds the flag false and writes the comma. Outside any container the stack
// is empty and nothing is added.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!empty_.empty()) {
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
  }
}

void JsonWriter::begin_object() {
  // This must come before the push: the new object is a value of the container around it, whose
  // flag decides the comma. Pushed first, the object's own flag would be consulted instead.
  before_value();
  out_ += '{';
  empty_.push_back(true);
}

void JsonWriter::end_object() {
  out_ += '}';
  // The flag of the surrounding container is on top again, already cleared when this object began,
  // so the next value there gets its comma. The stack must not be empty here, since pop_back on an
  // empty vector is undefined.
  empty_.pop_back();
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  empty_.push_back(true);
}

void JsonWriter::end_array() {
  out_ += ']';
  empty_.pop_back();
}

void JsonWriter::key(std::string_view name) {
  // The name is written as an ordinary string, which gives it its comma and escaping. after_key_
  // may be set only afterwards, or the name itself would use it up and the comma before it would
  // be missing.
  string(name);
  out_ += ':';
  after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
  before_value();
  // The text is converted only after append_string has returned false, so text it accepts is
  // written without a conversion.
  if (!json::append_string(out_, text)) json::append_string(out_, text::valid_utf8(text));
}

void JsonWriter::number(double value) {
  before_value();
  json::append_double(out_, value);
}

// Written from the integer itself and never by way of a double, so values beyond 2^53 keep all
// their digits.
void JsonWriter::integer(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

// The text goes in as it is, so it must already be one complete JSON value; only the comma before
// it is taken care of.
void JsonWriter::json_value(std::string_view encoded) {
  before_value();
  out_ += encoded;
}

void JsonWriter::member(std::string_view name, const std::optional<std::string>& value) {
  // The test comes before the key because a key without a value would leave after_key_ set and the
  // text malformed. An absent value is thus left out, not written as null, while an empty string
  // is present and is written as "".
  if (!value) return;
  key(name);
  string(*value);
}

void JsonWriter::member(std::string_view name, const std::optional<double>& value) {
  if (!value) return;
  key(name);
  number(*value);
}

void JsonWriter::member(std::string_view name, const std::optional<std::int64_t>& value) {
  if (!value) return;
  key(name);
  integer(*value);
}

void JsonWriter::member(std::string_view name, const std::optional<std::int32_t>& value) {
  if (!value) return;
  key(name);
  integer(*value);
}

void JsonWriter::member(std::string_view name, const std::optional<bool>& value) {
  // This tests whether a value is present, not whether it is true, so a stored false is written.
  if (!value) return;
  key(name);
  boolean(*value);
}

void write_json(JsonWriter& out, const Order& order) {
  std::string encoded = encode_order(order);
  // An empty result means that the order was refused, since an encoded order has at least its
  // braces. The copy with repaired texts is made only in that case.
  if (encoded.empty()) encoded = encode_order(with_valid_texts(order));
  out.json_value(encoded);
}

void write_json(JsonWriter& out, const Position& position) {
  out.begin_object();
  out.member("uid", position.uid);
  out.member("accountId", position.account_id);
  // A nested value needs its key written by hand, so the presence test that member makes has to be
  // repeated here, ahead of the key.
  if (position.position_key) {
    out.key("positionKey");
    write_position_key(out, *position.position_key);
  }
  out.member("quantity", position.quantity);
  out.member("cost", position.cost);
  out.member("costBasis", position.cost_basis);
  out.member("openCost", position.open_cost);
  out.member("marginRate", position.margin_rate);
  out.member("time", position.time);
  out.member("modifiedTime", position.modified_time);
  out.member("userLogin", position.user_login);
  if (position.take_profit) {
    out.key("takeProfit");
    write_kept_json(out, *position.take_profit);
  }
  if (position.stop_loss) {
    out.key("stopLoss");
    write_kept_json(out, *position.stop_loss);
  }
  out.member("symbol", position.symbol);
  out.member("openPl", position.open_pl);
  out.end_object();
}

void write_json(JsonWriter& out, const Instrument& instrument) {
  out.begin_object();
  out.member("id", instrument.id);
  out.member("symbol", instrument.symbol);
  out.member("description", instrument.description);
  out.member("type", instrument.instrument_type);
  out.member("subtype", instrument.subtype);
  out.member("currency", instrument.currency);
  out.member("currencyPrecision", instrument.currency_precision);
  out.member("precision", instrument.precision);
  out.member("pipsSize", instrument.pips_size);
  out.member("quantityIncrement", instrument.quantity_increment);
  out.member("quantityPrecision", instrument.quantity_precision);
  out.member("priceIncrement", instrument.price_increment);
  out.member("lotSize", instrument.lot_size);
  out.member("multiplier", instrument.multiplier);
  out.member("open", instrument.open);
  out.member("tradingHours", instrument.trading_hours);
  // An absent list leaves the key out, while one that is present but empty gives
  // "additionalFields":{}.
  if (instrument.additional_fields) {
    out.key("additionalFields");
    out.begin_object();
    for (const auto& [name, value] : *instrument.additional_fields) {
      out.key(name);
      out.string(value);
    }
    out.end_object();
  }
  out.end_object();
}

void write_json(JsonWriter& out, const Account& account) {
  out.begin_object();
  // The id is not optional, so it is written even when empty; the fields after it appear only when
  // set.
  out.key("id");
  out.string(account.id);
  out.member("accountCode", account.code);
  out.member("cashType", account.cash_type);
  if (account.trade_asset_types) {
    out.key("tradeAssetTypes");
    write_texts(out, *account.trade_asset_types);
  }
  out.member("currency", account.currency);
  out.member("paperMoney", account.paper);
  out.end_object();
}

// The names are the same as in the table that decodes AccountMetrics, so a key renamed in one
// place has to be renamed in the other.
void write_json(JsonWriter& out, const AccountMetrics& metrics) {
  out.begin_object();
  out.member("availableFunds", metrics.available_funds);
  out.member("openPl", metrics.open_pl);
  out.member("equity", metrics.equity);
  out.member("initialMargin", metrics.initial_margin);
  out.member("maintenanceMargin", metrics.maintenance_margin);
  out.member("netLiquidation", metrics.net_liquidation);
  out.member("cashWithoutLoan", metrics.cash_without_loan);
  out.member("stockBuyingPower", metrics.stock_buying_power);
  out.member("settledFunds", metrics.settled_funds);
  out.member("dayClosedPl", metrics.day_closed_pl);
  out.member("dayNetPl", metrics.day_net_pl);
  out.member("dayOpenPl", metrics.day_open_pl);
  out.member("cashBalance", metrics.cash_balance);
  out.member("availableBalance", metrics.available_balance);
  out.member("riskLevel", metrics.risk_level);
  out.member("marginCallLevel", metrics.margin_call_level);
  out.end_object();
}

void write_json(JsonWriter& out, const PriceQuote& quote) {
  out.begin_object();
  out.key("symbol");
  out.string(quote.symbol);
  out.member("bid", quote.bid);
  out.member("ask", quote.ask);
  out.member("last", quote.last);
  out.member("time", quote.time);
  out.end_object();
}

void write_json(JsonWriter& out, const SymbolSuggest& suggest) {
  out.begin_object();
  out.member("id", suggest.id);
  out.member("name", suggest.name);
  out.member("description", suggest.description);
  out.member("type", suggest.symbol_type);
  out.end_object();
}

// The code and the instrument are written flat, even when they were read from a nested
// positionKey.
void write_json(JsonWriter& out, const PositionMetric& metric) {
  out.begin_object();
  out.member("uid", metric.uid);
  out.member("accountId", metric.account_id);
  out.member("positionCode", metric.position_code);
  out.member("instrumentId", metric.instrument_id);
  out.member("openPl", metric.open_pl);
  out.end_object();
}

// Kept text is already encoded JSON. Passing it to string would quote it a second time and turn an
// object into a string.
void write_kept_json(JsonWriter& out, const JsonText& value) { out.json_value(value.text); }

}  // namespace vexmoor
