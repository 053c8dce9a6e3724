// openOrder (message 5) in TWS's layout for server versions 100..176, with
// the values TWS writes for an ordinary stock order.
#include "encoders.hpp"

namespace vexmoor::tws_sim {

namespace {

constexpr int kSvPeggedToBenchmark = 102;
constexpr int kSvModelsSupport = 103;
constexpr int kSvSoftDollarTier = 106;
constexpr int kSvCashQty = 111;
constexpr int kSvAutoPriceForHedge = 141;
constexpr int kSvWhatIfExtFields = 142;
constexpr int kSvOrderContainer = 145;
constexpr int kSvDPegOrders = 148;
constexpr int kSvPriceMgmtAlgo = 151;
constexpr int kSvDuration = 158;
constexpr int kSvPostToAts = 160;
constexpr int kSvAutoCancelParent = 162;
constexpr int kSvPegBestPegMidOffsets = 170;

// The message version sent below kSvOrderContainer; every version test of
// the layout is true from 34 on.
constexpr int kOpenOrderVersion = 34;

void add_contract(Fields& f, const OrderRecord& o) {
  f.add_int(o.con_id).add(o.symbol).add(o.sec_type);
  f.add("").add("0").add("?");  // expiry, strike, right ("?" for stocks, as TWS writes it)
  f.add("");                    // multiplier
  f.add(o.exchange).add(o.currency).add(o.local_symbol).add(o.trading_class);
}

void add_order_head(Fields& f, int sv, const OrderRecord& o) {
  f.add(o.action).add(o.total_quantity).add(o.order_type).add(o.lmt_price).add(o.aux_price);
  f.add(o.tif).add(o.oca_group).add(o.account);
  f.add("").add_int(0).add(o.order_ref);  // openClose, origin, orderRef
  f.add_int(o.client_id).add_int(o.perm_id);
  f.add_bool(o.outside_rth).add_bool(false).add("0");  // outsideRth, hidden, discretionaryAmt
  f.add("").add("");                                   // goodAfterTime, sharesAllocation
  f.add("").add("").add("").add("");                   // faGroup, faMethod, faPercentage, faProfile
  if (sv >= kSvModelsSupport) f.add("");               // modelCode
  f.add("").add("0").add("");                          // goodTillDate, rule80A, percentOffset
  f.add("").add_int(0).add("").add_int(
      -1);       // settlingFirm, shortSaleSlot, designatedLocation, exemptCode
  f.add_int(0);  // auctionStrategy
  f.add("").add("").add("").add("").add("");          // startingPrice .. stockRangeUpper
  f.add(kUnsetInt);                                   // displaySize
  f.add_bool(false).add_bool(false).add_bool(false);  // blockOrder, sweepToFill, allOrNone
  f.add("").add_int(3);                               // minQty, ocaType
  f.add_bool(false).add_bool(false).add("");          // eTradeOnly, firmQuoteOnly, nbboPriceCap
  f.add_int(o.parent_id).add_int(0);                  // parentId, triggerMethod
  f.add("").add_int(0);                               // volatility, volatilityType
  f.add(o.delta_neutral_order_type).add("");          // deltaNeutralOrderType, deltaNeutralAuxPrice
  if (!o.delta_neutral_order_type.empty()) {
    f.add_int(0).add("").add("").add("");  // conId, settlingFirm, clearingAccount, clearingIntent
    f.add("?").add_bool(false).add_int(0).add(
        "");  // openClose, shortSale, shortSaleSlot, designatedLocation
  }
  f.add_int(0).add_int(0);                            // continuousUpdate, referencePriceType
  f.add(o.trail_stop_price).add(o.trailing_percent);  // trailStopPrice, trailingPercent
  f.add("").add("");                                  // basisPoints, basisPointsType
  f.add("");                                          // comboLegsDescrip
  f.add_int(0).add_int(0).add_int(0);  // comboLegs, orderComboLegs, smartComboRoutingParams counts
  f.add("").add("").add(
      kUnsetDouble);          // scaleInitLevelSize, scaleSubsLevelSize, scalePriceIncrement
  f.add("").add_bool(false);  // hedgeType, optOutSmartRouting
  f.add("").add("IB").add_bool(false);  // clearingAccount, clearingIntent, notHeld
  f.add_bool(false).add("");            // deltaNeutralContract present, algoStrategy
  f.add_bool(false).add_bool(false);    // solicited, whatIf
}

void add_order_state(Fields& f, int sv, const OrderRecord& o) {
  f.add(o.status);
  if (sv >= kSvWhatIfExtFields) {
    for (int i = 0; i < 6; ++i) f.add(kUnsetDouble);  // margin before/change values
  }
  f.add(kUnsetDouble).add(kUnsetDouble).add(kUnsetDouble);  // margin after values
  f.add(kUnsetDouble).add(kUnsetDouble).add(kUnsetDouble);  // commission, min, max
  f.add("").add("");                                        // commissionCurrency, warningText
}

void add_order_tail(Fields& f, int sv, const OrderRecord& o) {
  f.add_bool(false).add_bool(false);  // randomizeSize, randomizePrice
  if (sv >= kSvPeggedToBenchmark) {
    if (o.order_type == "PEG BENCH") f.add_int(0).add_bool(false).add("0").add("0").add("");
    f.add_int(0).add("None");  // conditions count, adjustedOrderType
    f.add(kUnsetDouble);       // triggerPrice
    f.add(o.trail_stop_price.empty() ? std::string(kUnsetDouble)
                                     : o.trail_stop_price);  // trailStopPrice again
    for (int i = 0; i < 4; ++i) f.add(kUnsetDouble);  // lmtPriceOffset .. adjustedTrailingAmount
    f.add_int(0);                                     // adjustableTrailingUnit
  }
  if (sv >= kSvSoftDollarTier) f.add("").add("").add("");
  if (sv >= kSvCashQty) f.add("0.0");
  if (sv >= kSvAutoPriceForHedge) f.add_bool(true);
  if (sv >= kSvOrderContainer) f.add_bool(false);
  if (sv >= kSvDPegOrders) f.add_bool(false);
  if (sv >= kSvPriceMgmtAlgo) f.add_bool(false);
  if (sv >= kSvDuration) f.add(kUnsetInt);
  if (sv >= kSvPostToAts) f.add(kUnsetInt);
  if (sv >= kSvAutoCancelParent) f.add_bool(false);
  if (sv >= kSvPegBestPegMidOffsets) {
    f.add(kUnsetInt).add(kUnsetInt);  // minTradeQty, minCompeteSize
    f.add(kUnsetDouble)
        .add(kUnsetDouble)
        .add(kUnsetDouble);  // competeAgainstBestOffset, midOffsets
  }
}

}  // namespace

Fields open_order(int server_version, const OrderRecord& order) {
  Fields f;
  f.add_int(message_id::kOpenOrder);
  if (server_version < kSvOrderContainer) f.add_int(kOpenOrderVersion);
  f.add_int(order.order_id);
  add_contract(f, order);
  add_order_head(f, server_version, order);
  add_order_state(f, server_version, order);
  add_order_tail(f, server_version, order);
  return f;
}

}  // namespace vexmoor::tws_sim
