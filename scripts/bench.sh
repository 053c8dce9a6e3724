#!/usr/bin/env bash
# Builds the benchmarks in Release (build-bench/), runs every benchmark
# program, and ends with one line per measured benchmark:
#   <group>/<name>: <ratio> of reference (target <t>)
# A measured benchmark is one that sets the counter "target"; its reference is
# "<group>/reference" in the same program. The ratio compares bytes per second
# (else speed), each taken as the best of the repetitions: the machine is
# shared, and the best run is the one least disturbed; repetitions of all
# benchmarks of a program run interleaved in random order, so that a slow
# spell of the machine does not fall on one side only. Extra arguments go to
# every benchmark program (for example --benchmark_filter=records).
# Start-up is measured as whole processes: vexmoor-cli --help, and a run that
# fails on a missing configuration file, each against /bin/true in pairs
# (one run of each in turn), as the median of the per-pair differences:
#   startup <case>: <ms> ms over /bin/true (target 5)
# The IBKR snapshot is measured as the CPU time (user + system) of whole
# `vexmoor-cli orders` runs against tws-sim serving 5,000 positions in each
# of two accounts, 5,000 open orders and 410 account-summary rows
# (bench/workloads/ibkr_snapshot.py), written one message per send as TWS
# writes them (--write-per-message), in pairs with runs against a tws-sim
# that batches its writes; the median run, and the median of the per-pair
# ratios:
#   ibkr snapshot CPU: <seconds> s (target 0.05)
#   ibkr snapshot CPU one message per send over batched: <ratio> (target 1.5)
# The DXtrade burst is measured as the peak resident memory of whole
# `vexmoor-cli status` runs against dxtrade-sim serving a 10-MB burst
# (bench/workloads/dxtrade_burst.py), median of the runs, in a private keyring:
#   dxtrade burst peak RSS: <MiB> MiB (target 32)
# The DXtrade demo's `status` is measured as the wall time of whole runs
# against dxtrade-sim with sim/scenarios/demo.json, median of the runs:
#   dxtrade demo status: <seconds> s (target 6)
#
# A busy market is `vexmoor-cli watch --json` fed 100,000 quotes a second (100
# symbols every millisecond) by dxtrade-sim for 60 s
# (bench/workloads/watch_quotes_soak.py), in a private keyring: the watch's
# peak resident memory, and the 99th percentile of the age of the quotes it
# shows (from the simulator's send to the line read from its output):
#   watch --json at 100000 quotes/s for 60 s: peak RSS <MiB> MiB (target 40), quote age p99 <ms> ms (target 100)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXMOOR_BENCH=ON -DVEXMOOR_TESTS=OFF
cmake --build build-bench -j "$(nproc)" --target vexmoor_benchmarks vexmoor-cli tws-sim dxtrade-sim

results=build-bench/bench-results
rm -rf "$results"
mkdir -p "$results"
shopt -s nullglob
for program in build-bench/bench/*_bench; do
  [[ -x $program ]] || continue
  name=$(basename "$program")
  echo "== $name" >&2
  "$program" --benchmark_repetitions="${BENCH_REPETITIONS:-7}" --benchmark_enable_random_interleaving=true \
    --benchmark_out="$results/$name.json" --benchmark_out_format=json "$@"
done

python3 - "$results" <<'PY'
import json, pathlib, sys

def best_runs(path):
    """Per benchmark, its fastest repetition (highest bytes per second, else
    lowest CPU time); aggregates are skipped."""
    out = {}
    for run in json.loads(path.read_text()).get("benchmarks", []):
        if run.get("run_type") == "aggregate" or run.get("error_occurred"):
            continue
        name = run.get("run_name", run["name"])
        best = out.get(name)
        if best is None or speed(run) > speed(best):
            out[name] = run
    return out

def speed(run):
    return run.get("bytes_per_second") or 1.0 / run["cpu_time"]

lines = []
for path in sorted(pathlib.Path(sys.argv[1]).glob("*.json")):
    runs = best_runs(path)
    for name, run in runs.items():
        if "target" not in run or "/" not in name:
            continue
        group = name.rsplit("/", 1)[0]
        reference = runs.get(group + "/reference")
        if reference is None:
            lines.append(f"{name}: no reference (target {run['target']:g})")
            continue
        if "bytes_per_second" in run and "bytes_per_second" in reference:
            ratio = run["bytes_per_second"] / reference["bytes_per_second"]
        else:
            ratio = reference["cpu_time"] / run["cpu_time"]
        lines.append(f"{name}: {ratio:.2f} of reference (target {run['target']:g})")
print()
print("\n".join(lines))
PY

python3 - build-bench/cli/vexmoor-cli <<'PY'
import os, statistics, sys, time

cli = sys.argv[1]
devnull = os.open(os.devnull, os.O_RDWR)

def wall(argv):
    """Seconds from spawning argv to reaping it, output thrown away."""
    actions = [(os.POSIX_SPAWN_DUP2, devnull, fd) for fd in (0, 1, 2)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, {"HOME": "/nonexistent"}, file_actions=actions)
    os.waitpid(pid, 0)
    return time.perf_counter() - start

cases = {
    "--help": [cli, "--help"],
    "config error": [cli, "-c", "/nonexistent/config.toml", "status"],
}
runs = int(os.environ.get("BENCH_STARTUP_RUNS", "20"))
for name, argv in cases.items():
    for _ in range(3):  # warm the page cache
        wall(argv), wall(["/bin/true"])
    differences = [wall(argv) - wall(["/bin/true"]) for _ in range(runs)]
    print(f"startup {name}: {statistics.median(differences) * 1000:.2f} ms over /bin/true (target 5)")
PY

python3 bench/workloads/ibkr_snapshot_cpu.py build-bench/cli/vexmoor-cli build-bench/sim/tws-sim \
  "${BENCH_SNAPSHOT_RUNS:-7}"

scripts/with-keyring.sh bench/workloads/dxtrade_burst_rss.sh build-bench "${BENCH_BURST_RUNS:-5}"

scripts/with-keyring.sh bench/workloads/dxtrade_demo_status.sh build-bench "${BENCH_DEMO_RUNS:-3}"
#
scripts/with-keyring.sh python3 bench/workloads/watch_quotes_soak.py build-bench/cli/vexmoor-cli \
  build-bench/sim/dxtrade/dxtrade-sim "${BENCH_WATCH_SECONDS:-60}"

# Memory over a long watch: a million events through the supervisor, the
# state and the screen's view; peak resident memory after a warm-up and at
# the end.
build-bench/bench/watch_soak
