#!/usr/bin/env python3
"""A busy market through `vexmoor-cli watch --json`: dxtrade-sim pushes a
quote of each of SYMBOLS symbols every millisecond (steady quotes; 100
symbols: 100,000 quotes a second) to the session from its login on, and the
watch's lines are read as they come for SECONDS seconds from its first quote
line. The quotes pushed while the connect is busy (its account switch waits
2 s without reading the stream) reach the watch as a backlog when the stream
starts, as after any stall of the consumer. Prints

    watch --json at <rate> quotes/s for <s> s: peak RSS <MiB> MiB (target 40), quote age p99 <ms> ms (target 100)

followed by the count of quote lines shown. The age of a quote line is the
time from the simulator's send (the quote's `time`, which dxtrade-sim sets to
the moment it sends the message) to the moment the line is read here, in
whole milliseconds. Peak RSS is the watch process's own maximum resident set.
The watch must connect, stay connected (no Disconnected line) and show quotes
of every symbol.

Needs a Secret Service (the login moves into it): run it inside
scripts/with-keyring.sh.

Usage: watch_quotes_soak.py VEXMOOR_CLI DXTRADE_SIM [SECONDS] [SYMBOLS]
"""
import json
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import threading
import time

RSS_TARGET_MIB = 40
AGE_TARGET_MS = 100
INTERVAL_MS = 1


def symbol_names(count):
    return [f"SYM{i:03}" for i in range(count)]


def scenario(symbols):
    quotes = [{"symbol": name, "bid": 1.0 + i / 100, "ask": 1.0002 + i / 100, "precision": 5}
              for i, name in enumerate(symbol_names(symbols))]
    # Only the steady quotes flow, at a known rate.
    return {"quotes": quotes, "quote_interval_ms": 0, "steady_quotes": {"interval_ms": INTERVAL_MS}}


def percentile(sorted_values, fraction):
    if not sorted_values:
        return float("nan")
    index = min(len(sorted_values) - 1, int(fraction * len(sorted_values)))
    return sorted_values[index]


def follow(cli, config, env, seconds, symbols, work):
    """Runs the watch for `seconds` after its first quote line; returns the
    ages of its quote lines, the symbols seen, other lines and its rusage."""
    errors = open(work / "watch.err", "wb")
    watch = subprocess.Popen([cli, "-c", str(config), "watch", "--json"], stdout=subprocess.PIPE,
                             stderr=errors, stdin=subprocess.DEVNULL, env=env, bufsize=1 << 20)
    ages = []
    seen = set()
    others = []
    timer = None
    marker = b'"time":'
    try:
        for line in watch.stdout:
            now_ms = time.time_ns() // 1_000_000
            if line.startswith(b'{"event":"Quote"'):
                if timer is None:
                    timer = threading.Timer(seconds, os.kill, (watch.pid, signal.SIGTERM))
                    timer.start()
                at = line.find(marker)
                end = line.find(b",", at)
                if end < 0:
                    end = line.find(b"}", at)
                ages.append(now_ms - int(line[at + len(marker):end]))
                if len(seen) < symbols:
                    seen.add(json.loads(line)["symbol"])
            elif len(others) < 1000:
                others.append(line.decode(errors="replace").rstrip("\n"))
    finally:
        if timer is not None:
            timer.cancel()
        # Not reaped yet (poll() would reap it and lose its rusage): a signal
        # to a finished process does no harm.
        os.kill(watch.pid, signal.SIGTERM)
        _, status, usage = os.wait4(watch.pid, 0)
        watch.returncode = os.waitstatus_to_exitcode(status)
        errors.close()
    return ages, seen, others, usage, watch.returncode


def main():
    if len(sys.argv) not in (3, 4, 5):
        sys.exit(__doc__.strip().splitlines()[-1])
    cli, sim = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    symbols = int(sys.argv[4]) if len(sys.argv) > 4 else 100
    rate = symbols * 1000 // INTERVAL_MS
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        scenario_file = work / "quotes.json"
        scenario_file.write_text(json.dumps(scenario(symbols)))
        server = subprocess.Popen([sim, "--scenario", str(scenario_file), "--port", "0"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            port = int(server.stdout.readline())
            config = work / "config.toml"
            config.write_text(f'[broker]\nbroker_type = "dxtrade"\nbase_url = "http://127.0.0.1:{port}"\n'
                              'username = "demo"\npassword = "demo"\n[account]\nallow_live = false\n')
            env = dict(os.environ, HOME=str(work), XDG_CONFIG_HOME=str(work))
            ages, seen, others, usage, status = follow(cli, config, env, seconds, symbols, work)
            stderr = (work / "watch.err").read_text(errors="replace")
        finally:
            server.stdin.close()
            server.wait(timeout=30)
    # SIGTERM ends watch with 143 (128 + 15), the soak's normal end.
    if status not in (0, 128 + signal.SIGTERM) or not ages:
        sys.exit(f"vexmoor-cli watch --json failed (exit {status}, {len(ages)} quote lines):\n{stderr[-2000:]}")
    dropped = [line for line in others if '"Disconnected"' in line]
    if dropped:
        sys.exit(f"the watch lost its stream: {dropped[0]}\n{stderr[-2000:]}")
    if len(seen) < symbols:
        sys.exit(f"quotes of only {len(seen)} of {symbols} symbols were shown")
    ages.sort()
    peak_mib = usage.ru_maxrss / 1024
    print(f"watch --json at {rate} quotes/s for {seconds:g} s: peak RSS {peak_mib:.1f} MiB (target {RSS_TARGET_MIB}), "
          f"quote age p99 {percentile(ages, 0.99):.0f} ms (target {AGE_TARGET_MS})")
    print(f"  {len(ages)} quote lines ({len(ages) / seconds:.0f}/s), age median {percentile(ages, 0.5):.0f} ms, "
          f"max {ages[-1]} ms", file=sys.stderr)


if __name__ == "__main__":
    main()
