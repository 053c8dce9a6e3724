# Starting and stopping the simulators from a script.
#
#   make_work_dir <prefix>
#     sets work_dir to a new folder of the script's own (each simulator's
#     output and request log go there), removed together with the
#     simulators when the script exits.
#
#   start_sim <name> <program> <scenario>
#     starts the simulator on a free loopback port, logging the requests it
#     receives to $work_dir/<name>-requests.jsonl, and sets sim_port and
#     sim_pid; fails the script with the simulator's own error when it does
#     not start within 30 s.
#
#   write_dxtrade_config <file> <port>
#     a configuration for dxtrade-sim on <port> with the demo login in clear
#     text (the first run moves it into the keyring), live accounts refused.
#
#   first_status <cli> <config>
#     one `vexmoor-cli status` run, which moves that login into the keyring;
#     its report is left in $work_dir/first.out, and a failure ends the script
#     with the program's own error.

sim_pids=()

make_work_dir() {
  work_dir=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  trap 'stop_sims; rm -rf "$work_dir"' EXIT
}

start_sim() {
  local name=$1 program=$2 scenario=$3
  "$program" --scenario "$scenario" --port 0 --log "$work_dir/$name-requests.jsonl" \
    >"$work_dir/$name.out" 2>"$work_dir/$name.err" </dev/null &
  sim_pid=$!
  sim_pids+=("$sim_pid")
  sim_port=
  # Each simulator prints its port as its first line on standard output.
  for _ in $(seq 1 300); do
    if [[ -s $work_dir/$name.out ]]; then
      read -r sim_port <"$work_dir/$name.out" || true
      [[ $sim_port =~ ^[0-9]+$ ]] && return 0
    fi
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$name did not start:" >&2
  cat "$work_dir/$name.err" >&2
  exit 1
}

stop_sims() {
  local pid
  for pid in "${sim_pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
}

write_dxtrade_config() {
  cat >"$1" <<EOF
[broker]
broker_type = "dxtrade"
base_url = "http://127.0.0.1:$2"
username = "demo"
password = "demo"

[account]
allow_live = false
EOF
}

first_status() {
  "$1" -c "$2" status >"$work_dir/first.out" 2>"$work_dir/first.err" || {
    echo "vexmoor-cli status failed:" >&2
    cat "$work_dir/first.err" >&2
    exit 1
  }
}
