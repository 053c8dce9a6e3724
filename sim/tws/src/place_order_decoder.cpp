// placeOrder (message 3) as TWS reads it for server versions 100..176,
// including the blocks that only some orders carry.
#include <cmath>
#include <string>

#include "request_decoder.hpp"

namespace vexmoor::tws_sim {

namespace {

constexpr int kSvPeggedToBenchmark = 102;
constexpr int kSvModelsSupport = 103;
constexpr int kSvExtOperator = 105;
constexpr int kSvSoftDollarTier = 106;
constexpr int kSvCashQty = 111;
constexpr int kSvDecisionMaker = 138;
constexpr int kSvMifidExecution = 139;
constexpr int kSvAutoPriceForHedge = 141;
constexpr int kSvOrderContainer = 145;
constexpr int kSvDPegOrders = 148;
constexpr int kSvPriceMgmtAlgo = 151;
constexpr int kSvDuration = 158;
constexpr int kSvPostToAts = 160;
constexpr int kSvAutoCancelParent = 162;
constexpr int kSvAdvancedOrderReject = 166;
constexpr int kSvManualOrderTime = 169;
constexpr int kSvPegBestPegMidOffsets = 170;
constexpr int kSvFractionalPositions = 101;
// The version field placeOrder carries below kSvOrderContainer.
constexpr std::int64_t kPlaceOrderVersion = 45;

// Records the fields read by `read` into a fresh object appended to `list`.
template <class Read>
void read_into(FieldCursor& c, ordered_json& list, Read read) {
  ordered_json* outer = c.target();
  ordered_json item = ordered_json::object();
  c.set_target(&item);
  read();
  c.set_target(outer);
  list.push_back(std::move(item));
}

std::int64_t read_count(FieldCursor& c, const char* name) {
  const std::int64_t count = c.integer(name);
  if (count < 0) throw DecodeError(RequestProblem::Unreadable, std::string(name) + " is negative");
  return count;
}

void read_tag_values(FieldCursor& c, const char* count_name, const char* list_name) {
  const std::int64_t count = read_count(c, count_name);
  ordered_json list = ordered_json::array();
  for (std::int64_t i = 0; i < count; ++i) {
    read_into(c, list, [&] {
      c.str("tag");
      c.str("value");
    });
  }
  (*c.target())[list_name] = std::move(list);
}

void read_combo_block(FieldCursor& c) {
  const std::int64_t legs = read_count(c, "comboLegsCount");
  ordered_json list = ordered_json::array();
  for (std::int64_t i = 0; i < legs; ++i) {
    read_into(c, list, [&] {
      c.integer("conId");
      c.integer("ratio");
      c.str("action");
      c.str("exchange");
      c.integer("openClose");
      c.integer("shortSaleSlot");
      c.str("designatedLocation");
      c.integer("exemptCode");
    });
  }
  (*c.target())["comboLegs"] = std::move(list);
  const std::int64_t prices = read_count(c, "orderComboLegsCount");
  ordered_json price_list = ordered_json::array();
  for (std::int64_t i = 0; i < prices; ++i) {
    read_into(c, price_list, [&] { c.dbl_max("price"); });
  }
  (*c.target())["orderComboLegs"] = std::move(price_list);
  read_tag_values(c, "smartComboRoutingParamsCount", "smartComboRoutingParams");
}

void read_delta_neutral_block(FieldCursor& c) {
  c.integer("deltaNeutralConId");
  c.str("deltaNeutralSettlingFirm");
  c.str("deltaNeutralClearingAccount");
  c.str("deltaNeutralClearingIntent");
  c.str("deltaNeutralOpenClose");
  c.boolean("deltaNeutralShortSale");
  c.integer("deltaNeutralShortSaleSlot");
  c.str("deltaNeutralDesignatedLocation");
}

void read_scale_block(FieldCursor& c) {
  c.dbl_max("scalePriceAdjustValue");
  c.int_max("scalePriceAdjustInterval");
  c.dbl_max("scaleProfitOffset");
  c.boolean("scaleAutoReset");
  c.int_max("scaleInitPosition");
  c.int_max("scaleInitFillQty");
  c.boolean("scaleRandomPercent");
}

void read_condition(FieldCursor& c) {
  const std::int64_t type = c.integer("type");
  switch (type) {
    case 1:  // price
      c.str("conjunction");
      c.boolean("isMore");
      c.str("price");
      c.integer("conId");
      c.str("exchange");
      c.integer("triggerMethod");
      return;
    case 3:  // time
      c.str("conjunction");
      c.boolean("isMore");
      c.str("time");
      return;
    case 4:  // margin
      c.str("conjunction");
      c.boolean("isMore");
      c.str("percent");
      return;
    case 5:  // execution
      c.str("conjunction");
      c.str("secType");
      c.str("exchange");
      c.str("symbol");
      return;
    case 6:  // volume
      c.str("conjunction");
      c.boolean("isMore");
      c.str("volume");
      c.integer("conId");
      c.str("exchange");
      return;
    case 7:  // percent change
      c.str("conjunction");
      c.boolean("isMore");
      c.str("changePercent");
      c.integer("conId");
      c.str("exchange");
      return;
    default:
      throw DecodeError(RequestProblem::Unreadable,
                        "unknown order condition type " + std::to_string(type));
  }
}

void read_conditions(FieldCursor& c) {
  const std::int64_t count = read_count(c, "conditionsCount");
  if (count == 0) return;
  ordered_json list = ordered_json::array();
  for (std::int64_t i = 0; i < count; ++i) read_into(c, list, [&] { read_condition(c); });
  (*c.target())["conditions"] = std::move(list);
  c.boolean("conditionsIgnoreRth");
  c.boolean("conditionsCancelOrder");
}

void read_contract(FieldCursor& c) {
  c.integer("contract.conId");
  c.str("contract.symbol");
  c.str("contract.secType");
  c.str("contract.lastTradeDateOrContractMonth");
  c.dbl("contract.strike");
  c.str("contract.right");
  c.str("contract.multiplier");
  c.str("contract.exchange");
  c.str("contract.primaryExchange");
  c.str("contract.currency");
  c.str("contract.localSymbol");
  c.str("contract.tradingClass");
  c.str("contract.secIdType");
  c.str("contract.secId");
}

}  // namespace

void decode_place_order(FieldCursor& c, int sv) {
  if (sv < kSvOrderContainer) c.version(kPlaceOrderVersion);
  c.request_id("orderId");
  read_contract(c);
  const std::string sec_type = (*c.target())["contract.secType"].get<std::string>();
  const std::string exchange = (*c.target())["contract.exchange"].get<std::string>();

  c.str("action");
  if (sv >= kSvFractionalPositions) {
    c.decimal("totalQuantity");
  } else {
    c.integer("totalQuantity");
  }
  const std::string order_type = c.str("orderType");
  c.dbl_max("lmtPrice");
  c.dbl_max("auxPrice");
  c.str("tif");
  c.str("ocaGroup");
  c.str("account");
  c.str("openClose");
  c.integer("origin");
  c.str("orderRef");
  c.boolean("transmit");
  c.integer("parentId");
  c.boolean("blockOrder");
  c.boolean("sweepToFill");
  c.integer("displaySize");
  c.integer("triggerMethod");
  c.boolean("outsideRth");
  c.boolean("hidden");
  if (sec_type == "BAG") read_combo_block(c);
  c.str("sharesAllocation");
  c.dbl("discretionaryAmt");
  c.str("goodAfterTime");
  c.str("goodTillDate");
  c.str("faGroup");
  c.str("faMethod");
  c.str("faPercentage");
  c.str("faProfile");
  if (sv >= kSvModelsSupport) c.str("modelCode");
  c.integer("shortSaleSlot");
  c.str("designatedLocation");
  c.integer("exemptCode");
  c.integer("ocaType");
  c.str("rule80A");
  c.str("settlingFirm");
  c.boolean("allOrNone");
  c.int_max("minQty");
  c.dbl_max("percentOffset");
  c.boolean("eTradeOnly");
  c.boolean("firmQuoteOnly");
  c.dbl_max("nbboPriceCap");
  c.integer("auctionStrategy");
  c.dbl_max("startingPrice");
  c.dbl_max("stockRefPrice");
  c.dbl_max("delta");
  c.dbl_max("stockRangeLower");
  c.dbl_max("stockRangeUpper");
  c.boolean("overridePercentageConstraints");
  c.dbl_max("volatility");
  c.int_max("volatilityType");
  const std::string delta_neutral_order_type = c.str("deltaNeutralOrderType");
  c.dbl_max("deltaNeutralAuxPrice");
  if (!delta_neutral_order_type.empty()) read_delta_neutral_block(c);
  c.boolean("continuousUpdate");
  c.int_max("referencePriceType");
  c.dbl_max("trailStopPrice");
  c.dbl_max("trailingPercent");
  c.int_max("scaleInitLevelSize");
  c.int_max("scaleSubsLevelSize");
  const auto scale_price_increment = c.dbl_max("scalePriceIncrement");
  if (scale_price_increment && *scale_price_increment > 0) read_scale_block(c);
  c.str("scaleTable");
  c.str("activeStartTime");
  c.str("activeStopTime");
  if (!c.str("hedgeType").empty()) c.str("hedgeParam");
  c.boolean("optOutSmartRouting");
  c.str("clearingAccount");
  c.str("clearingIntent");
  c.boolean("notHeld");
  if (c.boolean("deltaNeutralContractPresent")) {
    c.integer("deltaNeutralContract.conId");
    c.dbl("deltaNeutralContract.delta");
    c.dbl("deltaNeutralContract.price");
  }
  if (!c.str("algoStrategy").empty()) read_tag_values(c, "algoParamsCount", "algoParams");
  c.str("algoId");
  c.boolean("whatIf");
  c.str("orderMiscOptions");
  c.boolean("solicited");
  c.boolean("randomizeSize");
  c.boolean("randomizePrice");
  if (sv >= kSvPeggedToBenchmark) {
    if (order_type == "PEG BENCH") {
      c.integer("referenceContractId");
      c.boolean("isPeggedChangeAmountDecrease");
      c.dbl("peggedChangeAmount");
      c.dbl("referenceChangeAmount");
      c.str("referenceExchangeId");
    }
    read_conditions(c);
    c.str("adjustedOrderType");
    c.dbl("triggerPrice");
    c.dbl("lmtPriceOffset");
    c.dbl("adjustedStopPrice");
    c.dbl("adjustedStopLimitPrice");
    c.dbl("adjustedTrailingAmount");
    c.integer("adjustableTrailingUnit");
  }
  if (sv >= kSvExtOperator) c.str("extOperator");
  if (sv >= kSvSoftDollarTier) {
    c.str("softDollarTier.name");
    c.str("softDollarTier.value");
  }
  if (sv >= kSvCashQty) c.dbl_max("cashQty");
  if (sv >= kSvDecisionMaker) {
    c.str("mifid2DecisionMaker");
    c.str("mifid2DecisionAlgo");
  }
  if (sv >= kSvMifidExecution) {
    c.str("mifid2ExecutionTrader");
    c.str("mifid2ExecutionAlgo");
  }
  if (sv >= kSvAutoPriceForHedge) c.boolean("dontUseAutoPriceForHedge");
  if (sv >= kSvOrderContainer) c.boolean("isOmsContainer");
  if (sv >= kSvDPegOrders) c.boolean("discretionaryUpToLimitPrice");
  if (sv >= kSvPriceMgmtAlgo) c.int_max("usePriceMgmtAlgo");
  if (sv >= kSvDuration) c.int_max("duration");
  if (sv >= kSvPostToAts) c.int_max("postToAts");
  if (sv >= kSvAutoCancelParent) c.boolean("autoCancelParent");
  if (sv >= kSvAdvancedOrderReject) c.str("advancedErrorOverride");
  if (sv >= kSvManualOrderTime) c.str("manualOrderTime");
  if (sv >= kSvPegBestPegMidOffsets) {
    if (exchange == "IBKRATS") c.int_max("minTradeQty");
    if (order_type == "PEG BEST") {
      c.int_max("minCompeteSize");
      const auto offset = c.dbl_max("competeAgainstBestOffset");
      if (offset && std::isinf(*offset)) {
        c.dbl_max("midOffsetAtWhole");
        c.dbl_max("midOffsetAtHalf");
      }
    } else if (order_type == "PEG MID") {
      c.dbl_max("midOffsetAtWhole");
      c.dbl_max("midOffsetAtHalf");
    }
  }
}

}  // namespace vexmoor::tws_sim
