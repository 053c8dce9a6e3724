/*
 * Decodes seven kinds of domain record from parsed JSON elements, driven by constant tables. Each
 * table pairs a JSON member name with a reader bound to one struct member, a layout joins the
 * table to the record's name, and the read_value overload for the type passes element, layout and
 * output to json::read_record. A record inside another, such as a position's key, comes back in
 * through the overload for its own type. Nearly all behaviour is therefore chosen by which reader
 * a row names. The tables are compile-time constants, so the calls share no changing state here.
 */
#include "model/json/records.hpp"

namespace vexmoor {
namespace {

using json::Field;
using json::field_nan_as_none;
using json::field_number_or_numeric_text;
using json::field_plain;
using json::field_string_or_number;
using json::field_text_members;
using json::field_text_or_none;
using json::RecordLayout;

// The second entry of a row is a function taking the element and the record, here made from a
// pointer to the member it fills. The prices and quantities go through the reader named for NaN,
// the two codes that may come as text or number through another, so a new row needs the reader
// that fits what the platform sends. legRatio and ratioQuantity fill two different members;
// neither is another name for the other.
constexpr Field<OrderLeg> kOrderLegFields[] = {
    {"instrument", field_plain<&OrderLeg::instrument>},
    {"positionEffect", field_plain<&OrderLeg::position_effect>},
    {"price", field_nan_as_none<&OrderLeg::price>},
    {"legRatio", field_nan_as_none<&OrderLeg::leg_ratio>},
    {"quantity", field_nan_as_none<&OrderLeg::quantity>},
    {"filledQuantity", field_nan_as_none<&OrderLeg::filled_quantity>},
    {"remainingQuantity", field_nan_as_none<&OrderLeg::remaining_quantity>},
    {"averagePrice", field_nan_as_none<&OrderLeg::average_price>},
    {"instrumentId", field_string_or_number<&OrderLeg::instrument_id>},
    {"symbol", field_text_or_none<&OrderLeg::symbol>},
    {"positionCode", field_string_or_number<&OrderLeg::position_code>},
    {"ratioQuantity", field_nan_as_none<&OrderLeg::ratio_quantity>},
};
// read_record is given the layout and not the table, so a table takes effect only through the
// layout that names it.
constexpr RecordLayout<OrderLeg> kOrderLeg{"OrderLeg", kOrderLegFields};

// Some names look alike but are kept apart: tif and timeInForce fill separate members, as do
// instrument and instruments. An order that sends only "tif":"DAY" therefore gets tif from this
// table and nothing in time_in_force. The member need not share the key's name either: type goes
// to order_type.
constexpr Field<Order> kOrderFields[] = {
    {"account", field_plain<&Order::account>},
    {"orderId", field_string_or_number<&Order::order_id>},
    {"orderCode", field_plain<&Order::order_code>},
    {"version", field_plain<&Order::version>},
    {"clientOrderId", field_plain<&Order::client_order_id>},
    {"actionCode", field_plain<&Order::action_code>},
    {"legCount", field_plain<&Order::leg_count>},
    {"type", field_plain<&Order::order_type>},
    {"instrument", field_plain<&Order::instrument>},
    {"status", field_plain<&Order::status>},
    {"finalStatus", field_plain<&Order::final_status>},
    {"side", field_plain<&Order::side>},
    {"tif", field_plain<&Order::tif>},
    {"legs", field_plain<&Order::legs>},
    {"issueTime", field_plain<&Order::issue_time>},
    {"transactionTime", field_plain<&Order::transaction_time>},
    {"orderChainId", field_string_or_number<&Order::order_chain_id>},
    {"quantity", field_nan_as_none<&Order::quantity>},
    {"limitPrice", field_nan_as_none<&Order::limit_price>},
    {"averagePrice", field_nan_as_none<&Order::average_price>},
    {"filledQuantity", field_nan_as_none<&Order::filled_quantity>},
    {"remainingQuantity", field_nan_as_none<&Order::remaining_quantity>},
    {"timeInForce", field_plain<&Order::time_in_force>},
    {"stopPrice", field_nan_as_none<&Order::stop_price>},
    {"trailingAmount", field_nan_as_none<&Order::trailing_amount>},
    {"trailingPercent", field_nan_as_none<&Order::trailing_percent>},
    {"parentId", field_string_or_number<&Order::parent_id>},
    {"ocaGroup", field_plain<&Order::oca_group>},
    {"instruments", field_plain<&Order::instruments>},
    {"createdTime", field_plain<&Order::created_time>},
    {"modifiedTime", field_plain<&Order::modified_time>},
    {"lastFillTime", field_plain<&Order::last_fill_time>},
    {"statusDescription", field_text_or_none<&Order::status_description>},
};
constexpr RecordLayout<Order> kOrder{"Order", kOrderFields};

// Only instrumentId has the reader that takes a string or a number; positionCode is read plainly
// here, while OrderLeg and PositionMetric use the more lenient reader for their positionCode.
constexpr Field<PositionKey> kPositionKeyFields[] = {
    {"instrumentId", field_string_or_number<&PositionKey::instrument_id>},
    {"positionCode", field_plain<&PositionKey::position_code>},
};
constexpr RecordLayout<PositionKey> kPositionKey{"PositionKey", kPositionKeyFields};

// The member open_pl has no row, so decoding a position does not set it from the message, although
// write_json writes it as openPl once it is set. takeProfit and stopLoss are held as JSON text and
// not as typed values, which lets write_kept_json put them back as they were kept.
constexpr Field<Position> kPositionFields[] = {
    {"uid", field_plain<&Position::uid>},
    {"accountId", field_plain<&Position::account_id>},
    {"positionKey", field_plain<&Position::position_key>},
    {"quantity", field_plain<&Position::quantity>},
    {"cost", field_plain<&Position::cost>},
    {"costBasis", field_plain<&Position::cost_basis>},
    {"openCost", field_plain<&Position::open_cost>},
    {"marginRate", field_plain<&Position::margin_rate>},
    {"time", field_plain<&Position::time>},
    {"modifiedTime", field_plain<&Position::modified_time>},
    {"userLogin", field_plain<&Position::user_login>},
    {"takeProfit", field_plain<&Position::take_profit>},
    {"stopLoss", field_plain<&Position::stop_loss>},
    {"symbol", field_plain<&Position::symbol>},
};
constexpr RecordLayout<Position> kPosition{"Position", kPositionFields};

// As for orders, type fills a member of another name, instrument_type. additionalFields has a
// reader of its own because it holds names not known beforehand: the result is a list of name and
// text pairs, which write_json turns back into an object.
constexpr Field<Instrument> kInstrumentFields[] = {
    {"id", field_string_or_number<&Instrument::id>},
    {"symbol", field_plain<&Instrument::symbol>},
    {"description", field_plain<&Instrument::description>},
    {"type", field_plain<&Instrument::instrument_type>},
    {"subtype", field_plain<&Instrument::subtype>},
    {"currency", field_plain<&Instrument::currency>},
    {"currencyPrecision", field_plain<&Instrument::currency_precision>},
    {"precision", field_plain<&Instrument::precision>},
    {"pipsSize", field_plain<&Instrument::pips_size>},
    {"quantityIncrement", field_plain<&Instrument::quantity_increment>},
    {"quantityPrecision", field_plain<&Instrument::quantity_precision>},
    {"priceIncrement", field_plain<&Instrument::price_increment>},
    {"lotSize", field_plain<&Instrument::lot_size>},
    {"multiplier", field_plain<&Instrument::multiplier>},
    {"open", field_plain<&Instrument::open>},
    {"tradingHours", field_plain<&Instrument::trading_hours>},
    {"additionalFields", field_text_members<&Instrument::additional_fields>},
};
constexpr RecordLayout<Instrument> kInstrument{"Instrument", kInstrumentFields};

// The last four rows use the reader that also takes a number given as text; the twelve before them
// use the plain one. Moving a row between the groups changes which messages are accepted, not just
// how they are stored.
constexpr Field<AccountMetrics> kAccountMetricsFields[] = {
    {"availableFunds", field_plain<&AccountMetrics::available_funds>},
    {"openPl", field_plain<&AccountMetrics::open_pl>},
    {"equity", field_plain<&AccountMetrics::equity>},
    {"initialMargin", field_plain<&AccountMetrics::initial_margin>},
    {"maintenanceMargin", field_plain<&AccountMetrics::maintenance_margin>},
    {"netLiquidation", field_plain<&AccountMetrics::net_liquidation>},
    {"cashWithoutLoan", field_plain<&AccountMetrics::cash_without_loan>},
    {"stockBuyingPower", field_plain<&AccountMetrics::stock_buying_power>},
    {"settledFunds", field_plain<&AccountMetrics::settled_funds>},
    {"dayClosedPl", field_plain<&AccountMetrics::day_closed_pl>},
    {"dayNetPl", field_plain<&AccountMetrics::day_net_pl>},
    {"dayOpenPl", field_plain<&AccountMetrics::day_open_pl>},
    {"cashBalance", field_number_or_numeric_text<&AccountMetrics::cash_balance>},
    {"availableBalance", field_number_or_numeric_text<&AccountMetrics::available_balance>},
    {"riskLevel", field_number_or_numeric_text<&AccountMetrics::risk_level>},
    {"marginCallLevel", field_number_or_numeric_text<&AccountMetrics::margin_call_level>},
};
constexpr RecordLayout<AccountMetrics> kAccountMetrics{"AccountMetrics", kAccountMetricsFields};

// A nested positionKey names the position as well as the flat members do;
// the flat ones win when both are given.
json::Status position_metric_key(json::Element value, PositionMetric& metric) {
  // Both names are looked up before anything is stored, and each is handled by itself, so a
  // positionKey with only one of them still supplies that one.
  const auto code = json::last_member(value, "positionCode");
  const auto instrument = json::last_member(value, "instrumentId");
  // Stored only while the member is unset, which is how a flat value read earlier survives: with a
  // flat positionCode "A" and a nested one "B", position_code stays "A". If the flat one is
  // missing, it becomes "B".
  if (code && !metric.position_code) metric.position_code = json::string_or_number(*code);
  if (instrument && !metric.instrument_id)
    metric.instrument_id = json::string_or_number(*instrument);
  // The same empty status is returned whatever was found, so a positionKey with neither name
  // leaves the metric as it was and is no error.
  return {};
}

// Nothing here ever fails an entry: the message is read for what it offers.
constexpr Field<PositionMetric> kPositionMetricFields[] = {
    {"uid", field_string_or_number<&PositionMetric::uid>},
    {"accountId", field_string_or_number<&PositionMetric::account_id>},
    {"positionCode", field_string_or_number<&PositionMetric::position_code>},
    {"instrumentId", field_string_or_number<&PositionMetric::instrument_id>},
    {"positionKey", position_metric_key},
    {"fpl", field_number_or_numeric_text<&PositionMetric::open_pl>},
    {"openPl", field_number_or_numeric_text<&PositionMetric::open_pl>},
};
// The rows fpl and openPl both fill open_pl, so either name in a message is enough. When the
// metric is written again, the value appears under openPl alone.
constexpr RecordLayout<PositionMetric> kPositionMetric{"PositionMetric", kPositionMetricFields};

}  // namespace

// This overload and the ones below stay outside the unnamed namespace: the header declares them
// for other files, and argument-dependent lookup finds them in the namespace of the record types.
json::Status read_value(json::Element value, OrderLeg& out) {
  return json::read_record(value, kOrderLeg, out);
}
// The legs of the order are decoded through the OrderLeg overload above, so a change to the leg
// table also changes what is accepted inside an order.
json::Status read_value(json::Element value, Order& out) {
  return json::read_record(value, kOrder, out);
}
json::Status read_value(json::Element value, PositionKey& out) {
  return json::read_record(value, kPositionKey, out);
}
json::Status read_value(json::Element value, Position& out) {
  return json::read_record(value, kPosition, out);
}
json::Status read_value(json::Element value, Instrument& out) {
  return json::read_record(value, kInstrument, out);
}
json::Status read_value(json::Element value, AccountMetrics& out) {
  return json::read_record(value, kAccountMetrics, out);
}
// Unlike the other tables, this one includes a handwritten reader, position_metric_key, which can
// fill two members from one JSON member.
json::Status read_value(json::Element value, PositionMetric& out) {
  return json::read_record(value, kPositionMetric, out);
}

}  // namespace vexmoor
