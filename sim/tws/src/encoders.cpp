/*
 * Builds the field lists of the messages the gateway sends, and sends nothing itself: a function
 * returns a Fields, which the caller hands to Connection::send. The fields are positional, so the
 * order of the add calls is the wire layout, and a field without a value is still added as a
 * placeholder. Where a layout depends on the negotiated server version, the function takes that
 * version and compares it with the kSv thresholds below. Messages that carry a message version at
 * every server version begin through start(). No state is kept between calls.
 */
#include "encoders.hpp"

namespace vexmoor::tws_sim {

namespace {

// Server versions at which a layout changes. A wrong threshold shifts the fields that follow for
// the clients in between, so these must agree with what the client tests on its side.
constexpr int kSvMdSizeMultiplier = 110;
constexpr int kSvAggGroup = 121;
constexpr int kSvUnderlyingInfo = 122;
constexpr int kSvMarketRules = 126;
constexpr int kSvModelsSupport = 103;
constexpr int kSvUnrealizedPnl = 129;
constexpr int kSvMarketCapPrice = 131;
constexpr int kSvRealExpirationDate = 134;
constexpr int kSvRealizedPnl = 135;
constexpr int kSvLastLiquidity = 136;
constexpr int kSvStockType = 152;
constexpr int kSvEncodeMsgAscii7 = 153;
constexpr int kSvFractionalSizeSupport = 163;
constexpr int kSvSizeRules = 164;
constexpr int kSvAdvancedOrderReject = 166;
constexpr int kSvBondIssuerId = 176;

// Message versions written where the server version still carries one.
constexpr int kErrorVersion = 2;
// Written only below server version 131; from there on order_status has no version field.
constexpr int kOrderStatusVersion = 6;
// Written only below server version 164, where contract_data drops the field.
constexpr int kContractDataVersion = 8;
constexpr int kPositionVersion = 3;
// Satisfies every version test of execDetails below server version 136.
constexpr int kExecDetailsVersion = 10;
// The decoders read every tickPrice field from version 3 on.
constexpr int kTickVersion = 6;

// Opens a message with its id and version. Messages that have no version, such as pnl, or lose it
// at some server version, such as exec_details, must add the id themselves instead.
Fields start(int message_id, int version) {
  Fields f;
  f.add_int(message_id).add_int(version);
  return f;
}

// Applied to free text that may hold non-ASCII characters. A client below 153 gets the bytes as
// they stand, since the escaping is only part of the protocol from that version on.
std::string ascii7(int server_version, std::string_view text) {
  if (server_version >= kSvEncodeMsgAscii7) return escape_non_ascii(text);
  return std::string(text);
}

}  // namespace

// Has neither message id nor message version, so it cannot begin with start().
Fields version_answer(int server_version, std::string_view connection_time) {
  Fields f;
  f.add_int(server_version).add(connection_time);
  return f;
}

Fields error_message(int server_version, std::int64_t id, std::int64_t code,
                     std::string_view text) {
  Fields f = start(message_id::kError, kErrorVersion);
  f.add_int(id).add_int(code).add(ascii7(server_version, text));
  // Sent empty rather than left out: at 165 the message has five fields, and from 166 on the
  // client reads a sixth.
  if (server_version >= kSvAdvancedOrderReject) f.add("");  // advancedOrderRejectJson
  return f;
}

Fields next_valid_id(std::int64_t order_id) {
  Fields f = start(message_id::kNextValidId, 1);
  f.add_int(order_id);
  return f;
}

// Joins the accounts into a single field without a trailing comma: DU1 and DU2 give "DU1,DU2". An
// empty list still gives the field, empty.
Fields managed_accounts(const std::vector<std::string>& accounts) {
  std::string joined;
  for (const auto& account : accounts) {
    if (!joined.empty()) joined += ',';
    joined += account;
  }
  Fields f = start(message_id::kManagedAccounts, 1);
  f.add(joined);
  return f;
}

Fields current_time(std::int64_t seconds) {
  Fields f = start(message_id::kCurrentTime, 1);
  f.add_int(seconds);
  return f;
}

Fields position(const PositionRow& row) {
  Fields f = start(message_id::kPosition, kPositionVersion);
  f.add(row.account).add_int(row.con_id).add(row.symbol).add(row.sec_type);
  // Expiry, strike and right are the same for every row; they hold their places so that the
  // multiplier and the fields after it are read correctly.
  f.add("").add("0.0").add("").add(row.multiplier);  // expiry, strike, right, multiplier
  f.add(row.exchange).add(row.currency).add(row.local_symbol).add(row.trading_class);
  f.add(row.position).add(row.avg_cost);
  return f;
}

Fields position_end() { return start(message_id::kPositionEnd, 1); }

// Carries one tag, so a summary of several tags takes one call per row, closed by
// account_summary_end with the same req_id.
Fields account_summary(std::int64_t req_id, const std::string& account, const SummaryRow& row) {
  Fields f = start(message_id::kAccountSummary, 1);
  f.add_int(req_id).add(account).add(row.tag).add(row.value).add(row.currency);
  return f;
}

Fields account_summary_end(std::int64_t req_id) {
  Fields f = start(message_id::kAccountSummaryEnd, 1);
  f.add_int(req_id);
  return f;
}

// At 131 the message version goes from the front and the market cap price comes at the end. Both
// layouts have 12 fields, so the count does not tell them apart: at 130 the second field is the
// version, at 131 it is the order id.
Fields order_status(int server_version, const OrderRecord& order) {
  Fields f;
  f.add_int(message_id::kOrderStatus);
  if (server_version < kSvMarketCapPrice) f.add_int(kOrderStatusVersion);
  f.add_int(order.order_id).add(order.status).add(order.filled).add(order.remaining);
  f.add(order.avg_fill_price).add_int(order.perm_id).add_int(order.parent_id);
  f.add(order.last_fill_price).add_int(order.client_id).add(order.why_held);
  if (server_version >= kSvMarketCapPrice) f.add(order.mkt_cap_price);
  return f;
}

Fields open_order_end() { return start(message_id::kOpenOrderEnd, 1); }

Fields exec_details_end(std::int64_t req_id) {
  Fields f = start(message_id::kExecDetailsEnd, 1);
  f.add_int(req_id);
  return f;
}

// The layout varies at both ends. At 163 the message starts with a version and carries
// md_size_multiplier and size_min_tick; at 164 all three are gone and three size fields close it.
Fields contract_data(int sv, std::int64_t req_id, const ContractDetailsRecord& d) {
  Fields f;
  f.add_int(message_id::kContractData);
  if (sv < kSvSizeRules) f.add_int(kContractDataVersion);
  f.add_int(req_id).add(d.symbol).add(d.sec_type).add(d.last_trade_date).add(d.strike).add(d.right);
  f.add(d.exchange).add(d.currency).add(d.local_symbol).add(d.market_name).add(d.trading_class);
  f.add_int(d.con_id).add(d.min_tick);
  // Present only from 110 to 163, so both bounds are needed.
  if (sv >= kSvMdSizeMultiplier && sv < kSvSizeRules) f.add(d.md_size_multiplier);
  f.add(d.multiplier).add(d.order_types).add(d.valid_exchanges).add_int(d.price_magnifier);
  f.add_int(d.under_con_id)
      .add(ascii7(sv, d.long_name))
      .add(d.primary_exchange)
      .add(d.contract_month);
  f.add(d.industry).add(d.category).add(d.subcategory).add(d.time_zone_id);
  f.add(d.trading_hours).add(d.liquid_hours).add(d.ev_rule).add(d.ev_multiplier);
  // The count tells the client how many pairs follow: two ids give 2 and then four fields, none
  // gives 0 and the next field directly.
  f.add_int(static_cast<std::int64_t>(d.sec_ids.size()));
  for (const auto& [tag, value] : d.sec_ids) f.add(tag).add(value);
  // The tests stand in the order of the fields on the wire, which is also rising version order: a
  // client at 134 gets everything down to real_expiration_date but no stock_type.
  if (sv >= kSvAggGroup) f.add_int(d.agg_group);
  if (sv >= kSvUnderlyingInfo) f.add(d.under_symbol).add(d.under_sec_type);
  if (sv >= kSvMarketRules) f.add(d.market_rule_ids);
  if (sv >= kSvRealExpirationDate) f.add(d.real_expiration_date);
  if (sv >= kSvStockType) f.add(d.stock_type);
  // An equality test on purpose: 163 alone has this single field, which the three size fields
  // replace from 164 on.
  if (sv == kSvFractionalSizeSupport) f.add(d.size_min_tick);
  if (sv >= kSvSizeRules) f.add(d.min_size).add(d.size_increment).add(d.suggested_size_increment);
  return f;
}

Fields contract_data_end(std::int64_t req_id) {
  Fields f = start(message_id::kContractDataEnd, 1);
  f.add_int(req_id);
  return f;
}

// Lists nest here: the sample count comes first, and each sample holds its own count of derivative
// types. The pointers are dereferenced unchecked, so none may be null.
Fields symbol_samples(int sv, std::int64_t req_id,
                      const std::vector<const SymbolSample*>& samples) {
  Fields f;
  f.add_int(message_id::kSymbolSamples)
      .add_int(req_id)
      .add_int(static_cast<std::int64_t>(samples.size()));
  for (const SymbolSample* s : samples) {
    f.add_int(s->con_id).add(s->symbol).add(s->sec_type).add(s->primary_exchange).add(s->currency);
    f.add_int(static_cast<std::int64_t>(s->derivative_sec_types.size()));
    for (const auto& type : s->derivative_sec_types) f.add(type);
    // Belongs inside the loop, because the two fields close each sample rather than the message.
    if (sv >= kSvBondIssuerId) f.add(s->description).add(s->issuer_id);
  }
  return f;
}

// The two thresholds are independent: a client at 130 gets the unrealized figure but not the
// realized one.
Fields pnl(int sv, std::int64_t req_id, const PnlTick& tick) {
  Fields f;
  f.add_int(message_id::kPnl).add_int(req_id).add(tick.daily);
  if (sv >= kSvUnrealizedPnl) f.add(tick.unrealized);
  if (sv >= kSvRealizedPnl) f.add(tick.realized);
  return f;
}

// The value stays last at every version, so its place moves with the optional figures: fifth field
// at 128, sixth at 129, seventh from 135 on.
Fields pnl_single(int sv, std::int64_t req_id, const PnlSingleFigures& figures) {
  Fields f;
  f.add_int(message_id::kPnlSingle).add_int(req_id).add(figures.position).add(figures.daily);
  if (sv >= kSvUnrealizedPnl) f.add(figures.unrealized);
  if (sv >= kSvRealizedPnl) f.add(figures.realized);
  f.add(figures.value);
  return f;
}

Fields exec_details(int sv, std::int64_t req_id, const ExecutionRecord& e) {
  Fields f;
  f.add_int(message_id::kExecDetails);
  if (sv < kSvLastLiquidity) f.add_int(kExecDetailsVersion);
  f.add_int(req_id).add_int(e.order_id);
  f.add_int(e.con_id)
      .add(e.symbol)
      .add(e.sec_type)
      .add("")
      .add("0.0")
      .add("")
      .add("");  // expiry, strike, right, multiplier
  f.add(e.contract_exchange).add(e.currency).add(e.local_symbol).add(e.trading_class);
  f.add(e.exec_id).add(e.time).add(e.account).add(e.venue).add(e.side).add(e.shares).add(e.price);
  f.add_int(e.perm_id).add_int(e.client_id).add_int(0);                // liquidation
  f.add(e.cum_qty).add(e.avg_price).add(e.order_ref).add("").add("");  // evRule, evMultiplier
  if (sv >= kSvModelsSupport) f.add("");                               // modelCode
  if (sv >= kSvLastLiquidity) f.add_int(1);  // lastLiquidity: added liquidity
  return f;
}

// Has no request id. The client matches it to its exec_details message by exec_id, so both must be
// built from the same record.
Fields commission_report(const ExecutionRecord& e) {
  Fields f = start(message_id::kCommissionReport, 1);
  f.add(e.exec_id).add(e.commission).add(e.currency).add(e.realized_pnl);
  // The unset marker rather than 0, which would read as a real yield of zero.
  f.add(kUnsetDouble).add("");  // yield, yieldRedemptionDate
  return f;
}

// Price and size come as finished wire texts and are added as given, so any rounding has to be
// done by the caller.
Fields tick_price(std::int64_t req_id, int tick_type, std::string_view price, std::string_view size,
                  int attributes) {
  Fields f = start(message_id::kTickPrice, kTickVersion);
  f.add_int(req_id).add_int(tick_type).add(price).add(size).add_int(attributes);
  return f;
}

Fields tick_size(std::int64_t req_id, int tick_type, std::string_view size) {
  Fields f = start(message_id::kTickSize, kTickVersion);
  f.add_int(req_id).add_int(tick_type).add(size);
  return f;
}

Fields tick_string(std::int64_t req_id, int tick_type, std::string_view value) {
  Fields f = start(message_id::kTickString, kTickVersion);
  f.add_int(req_id).add_int(tick_type).add(value);
  return f;
}

// Goes without a message version at every server version, hence no start().
Fields tick_req_params(std::int64_t req_id, std::string_view min_tick,
                       std::string_view bbo_exchange, std::int64_t snapshot_permissions) {
  Fields f;
  f.add_int(message_id::kTickReqParams)
      .add_int(req_id)
      .add(min_tick)
      .add(bbo_exchange)
      .add_int(snapshot_permissions);
  return f;
}

Fields tick_snapshot_end(std::int64_t req_id) {
  Fields f = start(message_id::kTickSnapshotEnd, 1);
  f.add_int(req_id);
  return f;
}

Fields market_data_type(std::int64_t req_id, int type) {
  Fields f = start(message_id::kMarketDataType, 1);
  f.add_int(req_id).add_int(type);
  return f;
}

}  // namespace vexmoor::tws_sim
