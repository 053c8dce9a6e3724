#!/usr/bin/env bash
# The trading screen against a simulator, on this terminal: builds (Release,
# in build-release/) vexmoor-cli and the simulator, starts it with the
# scenario in which every order and close fills one second after it is sent,
# and runs `vexmoor-cli tui` on a paper account.
#
#   scripts/demo-tui.sh           DXtrade (dxtrade-sim, sim/scenarios/tui.json)
#   scripts/demo-tui.sh --ibkr    Interactive Brokers (tws-sim, sim/scenarios/ibkr-tui.json)
#
# On the screen: Tab moves between panes, j/k the selection, Shift+! sends a
# LIMIT BUY of 1 at the bid after a `y`, b / s open an order ticket, x cancels
# the selected order, / searches symbols, q quits. To watch a reconnect, drop
# the simulator's connections from another terminal with the command printed
# before the screen opens. Everything started here is stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=$source_dir/build-release

broker=dxtrade
case ${1:-} in
  "") ;;
  --ibkr) broker=ibkr ;;
  *) echo "usage: scripts/demo-tui.sh [--ibkr]" >&2; exit 2 ;;
esac
if [[ ! -t 0 || ! -t 1 ]]; then
  echo "demo-tui.sh shows a full-screen program: run it on a terminal" >&2
  exit 2
fi

scripts/deps.sh
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXMOOR_TESTS=OFF >/dev/null
if [[ $broker == ibkr ]]; then
  sim_program=$build_dir/sim/tws-sim
  scenario=sim/scenarios/ibkr-tui.json
  cmake --build "$build_dir" -j "$(nproc)" --target vexmoor-cli tws-sim
else
  sim_program=$build_dir/sim/dxtrade/dxtrade-sim
  scenario=sim/scenarios/tui.json
  cmake --build "$build_dir" -j "$(nproc)" --target vexmoor-cli dxtrade-sim
fi

source scripts/lib/simulators.sh
make_work_dir vexmoor-demo-tui
trap 'exit 130' INT TERM

start_sim sim "$sim_program" "$scenario"
port=$sim_port

config=$work_dir/config.toml
if [[ $broker == ibkr ]]; then
  cat >"$config" <<EOF
[broker]
broker_type = "ibkr"
base_url = "https://ibkr.example"
gateway_address = "127.0.0.1:$port"

[account]
id = "DU4817203"
allow_live = false

[tui]
refresh_ms = 100
debug_log = "$work_dir/tui-debug.log"
EOF
  echo "To watch a reconnect, from another terminal: kill -USR1 $sim_pid"
else
  cat >"$config" <<EOF
[broker]
broker_type = "dxtrade"
base_url = "http://127.0.0.1:$port"
username = "demo"
password = "demo"

[account]
allow_live = false

[tui]
refresh_ms = 100
debug_log = "$work_dir/tui-debug.log"
EOF
  echo "To watch a reconnect, from another terminal: curl -X POST http://127.0.0.1:$port/__sim/drop"
fi
sleep 2

# The login moves into a private keyring (own D-Bus session), as in scripts/demo.sh.
status=0
VEXMOOR_KEYRING_HOME=$work_dir/home scripts/with-keyring.sh "$build_dir/cli/vexmoor-cli" -c "$config" tui || status=$?
echo "vexmoor-cli tui ended with status $status; the simulator received $(wc -l <"$work_dir/sim-requests.jsonl") requests"
exit "$status"
