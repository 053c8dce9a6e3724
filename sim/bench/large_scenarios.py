#!/usr/bin/env python3
"""Measures both simulators with large scenarios: 20,000 instruments (an
INSTRUMENTS message of about 9 MB), 20,000 quotes, 5,000 working orders, and
steady quotes of every symbol every 300 ms. Prints, per step, the wall time
and the simulator's CPU time so far (on a busy machine the CPU time is the
figure to compare).

    sim/bench/large_scenarios.py BUILD_DIR     # e.g. build-release

Talks only to the simulators it starts on 127.0.0.1.
"""
import base64
import json
import os
import random
import re
import socket
import struct
import subprocess
import sys
import tempfile
import time

INSTRUMENTS = 20000
ORDERS = 5000


def symbol(i):
    return f"S{i:05d}"


def scenarios():
    rng = random.Random(7)
    instruments, quotes = [], []
    for i in range(INSTRUMENTS):
        instruments.append({
            "id": 100000 + i, "symbol": symbol(i), "description": f"Simulated instrument number {i}",
            "type": "STOCK", "subtype": "COMMON", "currency": "USD", "currencyPrecision": 2, "precision": 2,
            "pipsSize": 0.01, "quantityIncrement": 1, "quantityPrecision": 0, "priceIncrement": 0.01, "lotSize": 1,
            "multiplier": 1, "open": True, "tradingHours": "Mon-Fri 09:30 - 16:00 America/New_York",
            "additionalFields": {"exchange": "NASDAQ"}})
        bid = round(rng.uniform(5, 500), 2)
        quotes.append({"symbol": symbol(i), "bid": bid, "ask": round(bid + 0.02, 2)})
    orders = []
    for i in range(ORDERS):
        s, oid = symbol(i), 800000 + i
        orders.append({
            "orderId": oid, "orderCode": f"SIM{oid}", "version": 1, "clientOrderId": f"gwt-uid-{i}",
            "actionCode": "NEW", "legCount": 1, "type": "LIMIT", "status": "WORKING", "finalStatus": False,
            "legs": [{"instrument": s, "positionEffect": "OPENING", "price": 10.5, "legRatio": 1, "quantity": 10,
                      "filledQuantity": 0, "remainingQuantity": 10}],
            "orderChainId": oid, "quantity": 10, "limitPrice": 10.5, "filledQuantity": 0, "remainingQuantity": 10,
            "timeInForce": "GTC", "instruments": {s: {"id": 100000 + i, "symbol": s}},
            "createdTime": 1717574400000, "modifiedTime": 1717574400000})
    dxtrade = {"accounts": [{"id": 1001, "accountCode": "BIG", "paperMoney": True, "orders": orders}],
               "instruments": instruments, "quotes": quotes, "quote_interval_ms": 300,
               "steady_quotes": {"interval_ms": 300}, "order_outcome": {"result": "filled", "delay_ms": 100}}
    tws = {"open_orders": [{"orderId": 1000 + i, "symbol": symbol(i), "action": "BUY", "totalQuantity": 10,
                            "orderType": "LMT", "lmtPrice": 10.5} for i in range(ORDERS)],
           "positions": [{"conId": 100000 + i, "symbol": symbol(i), "position": 10, "avgCost": 12.5}
                         for i in range(ORDERS)],
           "market_data": {"quotes": [{"symbol": q["symbol"], "conId": 100000 + i, "bid": q["bid"], "ask": q["ask"],
                                       "last": q["bid"], "volume": 1000} for i, q in enumerate(quotes)]},
           "steady_quotes": {"interval_ms": 300}}
    return dxtrade, tws


