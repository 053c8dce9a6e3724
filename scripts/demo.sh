#!/usr/bin/env bash
# The demo: builds vexmoor-cli and dxtrade-sim (Release, in build-release/),
# starts the simulator with the demo scenario on a free loopback port, and runs
# the four reports against it inside a private D-Bus session with an unlocked
# gnome-keyring. The demo configuration carries the login in clear text; the
# first run moves it into that keyring and rewrites the file without it.
# Everything started here is stopped at the end, also on failure or Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=$source_dir/build-release

scripts/deps.sh
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXMOOR_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target vexmoor-cli dxtrade-sim

work_dir=$(mktemp -d "${TMPDIR:-/tmp}/vexmoor-demo.XXXXXX")
sim_pid=
cleanup() {
  if [[ -n $sim_pid ]] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The simulator prints its port as the first line of stdout.
"$build_dir/sim/dxtrade/dxtrade-sim" --scenario sim/scenarios/demo.json --port 0 \
  --log "$work_dir/requests.jsonl" >"$work_dir/sim.out" 2>"$work_dir/sim.err" </dev/null &
sim_pid=$!
port=
for _ in $(seq 1 150); do
  if [[ -s $work_dir/sim.out ]] && [[ $(wc -l <"$work_dir/sim.out") -ge 1 ]]; then
    read -r port <"$work_dir/sim.out"
    break
  fi
  if ! kill -0 "$sim_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [[ ! $port =~ ^[0-9]+$ ]]; then
  echo "dxtrade-sim did not start:" >&2
  cat "$work_dir/sim.err" >&2
  exit 1
fi

mkdir -p "$work_dir/home"
config=$work_dir/config.toml
cat >"$config" <<EOF
# vexmoor demo: the DXtrade simulator on this machine.
[broker]
broker_type = "dxtrade"
base_url = "http://127.0.0.1:$port"
username = "demo"
password = "demo"

[account]
allow_live = false
EOF

export VEXMOOR_DEMO_CLI=$build_dir/cli/vexmoor-cli VEXMOOR_DEMO_CONFIG=$config
VEXMOOR_KEYRING_HOME=$work_dir/home scripts/with-keyring.sh bash -c '
  set -euo pipefail
  run() {
    echo
    echo "\$ vexmoor-cli -c config.toml $1"
    "$VEXMOOR_DEMO_CLI" -c "$VEXMOOR_DEMO_CONFIG" "$1"
  }
  run status
  echo
  echo "(the login is now in the keyring; config.toml no longer holds it:)"
  grep -E "^(username|password) *=" "$VEXMOOR_DEMO_CONFIG" || echo "  no username or password in config.toml"
  run positions
  run orders
  run accounts
'
