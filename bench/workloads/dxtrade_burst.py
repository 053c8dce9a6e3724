#!/usr/bin/env python3
"""Writes the dxtrade-sim scenario of the DXtrade burst workload: one burst of
about 10 MB on connecting, made of a 5-MB INSTRUMENTS message (20,000
instruments), 2,000 working orders and 500 positions of the current account,
then 20,000 QUOTE and TRADE entries (20 messages of 1,000 each, one frame each,
right after the burst). Quote updates of the simulator's own are off, so every
run receives the same bytes.

    dxtrade_burst.py OUT.json [--one-frame]

--one-frame puts the whole first burst into one frame (the heaviest case for
the reader: one frame holds everything)."""
import json
import random
import sys

INSTRUMENTS = 20_000
ORDERS = 2_000
POSITIONS = 500
QUOTE_MESSAGES = 10  # and as many TRADE messages
ENTRIES_PER_MESSAGE = 1_000
ACCOUNT = "D1001"


def symbol(i):
    return f"SYM{i:05d}"


def instrument(g, i):
    forex = g.random() < 0.5
    return {
        "id": 100000 + i,
        "symbol": symbol(i),
        "description": f"Generated instrument {i}",
        "type": "FOREX" if forex else "STOCK",
        "currency": "USD",
        "currencyPrecision": 2,
        "precision": 5 if forex else 2,
        "pipsSize": 0.0001 if forex else 0.01,
        "quantityIncrement": 1000 if forex else 1,
        "lotSize": 100000 if forex else 1,
        "multiplier": 1,
        "open": g.random() < 0.9,
        "additionalFields": {"exchange": "XGEN", "sector": f"S{i % 17}"},
    }


def price(g):
    return round(g.uniform(1, 500), 5)


def order(g, i):
    sym = symbol(g.randrange(INSTRUMENTS))
    side = "BUY" if g.random() < 0.5 else "SELL"
    quantity = g.randrange(1, 50) * 100
    created = 1_700_000_000_000 + g.randrange(90_000_000)
    return {
        "account": f"default:{ACCOUNT}",
        "orderId": 500_000_000 + i,
        "orderCode": f"OC-{i}",
        "version": 1,
        "clientOrderId": f"dx-{g.randrange(1 << 28):08x}",
        "actionCode": "NEW",
        "legCount": 1,
        "type": "LIMIT",
        "instrument": sym,
        "status": "WORKING",
        "finalStatus": False,
        "side": side,
        "legs": [{"instrument": sym, "positionEffect": "OPENING", "price": price(g),
                  "legRatio": 1, "quantity": quantity, "filledQuantity": 0,
                  "remainingQuantity": quantity, "averagePrice": "NaN"}],
        "orderChainId": 900_000_000 + i,
        "quantity": quantity if side == "BUY" else -quantity,
        "limitPrice": price(g),
        "averagePrice": "NaN",
        "filledQuantity": 0,
        "remainingQuantity": quantity,
        "timeInForce": "GTC",
        "instruments": {sym: {"id": 100000 + i % INSTRUMENTS, "type": "STOCK"}},
        "createdTime": created,
        "modifiedTime": created + g.randrange(5000),
    }


def position(g, i):
    return {
        "uid": f"pos-{i}",
        "accountId": f"default:{ACCOUNT}",
        "positionKey": {"instrumentId": 100000 + i, "positionCode": f"PC{i}"},
        "symbol": symbol(i),
        "quantity": g.randrange(-500, 500) or 1,
        "cost": price(g),
        "costBasis": price(g),
        "openCost": price(g),
        "marginRate": 0.05,
        "time": 1_700_000_000_000 + g.randrange(9_000_000),
        "modifiedTime": 1_700_000_000_000 + g.randrange(9_000_000),
        "userLogin": "demo",
        "takeProfit": None,
        "stopLoss": None,
    }


def quotes(g, first):
    out = []
    for i in range(first, first + ENTRIES_PER_MESSAGE):
        bid = price(g)
        out.append({"symbol": symbol(i), "bid": bid, "ask": round(bid + 0.0002, 5),
                    "markPrice": bid, "date": 1_700_000_000_000 + i})
    return out


def trades(g, first):
    out = []
    for i in range(first, first + ENTRIES_PER_MESSAGE):
        out.append({"symbol": symbol(i), "last": price(g), "volume": g.randrange(1, 1_000_000),
                    "quantity": g.randrange(1, 1000), "time": 1_700_000_000_000 + i,
                    "lastDirection": "UP" if g.random() < 0.5 else "DOWN"})
    return out


def scenario(one_frame):
    g = random.Random(18)
    timeline = []
    for k in range(QUOTE_MESSAGES):
        first = k * ENTRIES_PER_MESSAGE
        timeline.append({"message": {"type": "QUOTE", "accountId": None, "body": quotes(g, first)}})
        timeline.append({"message": {"type": "TRADE", "accountId": None, "body": trades(g, first)}})
    return {
        "description": "DXtrade burst workload: about 10 MB on connecting",
        "accounts": [{
            "id": ACCOUNT, "accountCode": "DEMO-1001", "paperMoney": True, "currency": "USD",
            "tradeAssetTypes": ["FOREX", "STOCK"],
            "positions": [position(g, i) for i in range(POSITIONS)],
            "orders": [order(g, i) for i in range(ORDERS)],
        }],
        "instruments": [instrument(g, i) for i in range(INSTRUMENTS)],
        "quote_interval_ms": 0,
        "stream": {"burst_in_one_frame": one_frame, "timeline": timeline},
    }


def main(argv):
    if len(argv) < 2 or argv[1].startswith("-"):
        sys.exit(__doc__)
    one_frame = "--one-frame" in argv[2:]
    with open(argv[1], "w", encoding="utf-8") as out:
        json.dump(scenario(one_frame), out, separators=(",", ":"))


if __name__ == "__main__":
    main(sys.argv)
