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
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXMOOR_BENCH=ON -DVEXMOOR_TESTS=OFF
cmake --build build-bench -j "$(nproc)" --target vexmoor_benchmarks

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
