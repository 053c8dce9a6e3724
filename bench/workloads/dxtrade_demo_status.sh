#!/usr/bin/env bash
# Wall time of `vexmoor-cli status` against dxtrade-sim with the demo
# scenario (sim/scenarios/demo.json), whose stream stays busy after its first
# burst as a real platform's does: the connect reads 3 s past the account
# list and waits 2 s after the account switch, so about 5 s.
# Needs a Secret Service: run it inside scripts/with-keyring.sh.
#
#   dxtrade_demo_status.sh BUILD_DIR [RUNS]
#
# BUILD_DIR holds cli/vexmoor-cli and sim/dxtrade/dxtrade-sim. The first run
# moves the login into the keyring and is not counted; the median of RUNS
# (default 3) measured runs is printed as
#   dxtrade demo status: <seconds> s (target 6)
set -euo pipefail
build_dir=$(cd "$1" && pwd)
runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

source "$source_dir/scripts/lib/simulators.sh"
make_work_dir vexmoor-demo-status

start_sim dxtrade-sim "$build_dir/sim/dxtrade/dxtrade-sim" "$source_dir/sim/scenarios/demo.json"
config=$work_dir/config.toml
write_dxtrade_config "$config" "$sim_port"

cli=$build_dir/cli/vexmoor-cli
first_status "$cli" "$config"

samples=()
for _ in $(seq 1 "$runs"); do
  start=$(date +%s.%N)
  "$cli" -c "$config" status >/dev/null 2>"$work_dir/run.err"
  end=$(date +%s.%N)
  samples+=("$(awk -v from="$start" -v to="$end" 'BEGIN { print to - from }')")
done
printf '%s\n' "${samples[@]}" | sort -n | awk '
  { s[NR] = $1 }
  END {
    median = (NR % 2) ? s[(NR + 1) / 2] : (s[NR / 2] + s[NR / 2 + 1]) / 2
    printf "dxtrade demo status: %.1f s (target 6)\n", median
  }'
