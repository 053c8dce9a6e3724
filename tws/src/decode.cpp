#include <limits>

#include "decode.hpp"
#include "decode_internal.hpp"
#include "field_reader.hpp"

namespace tws::wire {

std::optional<std::int32_t> detail::request_id_at(std::span<const std::string_view> fields,
                                                  std::size_t index) {
  if (index >= fields.size()) return std::nullopt;
  const auto value = parse_integer(fields[index], false);
  if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

namespace {

using detail::finish;
using detail::request_id_at;
using Fields = std::span<const std::string_view>;

Message decode_error(Fields fields, int sv) {
  FieldReader r(fields);
  const std::int32_t version = r.int32();
  ErrorMessage m;
  if (r.ok() && version < 2) {
    // The oldest form: the whole message is one text.
    m.text = r.text();
    return finish(r, kInError, std::move(m));
  }
  m.id = r.int32();
  m.code = r.int32();
  m.text = sv >= 153 ? decode_unicode_escapes(r.view()) : r.text();
  if (sv >= 166) m.advanced_order_reject_json = decode_unicode_escapes(r.view());
  return finish(r, kInError, std::move(m), request_id_at(fields, 2));
}

Message decode_next_valid_id(Fields fields) {
  FieldReader r(fields);
  r.skip();  // version
  NextValidId m{r.int32()};
  return finish(r, kInNextValidId, m);
}

Message decode_managed_accounts(Fields fields) {
  FieldReader r(fields);
  r.skip();  // version
  const std::string_view list = r.view();
  ManagedAccounts m;
  std::size_t start = 0;
  while (r.ok() && start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view item = list.substr(start, comma - start);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (!item.empty()) m.accounts.emplace_back(item);
    start = comma + 1;
  }
  return finish(r, kInManagedAccounts, std::move(m));
}

Message decode_account_summary(Fields fields) {
  FieldReader r(fields);
  r.skip();  // version
  AccountSummaryRow m;
  m.request_id = r.int32();
  m.account = r.text();
  m.tag = r.text();
  m.value = r.text();
  m.currency = r.text();
  return finish(r, kInAccountSummary, std::move(m), request_id_at(fields, 2));
}

Message decode_account_summary_end(Fields fields) {
  FieldReader r(fields);
  r.skip();  // version
  AccountSummaryEnd m{r.int32()};
  return finish(r, kInAccountSummaryEnd, m, request_id_at(fields, 2));
}

Message decode_position(Fields fields) {
  FieldReader r(fields);
  const std::int32_t version = r.int32();
  Position m;
  m.account = r.text();
  Contract& c = m.contract;
  c.con_id = r.int32();
  c.symbol = r.text();
  c.sec_type = r.text();
  c.last_trade_date_or_contract_month = r.text();
  c.strike = r.decimal();
  c.right = r.text();
  c.multiplier = r.text();
  c.exchange = r.text();
  c.currency = r.text();
  c.local_symbol = r.text();
  if (version >= 2) c.trading_class = r.text();
  m.position = r.quantity();
  if (version >= 3) m.avg_cost = r.decimal();
  return finish(r, kInPosition, std::move(m));
}

template <class T>
Message decode_bare_end(Fields fields, int message_id) {
  FieldReader r(fields);
  r.skip();  // version
  return finish(r, message_id, T{});
}

Message decode_pnl(Fields fields, int sv) {
  FieldReader r(fields);
  Pnl m;
  m.request_id = r.int32();
  m.daily = r.decimal_or_unset();
  if (sv >= 129) m.unrealized = r.decimal_or_unset();
  if (sv >= 135) m.realized = r.decimal_or_unset();
  return finish(r, kInPnl, m, request_id_at(fields, 1));
}

Message decode_pnl_single(Fields fields, int sv) {
  FieldReader r(fields);
  PnlSingle m;
  m.request_id = r.int32();
  m.position = r.quantity();
  m.daily = r.decimal_or_unset();
  if (sv >= 129) m.unrealized = r.decimal_or_unset();
  if (sv >= 135) m.realized = r.decimal_or_unset();
  m.value = r.decimal_or_unset();
  return finish(r, kInPnlSingle, m, request_id_at(fields, 1));
}

Message decode_contract_data_end(Fields fields) {
  FieldReader r(fields);
  r.skip();  // version
  ContractDetailsEnd m{r.int32()};
  return finish(r, kInContractDataEnd, m, request_id_at(fields, 2));
}

}  // namespace

Message decode(std::span<const std::string_view> fields, int sv) {
  if (fields.empty()) return Undecodable{-1, std::nullopt, "an empty message"};
  const auto id = parse_integer(fields[0], false);
  if (!id || *id < 0 || *id > std::numeric_limits<int>::max())
    return Undecodable{-1, std::nullopt, "the message id is not a number"};
  const int message_id = static_cast<int>(*id);
  switch (message_id) {
    case kInOrderStatus:
      return detail::decode_order_status(fields, sv);
    case kInError:
      return decode_error(fields, sv);
    case kInOpenOrder:
      return detail::decode_open_order(fields, sv);
    case kInNextValidId:
      return decode_next_valid_id(fields);
    case kInContractData:
      return detail::decode_contract_data(fields, sv);
    case kInExecDetails:
      return detail::decode_exec_details(fields, sv);
    case kInManagedAccounts:
      return decode_managed_accounts(fields);
    case kInContractDataEnd:
      return decode_contract_data_end(fields);
    case kInOpenOrderEnd:
      return decode_bare_end<OpenOrderEnd>(fields, message_id);
    case kInExecDetailsEnd:
      return detail::decode_exec_details_end(fields);
    case kInCommissionReport:
      return detail::decode_commission_report(fields);
    case kInPosition:
      return decode_position(fields);
    case kInPositionEnd:
      return decode_bare_end<PositionEnd>(fields, message_id);
    case kInAccountSummary:
      return decode_account_summary(fields);
    case kInAccountSummaryEnd:
      return decode_account_summary_end(fields);
    case kInSymbolSamples:
      return detail::decode_symbol_samples(fields, sv);
    case kInPnl:
      return decode_pnl(fields, sv);
    case kInPnlSingle:
      return decode_pnl_single(fields, sv);
    case kInTickPrice:
      return detail::decode_tick_price(fields, sv);
    case kInTickSize:
      return detail::decode_tick_size(fields);
    case kInTickString:
      return detail::decode_tick_string(fields);
    case kInTickGeneric:
      return detail::decode_tick_generic(fields);
    case kInTickReqParams:
      return detail::decode_tick_req_params(fields);
    case kInTickSnapshotEnd:
      return detail::decode_tick_snapshot_end(fields);
    case kInMarketDataType:
      return detail::decode_market_data_type(fields);
    default:
      return Skipped{message_id};
  }
}

}  // namespace tws::wire
