#include "encode.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "framing.hpp"

namespace tws::wire {

namespace {

// Outgoing message ids.
enum OutId : int {
  kReqMktData = 1,
  kCancelMktData = 2,
  kPlaceOrder = 3,
  kCancelOrder = 4,
  kReqExecutions = 7,
  kReqContractDetails = 9,
  kReqIds = 8,
  kReqAllOpenOrders = 16,
  kReqManagedAccts = 17,
  kReqMarketDataType = 59,
  kReqPositions = 61,
  kReqAccountSummary = 62,
  kCancelAccountSummary = 63,
  kCancelPositions = 64,
  kStartApi = 71,
  kReqMatchingSymbols = 81,
  kReqPnl = 92,
  kCancelPnl = 93,
  kReqPnlSingle = 94,
  kCancelPnlSingle = 95,
};

// What the unset plain doubles of the adjustable-stop block are written as
// (the spelling TWS itself emits).
constexpr std::string_view kUnsetDouble = "1.7976931348623157E308";

// The gateway refuses anything outside printable ASCII; a NUL would even
// split the field. Checked here so nothing malformed reaches the socket.
Result<void> check_text(std::string_view what, std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte > 126)
      return Failure{
          fmt::format("{} holds a character the TWS API does not accept (only printable "
                      "ASCII): {:#04x}",
                      what, byte)};
  }
  return {};
}

Failure unsupported(std::string_view request, int server_version, int needed) {
  return Failure{fmt::format("the gateway's server version {} does not support {} (needs {})",
                             server_version, request, needed)};
}

std::string bare(int id, int version) { return FrameBuilder().add(id).add(version).finish(); }

}  // namespace

std::string encode_handshake(int min_version, int max_version) {
  const std::string range = min_version == max_version
                                ? fmt::format("v{}", min_version)
                                : fmt::format("v{}..{}", min_version, max_version);
  std::string out("API\0", 4);
  const auto length = static_cast<std::uint32_t>(range.size());
  out.push_back(static_cast<char>((length >> 24) & 0xFF));
  out.push_back(static_cast<char>((length >> 16) & 0xFF));
  out.push_back(static_cast<char>((length >> 8) & 0xFF));
  out.push_back(static_cast<char>(length & 0xFF));
  out += range;
  return out;
}

std::string encode_start_api(int client_id) {
  return FrameBuilder().add(kStartApi).add(2).add(client_id).add_empty().finish();
}

std::string encode_req_ids() { return FrameBuilder().add(kReqIds).add(1).add(1).finish(); }

std::string encode_req_managed_accounts() { return bare(kReqManagedAccts, 1); }

Result<std::string> encode_req_account_summary(int request_id, std::string_view group,
                                               std::string_view tags) {
  if (auto ok = check_text("the account summary group", group); !ok) return std::move(ok).failure();
  if (auto ok = check_text("the account summary tags", tags); !ok) return std::move(ok).failure();
  return FrameBuilder()
      .add(kReqAccountSummary)
      .add(1)
      .add(request_id)
      .add(group)
      .add(tags)
      .finish();
}

std::string encode_cancel_account_summary(int request_id) {
  return FrameBuilder().add(kCancelAccountSummary).add(1).add(request_id).finish();
}

std::string encode_req_positions() { return bare(kReqPositions, 1); }
std::string encode_cancel_positions() { return bare(kCancelPositions, 1); }
std::string encode_req_all_open_orders() { return bare(kReqAllOpenOrders, 1); }

Result<std::string> encode_req_pnl(int server_version, int request_id, std::string_view account) {
  if (server_version < kVersionPnl) return unsupported("P&L requests", server_version, kVersionPnl);
  if (auto ok = check_text("the account", account); !ok) return std::move(ok).failure();
  return FrameBuilder().add(kReqPnl).add(request_id).add(account).add_empty().finish();
}

std::string encode_cancel_pnl(int request_id) {
  return FrameBuilder().add(kCancelPnl).add(request_id).finish();
}

Result<std::string> encode_req_pnl_single(int server_version, int request_id,
                                          std::string_view account, int con_id) {
  if (server_version < kVersionPnl)
    return unsupported("position P&L requests", server_version, kVersionPnl);
  if (auto ok = check_text("the account", account); !ok) return std::move(ok).failure();
  return FrameBuilder()
      .add(kReqPnlSingle)
      .add(request_id)
      .add(account)
      .add_empty()
      .add(con_id)
      .finish();
}

std::string encode_cancel_pnl_single(int request_id) {
  return FrameBuilder().add(kCancelPnlSingle).add(request_id).finish();
}

Result<std::string> encode_req_executions(int request_id, const ExecutionFilter& filter) {
  const std::pair<const char*, const std::string*> texts[] = {
      {"the execution filter's account", &filter.account},
      {"the execution filter's time", &filter.time},
      {"the execution filter's symbol", &filter.symbol},
      {"the execution filter's security type", &filter.sec_type},
      {"the execution filter's exchange", &filter.exchange},
      {"the execution filter's side", &filter.side},
  };
  for (const auto& [what, text] : texts) {
    if (auto ok = check_text(what, *text); !ok) return std::move(ok).failure();
  }
  return FrameBuilder()
      .add(kReqExecutions)
      .add(3)
      .add(request_id)
      .add(filter.client_id)
      .add(filter.account)
      .add(filter.time)
      .add(filter.symbol)
      .add(filter.sec_type)
      .add(filter.exchange)
      .add(filter.side)
      .finish();
}

