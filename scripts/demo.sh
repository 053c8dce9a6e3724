#!/usr/bin/env bash
# The demo: builds vexmoor-cli and both simulators (Release, in build-release/)
# and shows for each broker the four reports, a quote of two symbols, ten
# seconds of `watch` lines, then one trade (a limit buy on the paper account,
# confirmed with --yes, and its cancel):
#   1. DXtrade: dxtrade-sim with the demo scenario. The demo configuration
#      carries the login in clear text; the first run moves it into a private
#      gnome-keyring (own D-Bus session) and rewrites the file without it.
#   2. Interactive Brokers: tws-sim with the IBKR demo scenario (a paper
#      account), reached over the TWS API socket protocol.
# Each simulator listens on a free loopback port. Everything started here is
# stopped at the end, also on failure or Ctrl-C. The trading screen has a demo
# of its own: scripts/demo-tui.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=$source_dir/build-release

scripts/deps.sh
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXMOOR_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target vexmoor-cli dxtrade-sim tws-sim

source scripts/lib/simulators.sh
make_work_dir vexmoor-demo
trap 'exit 130' INT TERM

start_sim dxtrade-sim "$build_dir/sim/dxtrade/dxtrade-sim" sim/scenarios/demo.json
dxtrade_port=$sim_port
start_sim tws-sim "$build_dir/sim/tws-sim" sim/scenarios/ibkr-demo.json
tws_port=$sim_port

mkdir -p "$work_dir/home"
dxtrade_config=$work_dir/dxtrade.toml
write_dxtrade_config "$dxtrade_config" "$dxtrade_port"

ibkr_config=$work_dir/ibkr.toml
cat >"$ibkr_config" <<EOF
# vexmoor demo: the TWS simulator on this machine (a paper account).
[broker]
broker_type = "ibkr"
base_url = "https://ibkr.example"
gateway_address = "127.0.0.1:$tws_port"

[account]
id = "DU4817203"
allow_live = false
EOF

export VEXMOOR_DEMO_CLI=$build_dir/cli/vexmoor-cli
export VEXMOOR_DEMO_DXTRADE=$dxtrade_config VEXMOOR_DEMO_IBKR=$ibkr_config
export VEXMOOR_DEMO_OUT=$work_dir/trade.out VEXMOOR_DEMO_WATCH=$work_dir/watch.out
VEXMOOR_KEYRING_HOME=$work_dir/home scripts/with-keyring.sh bash -c '
  set -euo pipefail
  # run <config> <arguments...>: one command, shown as typed.
  run() {
    local config=$1
    shift
    echo
    echo "\$ vexmoor-cli -c $(basename "$config") $*"
    "$VEXMOOR_DEMO_CLI" -c "$config" "$@"
  }
  # watch_a_while <config> <symbols...>: `watch` until it has printed for
  # ten seconds after its connect, then the Ctrl-C that ends it (exit status
  # 0). Its output goes to a file, so that it prints one line per event
  # rather than take the terminal, and is shown from there as it comes.
  watch_a_while() {
    local config=$1 watch tail_pid
    shift
    echo
    echo "\$ vexmoor-cli -c $(basename "$config") watch --quotes $*    (Ctrl-C ten seconds after the first line)"
    : >"$VEXMOOR_DEMO_WATCH"
    "$VEXMOOR_DEMO_CLI" -c "$config" watch --quotes "$@" >"$VEXMOOR_DEMO_WATCH" &
    watch=$!
    tail -n +1 -f --pid="$watch" "$VEXMOOR_DEMO_WATCH" &
    tail_pid=$!
    for _ in $(seq 1 600); do
      [[ -s $VEXMOOR_DEMO_WATCH ]] && break
      kill -0 "$watch" 2>/dev/null || break
      sleep 0.1
    done
    sleep 10
    kill -INT "$watch" 2>/dev/null || true
    wait "$watch"
    wait "$tail_pid" || true
  }
  # trade <config> <arguments...>: one order command, its outcome kept for
  # the next step; a refusal is shown, not fatal.
  trade() {
    local config=$1
    shift
    echo
    echo "\$ vexmoor-cli -c $(basename "$config") $*"
    "$VEXMOOR_DEMO_CLI" -c "$config" "$@" | tee "$VEXMOOR_DEMO_OUT" || echo "(exit status ${PIPESTATUS[0]})"
  }
  # The id of the order the last trade placed ("Order 700001 WORKING").
  placed_order() {
    awk "\$1 == \"Order\" && (\$3 == \"WORKING\" || \$3 == \"PENDING\") { print \$2 }" "$VEXMOOR_DEMO_OUT"
  }
  # A limit buy well below the market, so it rests, then its cancel.
  buy_and_cancel() {
    local config=$1 symbol=$2 quantity=$3 price=$4 order
    trade "$config" buy "$symbol" "$quantity" --limit "$price" --yes
    order=$(placed_order)
    if [[ -n $order ]]; then
      trade "$config" cancel "$order" --yes
    fi
  }
  echo "=== DXtrade (dxtrade-sim) ==="
  run "$VEXMOOR_DEMO_DXTRADE" status
  echo
  echo "(the login is now in the keyring; dxtrade.toml no longer holds it:)"
  grep -E "^(username|password) *=" "$VEXMOOR_DEMO_DXTRADE" || echo "  no username or password in dxtrade.toml"
  run "$VEXMOOR_DEMO_DXTRADE" positions
  run "$VEXMOOR_DEMO_DXTRADE" orders
  run "$VEXMOOR_DEMO_DXTRADE" accounts
  run "$VEXMOOR_DEMO_DXTRADE" quote EUR/USD GBP/USD
  watch_a_while "$VEXMOOR_DEMO_DXTRADE" EUR/USD GBP/USD
  buy_and_cancel "$VEXMOOR_DEMO_DXTRADE" EUR/USD 10000 1.05
  echo
  echo "=== Interactive Brokers (tws-sim) ==="
  run "$VEXMOOR_DEMO_IBKR" status
  run "$VEXMOOR_DEMO_IBKR" positions
  run "$VEXMOOR_DEMO_IBKR" orders
  run "$VEXMOOR_DEMO_IBKR" accounts
  run "$VEXMOOR_DEMO_IBKR" quote AAPL MSFT
  watch_a_while "$VEXMOOR_DEMO_IBKR" AAPL MSFT
  buy_and_cancel "$VEXMOOR_DEMO_IBKR" AAPL 10 150
'
echo
echo "The trading screen: scripts/demo-tui.sh on a terminal (scripts/demo-tui.sh --ibkr for Interactive Brokers)."
