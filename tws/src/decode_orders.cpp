// openOrder, orderStatus, execDetails, execDetailsEnd and commissionReport.
#include "decode_internal.hpp"

namespace tws::wire::detail {

namespace {

using Fields = std::span<const std::string_view>;

// Skips `count` groups of `width` fields, where `count` came from the wire.
void skip_groups(FieldReader& r, std::int32_t count, std::size_t width) {
  if (count < 0) {
    r.mark_bad("a count is negative");
    return;
  }
  const auto total = static_cast<std::size_t>(count) * width;
  if (r.require(total)) r.skip(total);
}

// Walks the order conditions. False when a condition type is unknown: its
// width cannot be known, and nothing after it is needed.
bool skip_conditions(FieldReader& r, std::int32_t count) {
  if (count < 0) {
    r.mark_bad("a count is negative");
    return true;
  }
  if (count == 0) return true;
  if (!r.require(static_cast<std::size_t>(count))) return true;
  for (std::int32_t i = 0; i < count && r.ok(); ++i) {
    switch (r.int32()) {
      case 1:
        r.skip(6);
        break;  // price
      // NOLINTNEXTLINE(bugprone-branch-clone): one case per condition type, as the wire lists them
      case 3:
        r.skip(3);
        break;  // time
      case 4:
        r.skip(3);
        break;  // margin
      case 5:
        r.skip(4);
        break;  // execution
      // NOLINTNEXTLINE(bugprone-branch-clone): as above
      case 6:
        r.skip(5);
        break;  // volume
      case 7:
        r.skip(5);
        break;  // percent change
      default:
        return false;
    }
  }
  r.skip(2);  // conditionsIgnoreRth, conditionsCancelOrder
  return true;
}

}  // namespace

Message decode_open_order(Fields fields, int sv) {
  FieldReader r(fields);
  // From 145 there is no message version; every version test then holds.
  const std::int32_t v = sv < 145 ? r.int32() : sv;
  OpenOrder o;
  o.order_id = r.int32();
  Contract& c = o.contract;
  c.con_id = r.int32();
  c.symbol = r.text();
  c.sec_type = r.text();
  c.last_trade_date_or_contract_month = r.text();
  c.strike = r.decimal();
  c.right = r.text();
  if (v >= 32) c.multiplier = r.text();
  c.exchange = r.text();
  c.currency = r.text();
  c.local_symbol = r.text();
  if (v >= 32) c.trading_class = r.text();

  o.action = r.text();
  o.total_quantity = r.quantity();
  o.order_type = r.text();
  o.limit_price = v < 29 ? std::optional<double>(r.decimal()) : r.decimal_max();
  o.aux_price = v < 30 ? std::optional<double>(r.decimal()) : r.decimal_max();
  o.tif = r.text();
  o.oca_group = r.text();
  o.account = r.text();
  r.skip(2);  // openClose, origin
  o.order_ref = r.text();
  o.client_id = r.int32();
  o.perm_id = r.int64();
  o.outside_rth = r.boolean();
  r.skip(3);                // hidden, discretionaryAmt, goodAfterTime
  r.skip();                 // sharesAllocation
  r.skip(4);                // faGroup, faMethod, faPercentage, faProfile
  if (sv >= 103) r.skip();  // modelCode: gated by the server version, not by v
  r.skip(
      6);  // goodTillDate, rule80A, percentOffset, settlingFirm, shortSaleSlot, designatedLocation
  if (v >= 23) r.skip();  // exemptCode
  r.skip(6);  // auctionStrategy, startingPrice, stockRefPrice, delta, stockRangeLower/Upper
  r.skip();   // displaySize
  if (v >= 9 && v < 18) r.skip();  // rthOnly
  r.skip(5);                       // blockOrder, sweepToFill, allOrNone, minQty, ocaType
  r.skip(3);                       // eTradeOnly, firmQuoteOnly, nbboPriceCap
  o.parent_id = r.int32();
  r.skip(3);  // triggerMethod, volatility, volatilityType
  // TWS writes "None" here for ordinary orders, and the block follows.
  const bool delta_neutral = !r.view().empty();
  r.skip();  // deltaNeutralAuxPrice
  if (delta_neutral) {
    if (v >= 27) r.skip(4);  // conId, settlingFirm, clearingAccount, clearingIntent
    if (v >= 31) r.skip(4);  // openClose, shortSale, shortSaleSlot, designatedLocation
  }
  r.skip(2);  // continuousUpdate, referencePriceType
  o.trail_stop_price = r.decimal_max();
  if (v >= 30) o.trailing_percent = r.decimal_max();
  r.skip(3);  // basisPoints, basisPointsType, comboLegsDescrip
  if (v >= 29) {
    skip_groups(r, r.int32(), 8);  // combo legs
    skip_groups(r, r.int32(), 1);  // order combo leg prices
  }
  if (v >= 26) skip_groups(r, r.int32(), 2);  // smart combo routing params
  r.skip(2);  // scaleInitLevelSize, scaleSubsLevelSize (below v 20: unused, init)
  const std::optional<double> scale_price_increment = r.decimal_max();
  if (v >= 28 && scale_price_increment && *scale_price_increment > 0) r.skip(7);
  if (v >= 24 && !r.view().empty()) r.skip();  // hedgeType, hedgeParam
  if (v >= 25) r.skip();                       // optOutSmartRouting
  r.skip(2);                                   // clearingAccount, clearingIntent
  if (v >= 22) r.skip();                       // notHeld
  if (v >= 20 && r.boolean()) r.skip(3);       // delta-neutral contract
  if (v >= 21 && !r.view().empty()) skip_groups(r, r.int32(), 2);  // algo params
  if (v >= 33) r.skip();                                           // solicited
  r.skip();                                                        // whatIf
  o.status = r.text();

  // Nothing after the status is kept; walking it checks the layout.
  if (sv >= 142) r.skip(6);  // what-if margins before/change
  r.skip(8);                 // margins after, commissions, commissionCurrency, warningText
  if (v >= 34) r.skip(2);    // randomizeSize, randomizePrice
  if (sv >= 102) {
    if (o.order_type == "PEG BENCH") r.skip(5);
    if (!skip_conditions(r, r.int32())) return finish(r, kInOpenOrder, std::move(o));
    r.skip(2);  // adjustedOrderType, triggerPrice
    // The broker's decoders take the stop price from here when it is set.
    if (const auto trail_stop = r.decimal_max()) o.trail_stop_price = trail_stop;
    r.skip(5);  // limit price offset, adjusted stop and limit, trailing amount and unit
  }
  if (sv >= 106) r.skip(3);  // soft dollar tier
  if (sv >= 111) r.skip();   // cashQty
  if (sv >= 141) r.skip();   // dontUseAutoPriceForHedge
  if (sv >= 145) r.skip();   // isOmsContainer
  if (sv >= 148) r.skip();   // discretionaryUpToLimitPrice
  if (sv >= 151) r.skip();   // usePriceMgmtAlgo
  if (sv >= 158) r.skip();   // duration
  if (sv >= 160) r.skip();   // postToAts
  if (sv >= 162) r.skip();   // autoCancelParent
  if (sv >= 170) r.skip(5);  // PEG BEST / PEG MID fields
  return finish(r, kInOpenOrder, std::move(o));
}

Message decode_order_status(Fields fields, int sv) {
  FieldReader r(fields);
  const std::int32_t v = sv < 131 ? r.int32() : sv;
  OrderStatus m;
  m.order_id = r.int32();
  m.status = r.text();
  m.filled = r.quantity();
  m.remaining = r.quantity();
  m.avg_fill_price = r.decimal();
  if (v >= 2) m.perm_id = r.int64();
  if (v >= 3) m.parent_id = r.int32();
  if (v >= 4) m.last_fill_price = r.decimal();
  if (v >= 5) m.client_id = r.int32();
  if (v >= 6) m.why_held = r.text();
  if (sv >= 131) m.mkt_cap_price = r.decimal();
  return finish(r, kInOrderStatus, std::move(m));
}

Message decode_exec_details(Fields fields, int sv) {
  FieldReader r(fields);
  const std::int32_t v = sv < 136 ? r.int32() : sv;
  Execution m;
  if (v >= 7) m.request_id = r.int32();
  m.order_id = r.int32();
  Contract& c = m.contract;
  if (v >= 5) c.con_id = r.int32();
  c.symbol = r.text();
  c.sec_type = r.text();
  c.last_trade_date_or_contract_month = r.text();
  c.strike = r.decimal();
  c.right = r.text();
  if (v >= 9) c.multiplier = r.text();
  c.exchange = r.text();
  c.currency = r.text();
  c.local_symbol = r.text();
  if (v >= 10) c.trading_class = r.text();
  m.exec_id = r.text();
  m.time = r.text();
  m.account = r.text();
  m.exchange = r.text();
  m.side = r.text();
  m.shares = r.quantity();
  m.price = r.decimal();
  if (v >= 2) m.perm_id = r.int64();
  if (v >= 3) m.client_id = r.int32();
  if (v >= 4) r.skip();  // liquidation
  if (v >= 6) {
    m.cum_qty = r.quantity();
    m.avg_price = r.decimal();
  }
  if (v >= 8) m.order_ref = r.text();
  if (v >= 9) r.skip(2);  // evRule, evMultiplier
  if (sv >= 103) m.model_code = r.text();
  if (sv >= 136) r.skip();  // lastLiquidity
  // An answer to reqExecutions that does not decode still ends its request.
  std::optional<std::int32_t> request_id;
  if (v >= 7) request_id = request_id_at(fields, sv < 136 ? 2 : 1);
  return finish(r, kInExecDetails, std::move(m), request_id);
}

Message decode_exec_details_end(Fields fields) {
  FieldReader r(fields);
  r.skip();  // version
  ExecutionsEnd m{r.int32()};
  return finish(r, kInExecDetailsEnd, m, request_id_at(fields, 2));
}

Message decode_commission_report(Fields fields) {
  FieldReader r(fields);
  r.skip();  // version
  CommissionReport m;
  m.exec_id = r.text();
  m.commission = r.decimal_or_unset();
  m.currency = r.text();
  m.realized_pnl = r.decimal_or_unset();
  m.yield = r.decimal_or_unset();
  m.yield_redemption_date = r.int32();
  return finish(r, kInCommissionReport, std::move(m));
}

}  // namespace tws::wire::detail
