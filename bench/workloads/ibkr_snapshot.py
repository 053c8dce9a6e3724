#!/usr/bin/env python3
"""Writes the tws-sim scenario of the IBKR snapshot workload: two managed
accounts with 5,000 positions each, 5,000 open orders (each answered with
an openOrder and an orderStatus) and 410 account-summary rows (29 tags and
176 ledger rows per account). `vexmoor-cli orders` against it fetches all
of it at connect.

Usage: ibkr_snapshot.py OUTPUT.json
"""
import json
import sys

ACCOUNTS = ["DU1000001", "DU1000002"]
POSITIONS_PER_ACCOUNT = 5000
OPEN_ORDERS = 5000
CURRENCIES = ["USD", "EUR", "GBP", "CHF", "JPY", "CAD", "AUD", "NZD", "SEK", "NOK", "DKK",
              "HKD", "SGD", "CNH", "MXN", "ZAR", "PLN", "CZK", "HUF", "ILS", "TRY", "KRW"]
LEDGER_TAGS = ["CashBalance", "TotalCashBalance", "ExchangeRate", "StockMarketValue",
               "NetLiquidationByCurrency", "RealizedPnL", "UnrealizedPnL", "FuturesPNL"]
SUMMARY_TAGS = [
    "AccountType", "NetLiquidation", "TotalCashValue", "SettledCash", "AccruedCash", "BuyingPower",
    "EquityWithLoanValue", "PreviousEquityWithLoanValue", "GrossPositionValue", "RegTEquity",
    "RegTMargin", "SMA", "InitMarginReq", "MaintMarginReq", "AvailableFunds", "ExcessLiquidity",
    "Cushion", "FullInitMarginReq", "FullMaintMarginReq", "FullAvailableFunds",
    "FullExcessLiquidity", "LookAheadNextChange", "LookAheadInitMarginReq",
    "LookAheadMaintMarginReq", "LookAheadAvailableFunds", "LookAheadExcessLiquidity",
    "HighestSeverity", "DayTradesRemaining", "Leverage"]


def symbol(i):
    """Distinct upper-case symbols of up to four letters: A, B, ..., AA, AB, ..."""
    letters = ""
    i += 1
    while i:
        i, r = divmod(i - 1, 26)
        letters = chr(ord("A") + r) + letters
    return letters


def scenario():
    positions = []
    for a, account in enumerate(ACCOUNTS):
        for i in range(POSITIONS_PER_ACCOUNT):
            positions.append({
                "account": account, "conId": 100000 + i, "symbol": symbol(i), "exchange": "NASDAQ",
                "tradingClass": "NMS", "position": (i % 400) - 150 if (i % 400) != 150 else 7,
                "avgCost": f"{10 + (i * 37 + a) % 9000 / 7:.4f}"})
    orders = []
    for i in range(OPEN_ORDERS):
        limit = i % 3 != 0
        order = {
            "orderId": 1000 + i, "account": ACCOUNTS[i % 2], "conId": 100000 + i % POSITIONS_PER_ACCOUNT,
            "symbol": symbol(i % POSITIONS_PER_ACCOUNT), "action": "BUY" if i % 2 else "SELL",
            "orderType": "LMT" if limit else "MKT", "totalQuantity": 1 + i % 250,
            "tif": ["DAY", "GTC", "IOC"][i % 3], "status": "Submitted" if i % 5 else "PreSubmitted",
            "filled": 0}
        if limit:
            order["lmtPrice"] = round(5 + (i * 13) % 5000 / 9, 2)
        orders.append(order)
    summary = {}
    for a, account in enumerate(ACCOUNTS):
        rows = [{"tag": tag, "value": "INDIVIDUAL" if tag == "AccountType" else f"{1000 + 17 * j + a:.2f}",
                 "currency": "" if tag in ("AccountType", "Cushion", "LookAheadNextChange", "HighestSeverity",
                                           "DayTradesRemaining", "Leverage") else "USD"}
                for j, tag in enumerate(SUMMARY_TAGS)]
        ledger = [{"tag": tag, "value": f"{100 + 3 * j + a:.2f}", "currency": currency}
                  for currency in CURRENCIES for j, tag in enumerate(LEDGER_TAGS)]
        summary[account] = {"rows": rows, "ledger": ledger}
    return {
        "server_version": 176,
        "connection_time": "20240229 12:41:55 EST",
        "managed_accounts": ACCOUNTS,
        "next_valid_id": 1,
        "positions": positions,
        "open_orders": orders,
        "account_summary": summary,
    }


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    data = scenario()
    rows = sum(len(v["rows"]) + len(v["ledger"]) for v in data["account_summary"].values())
    assert rows == 410, rows
    with open(sys.argv[1], "w") as out:
        json.dump(data, out, separators=(",", ":"))


if __name__ == "__main__":
    main()
