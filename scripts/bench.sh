#!/usr/bin/env bash
# Builds the benchmarks in Release (build-bench/), runs every benchmark
# program, and ends with one line per measured benchmark:
#   <group>/<name>: <ratio> of reference (target <t>)
# where the ratio is its bytes per second (else its speed) over that of
# "<group>/reference" in the same program. Extra arguments go to every
# benchmark program (for example --benchmark_filter=records).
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
  "$program" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$results/$name.json" --benchmark_out_format=json "$@"
done

python3 - "$results" <<'PY'
import json, pathlib, sys

def median_runs(path):
    runs = json.loads(path.read_text()).get("benchmarks", [])
    out = {}
    for run in runs:
        name = run.get("run_name", run["name"])
        # With repetitions take the median aggregate; a single run is its own.
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
            continue
        out[name] = run
    return out

lines = []
for path in sorted(pathlib.Path(sys.argv[1]).glob("*.json")):
    runs = median_runs(path)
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
            ratio = reference["real_time"] / run["real_time"]
        lines.append(f"{name}: {ratio:.2f} of reference (target {run['target']:g})")
print()
print("\n".join(lines))
PY