class Sim:
    def __init__(self, program, scenario_path):
        self.process = subprocess.Popen([program, "--scenario", scenario_path, "--port", "0"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        start = time.time()
        self.port = int(self.process.stdout.readline())
        self.report("start-up", start)

    def cpu(self):
        fields = open(f"/proc/{self.process.pid}/stat").read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def report(self, step, start, detail=""):
        print(f"  {step:<34} {time.time() - start:7.3f} s wall, {self.cpu():6.2f} s CPU so far {detail}")

    def stop(self):
        self.process.stdin.close()
        self.process.wait()


class Reader:
    """Buffered reads from a socket, without copying what is left each time."""

    def __init__(self, sock):
        self.sock, self.buffer, self.at = sock, bytearray(), 0

    def exact(self, n):
        while len(self.buffer) - self.at < n:
            if self.at > 1 << 20:
                del self.buffer[:self.at]
                self.at = 0
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise EOFError
            self.buffer += chunk
        out = bytes(self.buffer[self.at:self.at + n])
        self.at += n
        return out


def dxtrade(program, path):
    print("dxtrade-sim")
    sim = Sim(program, path)

    def http(method, target, headers=None, body=b""):
        sock = socket.create_connection(("127.0.0.1", sim.port))
        head = f"{method} {target} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: {len(body)}\r\nConnection: close\r\n"
        head += "".join(f"{k}: {v}\r\n" for k, v in (headers or {}).items())
        sock.sendall(head.encode() + b"\r\n" + body)
        data = b""
        while chunk := sock.recv(1 << 20):
            data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        return head.decode(), rest

    head, page = http("GET", "/")
    cookie = re.search(r"Set-Cookie: (JSESSIONID=[^;]+)", head).group(1)
    csrf = re.search(rb'name="csrf" content="([^"]+)"', page).group(1).decode()
    api = {"Cookie": cookie, "X-CSRF-Token": csrf, "Content-Type": "application/json"}
    http("POST", "/api/auth/login", api, b'{"username":"demo","password":"demo"}')

    sock = socket.create_connection(("127.0.0.1", sim.port))
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall((f"GET /client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
                  f"&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true&X-atmo-protocol=true "
                  f"HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  f"Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: {key}\r\nCookie: {cookie}\r\n\r\n").encode())
    reader = Reader(sock)
    start = time.time()
    while not reader.buffer.endswith(b"\r\n\r\n"):
        reader.buffer += sock.recv(1)
    reader.at = len(reader.buffer)

    def message():
        parts = []
        while True:
            first, second = reader.exact(2)
            n = second & 0x7F
            if n == 126:
                n = int.from_bytes(reader.exact(2), "big")
            elif n == 127:
                n = int.from_bytes(reader.exact(8), "big")
            parts.append(reader.exact(n))
            if first & 0x80:
                return b"".join(parts).decode()

    def kind(text):
        found = re.search(r'"type":"([A-Z_]+)"', text[:200])
        return found.group(1) if found else "handshake"

    for _ in range(7):
        message()
    sim.report("handshake frame and first burst", start)

    order = {"accountId": "1001", "directExchange": False,
             "legs": [{"positionEffect": "OPENING", "ratioQuantity": 1, "symbol": symbol(1)}], "orderSide": "BUY",
             "orderType": "MARKET", "quantity": 5, "requestId": "gwt-uid-1000-x", "timeInForce": "GTC"}
    start = time.time()
    http("POST", "/api/orders/single", api, json.dumps(order).encode())
    sim.report("order answered", start)
    orders = 0
    while orders < 2:
        orders += kind(message()) == "ORDERS"
    sim.report("order working, then filled (100 ms)", start)

    start = time.time()
    http("PUT", "/api/marketdata", api, json.dumps({"symbolsToAdd": [symbol(i) for i in range(INSTRUMENTS)],
                                                    "symbolsToRemove": []}).encode())
    sim.report("20,000 symbols subscribed", start)
    start, quotes = time.time(), 0
    while time.time() - start < 3:
        quotes += kind(message()) == "QUOTE"
    sim.report("3 s of quotes", start, f"({quotes} QUOTE messages)")
    sim.stop()


def tws(program, path):
    print("tws-sim")
    sim = Sim(program, path)
    sock = socket.create_connection(("127.0.0.1", sim.port))
    reader = Reader(sock)

    def frame(fields):
        payload = b"".join(f.encode() + b"\0" for f in fields)
        return struct.pack(">I", len(payload)) + payload

    def read():
        n = struct.unpack(">I", reader.exact(4))[0]
        return reader.exact(n).split(b"\0")[:-1]

    def until(msg_id, count=1):
        seen = 0
        while seen < count:
            seen += read()[0] == msg_id
    sock.sendall(b"API\0" + struct.pack(">I", 9) + b"v100..176")
    read()
    sock.sendall(frame(["71", "2", "1", ""]))
    until(b"9")
    start = time.time()
    sock.sendall(frame(["16", "1"]))
    until(b"53")
    sim.report("5,000 open orders", start)
    start = time.time()
    sock.sendall(frame(["61", "1"]))
    until(b"62")
    sim.report("5,000 positions", start)

    def market_data(first_id, snapshot):
        return b"".join(frame(["1", "11", str(first_id + i), "0", symbol(i), "STK", "", "0.0", "", "", "SMART", "",
                               "USD", "", "", "0", "", snapshot, "0", ""]) for i in range(INSTRUMENTS))
    start = time.time()
    sock.sendall(market_data(1000, "1"))
    until(b"57", INSTRUMENTS)
    sim.report("20,000 snapshots", start)
    start = time.time()
    sock.sendall(market_data(100000, "0"))
    until(b"46", INSTRUMENTS)
    sim.report("20,000 streams", start)
    start, ticks = time.time(), 0
    while time.time() - start < 3:
        ticks += read()[0] == b"1"
    sim.report("3 s of steady ticks", start, f"({ticks} tickPrice frames)")
    sim.stop()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    dx_scenario, tws_scenario = scenarios()
    with tempfile.TemporaryDirectory() as directory:
        dx_path, tws_path = os.path.join(directory, "dxtrade.json"), os.path.join(directory, "tws.json")
        with open(dx_path, "w") as f:
            json.dump(dx_scenario, f)
        with open(tws_path, "w") as f:
            json.dump(tws_scenario, f)
        print(f"scenarios: dxtrade {os.path.getsize(dx_path) / 1e6:.1f} MB "
              f"(INSTRUMENTS {len(json.dumps(dx_scenario['instruments'])) / 1e6:.1f} MB), "
              f"tws {os.path.getsize(tws_path) / 1e6:.1f} MB")
        dxtrade(os.path.join(build, "sim/dxtrade/dxtrade-sim"), dx_path)
        tws(os.path.join(build, "sim/tws-sim"), tws_path)


if __name__ == "__main__":
    main()
