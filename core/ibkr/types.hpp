// Turning what TWS reports into the domain records: accounts, metrics,
// positions, orders, symbol hits and instruments.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tws/messages.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor::ibkr {

// The tags asked of reqAccountSummary, in this order. "$LEDGER:ALL" brings
// the ledger rows, among them UnrealizedPnL and RealizedPnL.
inline constexpr std::string_view kAccountSummaryTags =
    "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,"
    "EquityWithLoanValue,PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,"
    "SMA,InitMarginReq,MaintMarginReq,AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,"
    "FullMaintMarginReq,FullAvailableFunds,FullExcessLiquidity,LookAheadNextChange,"
    "LookAheadInitMarginReq,LookAheadMaintMarginReq,LookAheadAvailableFunds,"
    "LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER:ALL";

// A managed-account code as an Account; paper exactly when it starts "DU";
// in USD until the account summary gives its currency.
Account account_from_ibkr(const std::string& identifier);

// Collected summary values (tag to number) as metrics; a field is present
// exactly when its tag was collected.
AccountMetrics metrics_from_summary(const std::map<std::string, double>& values);

// The metrics sent for one P&L update: the update's own figures, the rest
// from the account summary taken for it (all absent without one).
AccountMetrics metrics_from_pnl(const tws::Pnl& update,
                                const std::optional<AccountMetrics>& summary);

Position position_from_ibkr(const tws::Position& row);

// An open order report, with the latest status report of the same order id
// when there is one (nullptr otherwise).
Order order_from_ibkr(const tws::OpenOrder& open_order, const tws::OrderStatus* status);
// The open order and status reports of one open-orders answer, in arrival
// order, in the batches the client handed them over in.
using OrderReports = std::vector<std::vector<tws::OpenOrdersItem>>;
// Each open order report as an order, in arrival order, with the latest
// status report of its id that came before it.
std::vector<Order> orders_from_reports(const OrderReports& reports);
// A status report's figures over an order's: status, filled and remaining
// quantities, and the average fill price when there is one.
void apply_order_status(Order& order, const tws::OrderStatus& status);
// An order known only from its status report, with the account, symbol and
// side of its execution when one came (nullptr otherwise).
Order order_from_status(const tws::OrderStatus& status, const tws::Execution* execution);

// TWS order status to ours: PENDING, WORKING, FILLED, CANCELLED, REJECTED;
// any other text with its ASCII letters upper-cased, every other byte as it
// came.
std::string normalize_order_status(std::string_view status);

// "Stock", "ForexPair", ... for a TWS security type code; Other("X") for a
// code X outside the table.
std::string security_type_name(std::string_view code);

SymbolSuggest symbol_suggest_from_ibkr(const tws::ContractDescription& entry);

Instrument instrument_from_ibkr(const tws::ContractDetails& details);

}  // namespace vexmoor::ibkr