namespace {

// The order type's text, and which prices it carries.
std::string_view order_type_text(OrderType type) {
  switch (type) {
    case OrderType::Market:
      return "MKT";
    case OrderType::Limit:
      return "LMT";
    case OrderType::Stop:
      return "STP";
    case OrderType::StopLimit:
      return "STP LMT";
    case OrderType::Trailing:
      return "TRAIL";
  }
  return "MKT";
}

Result<void> check_price(std::string_view what, const std::optional<double>& price, bool required) {
  if (!price) {
    if (required)
      return Failure{fmt::format("a {} order needs a {}", what.substr(0, what.find(' ')), what)};
    return {};
  }
  if (!std::isfinite(*price)) return Failure{fmt::format("the {} is not a finite number", what)};
  return {};
}

}  // namespace

Result<std::string> encode_place_order(int sv, int order_id, const StockOrder& order) {
  if (auto ok = check_text("the symbol", order.symbol); !ok) return std::move(ok).failure();
  if (auto ok = check_text("the account", order.account); !ok) return std::move(ok).failure();
  if (auto ok = check_text("the OCA group", order.oca_group); !ok) return std::move(ok).failure();
  if (!std::isfinite(order.quantity)) return Failure{"the order quantity is not a finite number"};
  if (sv < 101 && order.quantity != std::floor(order.quantity))
    return Failure{fmt::format("the gateway's server version {} takes whole quantities only", sv)};
  const bool limit = order.type == OrderType::Limit || order.type == OrderType::StopLimit;
  const bool stop = order.type == OrderType::Stop || order.type == OrderType::StopLimit;
  const bool trailing = order.type == OrderType::Trailing;
  if (limit && !order.limit_price) return Failure{"a limit order needs a limit price"};
  if (limit && !std::isfinite(*order.limit_price))
    return Failure{"the limit price is not a finite number"};
  if (stop) {
    if (auto ok = check_price("stop price", order.aux_price, true); !ok)
      return std::move(ok).failure();
  }
  if (trailing) {
    if (!order.aux_price && !order.trailing_percent)
      return Failure{"a trailing stop needs an amount or a percentage"};
    if (auto ok = check_price("trailing amount", order.aux_price, false); !ok)
      return std::move(ok).failure();
    if (auto ok = check_price("trailing percentage", order.trailing_percent, false); !ok)
      return std::move(ok).failure();
  }
  const bool aux = stop || (trailing && !order.trailing_percent);

  FrameBuilder f;
  f.add(kPlaceOrder);
  if (sv < 145) f.add(45);
  f.add(order_id);
  // Contract: a stock routed by SMART in US dollars.
  f.add(0).add(order.symbol).add("STK").add_empty().add("0.0").add_empty().add_empty();
  f.add("SMART").add_empty().add("USD").add_empty().add_empty().add_empty().add_empty();
  // Main order fields.
  f.add(order.action == Action::Buy ? "BUY" : "SELL");
  f.add_decimal(order.quantity);
  f.add(order_type_text(order.type));
  if (limit) {
    f.add_decimal(*order.limit_price);
  } else {
    f.add_empty();
  }
  if (aux) {
    f.add_decimal(*order.aux_price);  // the stop price, or the trailing amount
  } else {
    f.add_empty();
  }
  switch (order.tif) {
    case TimeInForce::Day:
      f.add("DAY");
      break;
    case TimeInForce::Gtc:
      f.add("GTC");
      break;
    case TimeInForce::Ioc:
      f.add("IOC");
      break;
  }
  f.add(order.oca_group);
  f.add(order.account);
  f.add_empty();  // openClose
  f.add(0);       // origin: customer
  f.add(order.order_ref);
  f.add(order.transmit);
  f.add(order.parent_id);
  f.add(false).add(false).add(0).add(0).add(false).add(false);  // blockOrder .. hidden
  f.add_empty();                                                // sharesAllocation
  f.add(0);                                                     // discretionaryAmt
  f.add_empty().add_empty();                                    // goodAfterTime, goodTillDate
  f.add_empty().add_empty().add_empty().add_empty();  // faGroup, faMethod, faPercentage, faProfile
  if (sv >= 103) f.add_empty();                       // modelCode
  f.add(0).add_empty().add(-1).add(0);   // shortSaleSlot, designatedLocation, exemptCode, ocaType
  f.add_empty().add_empty().add(false);  // rule80A, settlingFirm, allOrNone
  f.add_empty().add_empty();             // minQty, percentOffset
  f.add(false).add(false).add_empty();   // eTradeOnly, firmQuoteOnly, nbboPriceCap
  f.add(0);                              // auctionStrategy
  f.add_empty().add_empty().add_empty().add_empty().add_empty();  // startingPrice ..
                                                                  // stockRangeUpper
  f.add(false);                                                   // overridePercentageConstraints
  f.add_empty().add_empty();                                      // volatility, volatilityType
  f.add_empty().add_empty();  // deltaNeutralOrderType, deltaNeutralAuxPrice
  f.add(false);               // continuousUpdate
  f.add_empty().add_empty();  // referencePriceType, trailStopPrice: TWS starts the trail itself
  if (trailing && order.trailing_percent) {
    f.add_decimal(*order.trailing_percent);
  } else {
    f.add_empty();
  }
  f.add_empty()
      .add_empty()
      .add_empty();  // scaleInitLevelSize, scaleSubsLevelSize, scalePriceIncrement
  f.add_empty().add_empty().add_empty();  // scaleTable, activeStartTime, activeStopTime
  f.add_empty();                          // hedgeType
  f.add(false);                           // optOutSmartRouting
  f.add_empty().add_empty();              // clearingAccount, clearingIntent
  f.add(false).add(false);                // notHeld, deltaNeutralContract present
  f.add_empty().add_empty();              // algoStrategy, algoId
  f.add(false);                           // whatIf
  f.add_empty();                          // orderMiscOptions
  f.add(false).add(false).add(false);     // solicited, randomizeSize, randomizePrice
  if (sv >= 102) {
    f.add(0);                                         // conditions count
    f.add_empty();                                    // adjustedOrderType
    for (int i = 0; i < 5; ++i) f.add(kUnsetDouble);  // trigger .. adjustedTrailingAmount
    f.add(0);                                         // adjustableTrailingUnit
  }
  if (sv >= 105) f.add_empty();              // extOperator
  if (sv >= 106) f.add_empty().add_empty();  // softDollarTier name, value
  if (sv >= 111) f.add_empty();              // cashQty
  if (sv >= 138) f.add_empty().add_empty();  // mifid2DecisionMaker, mifid2DecisionAlgo
  if (sv >= 139) f.add_empty().add_empty();  // mifid2ExecutionTrader, mifid2ExecutionAlgo
  if (sv >= 141) f.add(false);               // dontUseAutoPriceForHedge
  if (sv >= 145) f.add(false);               // isOmsContainer
  if (sv >= 148) f.add(false);               // discretionaryUpToLimitPrice
  if (sv >= 151) f.add_empty();              // usePriceMgmtAlgo
  if (sv >= 158) f.add_empty();              // duration
  if (sv >= 160) f.add_empty();              // postToAts
  if (sv >= 162) f.add(false);               // autoCancelParent
  if (sv >= 166) f.add_empty();              // advancedErrorOverride
  if (sv >= 169) f.add_empty();              // manualOrderTime
  return f.finish();
}

