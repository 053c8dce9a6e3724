/*
 * Decodes the push stream's JSON into the wire records from tables. Each record has a constexpr
 * list pairing a JSON key with the function that stores its value, and a layout that names the
 * record; read_value hands the layout and the caller's object to json::read_record, whose status
 * it returns. The envelope has readers of its own: they keep the account id and the body as
 * undecoded elements of the parsed document, so that the body can be decoded later, once the type
 * is known.
 */
#include "dxtrade/wire_decode.hpp"

#include "dxtrade/wire_envelope.hpp"
#include "model/json/records.hpp"

namespace vexmoor::dxtrade {
namespace {

using json::Field;
using json::field_plain;
using json::Presence;
using json::RecordLayout;

// The order of the rows matters as much as the keys: the array form has no keys, so its first
// element is the id and its third paper_money. A new field needs the same place here as in the
// struct.
constexpr Field<DxTradeAccount> kAccountFields[] = {
    {"id", field_plain<&DxTradeAccount::id>, Presence::required},
    {"accountCode", field_plain<&DxTradeAccount::account_code>},
    {"paperMoney", field_plain<&DxTradeAccount::paper_money>},
    {"cashType", field_plain<&DxTradeAccount::cash_type>},
    {"tradeAssetTypes", field_plain<&DxTradeAccount::trade_asset_types>},
    {"currency", field_plain<&DxTradeAccount::currency>},
};
constexpr RecordLayout<DxTradeAccount> kAccount{"DxTradeAccount", kAccountFields, true};

// The account list is a plain vector, which cannot say "absent" as an optional does, so its row is
// marked defaulted.
constexpr Field<AccountsBody> kAccountsBodyFields[] = {
    {"currentAccount", field_plain<&AccountsBody::current_account>},
    {"availableAccounts", field_plain<&AccountsBody::available_accounts>, Presence::defaulted},
};
constexpr RecordLayout<AccountsBody> kAccountsBody{"AccountsBody", kAccountsBodyFields, true};

constexpr Field<AccountMetricsBody> kAccountMetricsBodyFields[] = {
    {"allMetrics", field_plain<&AccountMetricsBody::all_metrics>},
};
constexpr RecordLayout<AccountMetricsBody> kAccountMetricsBody{"AccountMetricsBody",
                                                               kAccountMetricsBodyFields, true};

constexpr Field<ShortLocateDestinationsBody> kShortLocateFields[] = {
    {"destinationCodes", field_plain<&ShortLocateDestinationsBody::destination_codes>,
     Presence::defaulted},
};
constexpr RecordLayout<ShortLocateDestinationsBody> kShortLocate{"ShortLocateDestinationsBody",
                                                                 kShortLocateFields, true};

constexpr Field<QuoteWire> kQuoteFields[] = {
    {"symbol", field_plain<&QuoteWire::symbol>}, {"bid", field_plain<&QuoteWire::bid>},
    {"ask", field_plain<&QuoteWire::ask>},       {"markPrice", field_plain<&QuoteWire::mark_price>},
    {"date", field_plain<&QuoteWire::date>},
};
constexpr RecordLayout<QuoteWire> kQuote{"QuoteWire", kQuoteFields, true};

constexpr Field<TradeWire> kTradeFields[] = {
    {"symbol", field_plain<&TradeWire::symbol>},
    {"last", field_plain<&TradeWire::last>},
    {"volume", field_plain<&TradeWire::volume>},
    {"quantity", field_plain<&TradeWire::quantity>},
    {"time", field_plain<&TradeWire::time>},
    {"lastDirection", field_plain<&TradeWire::last_direction>},
};
constexpr RecordLayout<TradeWire> kTrade{"TradeWire", kTradeFields, true};

constexpr Field<SummaryWire> kSummaryFields[] = {
    {"symbol", field_plain<&SummaryWire::symbol>},
    {"dayHigh", field_plain<&SummaryWire::day_high>},
    {"dayLow", field_plain<&SummaryWire::day_low>},
    {"dayOpen", field_plain<&SummaryWire::day_open>},
    {"dayClosePrice", field_plain<&SummaryWire::day_close_price>},
    {"prevDayClose", field_plain<&SummaryWire::prev_day_close>},
    {"openInterest", field_plain<&SummaryWire::open_interest>},
    {"quantity", field_plain<&SummaryWire::quantity>},
};
constexpr RecordLayout<SummaryWire> kSummary{"SummaryWire", kSummaryFields, true};

// The view stored here points into the parsed document and is no copy. A type of another kind,
// such as 5 or null, fails the whole envelope.
json::Status read_type(json::Element value, WsEnvelope& out) {
  if (value.get_string().get(out.message_type) != simdjson::SUCCESS) {
    return json::invalid_type(value, "a string");
  }
  return {};
}
// Takes an element of whatever kind without a check; what it means is left to the code that uses
// the envelope.
json::Status keep_account_id(json::Element value, WsEnvelope& out) {
  out.account_id = value;
  return {};
}
// Cannot decode yet: in an object "body" may stand before "type", and the type decides the body's
// form.
json::Status keep_body(json::Element value, WsEnvelope& out) {
  out.body = value;
  return {};
}

// Only the type must be there. A missing account id or body leaves the member as it was before the
// read, which is why read_value fills both beforehand.
constexpr Field<WsEnvelope> kEnvelopeFields[] = {
    {"type", read_type, Presence::required},
    {"accountId", keep_account_id, Presence::defaulted},
    {"body", keep_body, Presence::defaulted},
};
constexpr RecordLayout<WsEnvelope> kEnvelope{"WsEnvelope", kEnvelopeFields, true};

}  // namespace

json::Element json_null() {
  // One per thread, gone with the thread that decoded with it: a stream
  // reader still running while the program's statics are destroyed never
  // meets a destroyed document.
  thread_local simdjson::dom::parser parser;
  // Parsed once per thread, then handed out again by each call. The element refers to memory of
  // the parser above, so that parser must be declared first and must not parse anything else.
  thread_local const json::Element null = parser.parse("null", 4).value_unsafe();
  return null;
}

json::Status read_value(json::Element value, WsEnvelope& out) {
  // Both are set before the record is read: a default-constructed element belongs to no document
  // and must not be used, and an envelope that is reused would keep the elements of its previous
  // message.
  out.account_id = json_null();
  out.body = json_null();
  return json::read_record(value, kEnvelope, out);
}

json::Status read_value(json::Element value, DxTradeAccount& out) {
  return json::read_record(value, kAccount, out);
}
json::Status read_value(json::Element value, AccountsBody& out) {
  return json::read_record(value, kAccountsBody, out);
}
json::Status read_value(json::Element value, AccountMetricsBody& out) {
  return json::read_record(value, kAccountMetricsBody, out);
}
json::Status read_value(json::Element value, ShortLocateDestinationsBody& out) {
  return json::read_record(value, kShortLocate, out);
}
json::Status read_value(json::Element value, QuoteWire& out) {
  return json::read_record(value, kQuote, out);
}
json::Status read_value(json::Element value, TradeWire& out) {
  return json::read_record(value, kTrade, out);
}
json::Status read_value(json::Element value, SummaryWire& out) {
  return json::read_record(value, kSummary, out);
}

}  // namespace vexmoor::dxtrade
