#!/usr/bin/env bash
# Peak resident memory of `vexmoor-cli status` against the DXtrade burst
# workload (dxtrade_burst.py) served by dxtrade-sim on a free loopback port.
# Needs a Secret Service: run it inside scripts/with-keyring.sh.
#
#   dxtrade_burst_rss.sh BUILD_DIR [RUNS] [-- GENERATOR_OPTIONS...]
#
# BUILD_DIR holds cli/vexmoor-cli and sim/dxtrade/dxtrade-sim. The first run
# moves the login into the keyring and is not counted; the median of RUNS
# (default 5) measured runs is printed as
#   dxtrade burst peak RSS: <MiB> MiB (target 32)
set -euo pipefail
build_dir=$(cd "$1" && pwd)
runs=${2:-5}
shift $(( $# < 2 ? $# : 2 ))
[[ ${1:-} == -- ]] && shift
here=$(cd "$(dirname "$0")" && pwd)

source "$here/../../scripts/lib/simulators.sh"
make_work_dir vexmoor-burst

python3 "$here/dxtrade_burst.py" "$work_dir/burst.json" "$@"
start_sim dxtrade-sim "$build_dir/sim/dxtrade/dxtrade-sim" "$work_dir/burst.json"
port=$sim_port

config=$work_dir/config.toml
write_dxtrade_config "$config" "$port"

cli=$build_dir/cli/vexmoor-cli
first_status "$cli" "$config"
grep -q '^Orders:    2000$' "$work_dir/first.out" || {
  echo "unexpected status report:" >&2
  cat "$work_dir/first.out" >&2
  exit 1
}

samples=()
for _ in $(seq 1 "$runs"); do
  /usr/bin/time -f %M -o "$work_dir/rss" "$cli" -c "$config" status >/dev/null 2>"$work_dir/run.err"
  samples+=("$(tail -n 1 "$work_dir/rss")")
done
printf '%s\n' "${samples[@]}" | sort -n | awk '
  { kib[NR] = $1 }
  END {
    median = (NR % 2) ? kib[(NR + 1) / 2] : (kib[NR / 2] + kib[NR / 2 + 1]) / 2
    printf "dxtrade burst peak RSS: %.1f MiB (target 32)\n", median / 1024
  }'