std::string encode_cancel_order(int sv, int order_id) {
  FrameBuilder f;
  f.add(kCancelOrder).add(1).add(order_id);
  if (sv >= 169) f.add_empty();  // manualOrderCancelTime
  return f.finish();
}

Result<std::string> encode_req_matching_symbols(int sv, int request_id, std::string_view pattern) {
  if (sv < kVersionMatchingSymbols)
    return unsupported("symbol searches", sv, kVersionMatchingSymbols);
  if (auto ok = check_text("the search text", pattern); !ok) return std::move(ok).failure();
  return FrameBuilder().add(kReqMatchingSymbols).add(request_id).add(pattern).finish();
}

Result<std::string> encode_req_contract_details(int sv, int request_id, std::string_view symbol) {
  if (auto ok = check_text("the symbol", symbol); !ok) return std::move(ok).failure();
  FrameBuilder f;
  f.add(kReqContractDetails).add(8).add(request_id);
  f.add(0).add(symbol).add("STK").add_empty().add("0.0").add_empty().add_empty();
  f.add("SMART").add_empty().add("USD").add_empty().add_empty();
  f.add(false);                  // includeExpired
  f.add_empty().add_empty();     // secIdType, secId
  if (sv >= 176) f.add_empty();  // issuerId
  return f.finish();
}

Result<std::string> encode_req_mkt_data(int sv, int request_id, std::string_view symbol,
                                        bool snapshot) {
  if (auto ok = check_text("the symbol", symbol); !ok) return std::move(ok).failure();
  FrameBuilder f;
  f.add(kReqMktData).add(11).add(request_id);
  f.add(0).add(symbol).add("STK").add_empty().add("0.0").add_empty().add_empty();
  f.add("SMART").add_empty().add("USD").add_empty().add_empty();
  f.add(false);   // deltaNeutralContract present
  f.add_empty();  // genericTickList: the default ticks
  f.add(snapshot);
  if (sv >= kVersionRegulatorySnapshot) f.add(false);  // regulatorySnapshot (may be charged)
  f.add_empty();                                       // mktDataOptions
  return f.finish();
}

std::string encode_cancel_mkt_data(int request_id) {
  return FrameBuilder().add(kCancelMktData).add(1).add(request_id).finish();
}

std::string encode_req_market_data_type(int market_data_type) {
  return FrameBuilder().add(kReqMarketDataType).add(1).add(market_data_type).finish();
}

}  // namespace tws::wire
