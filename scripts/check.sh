#!/usr/bin/env bash
# The source checks: clang-format in check mode over the tracked C++ files,
# then clang-tidy (.clang-tidy at the top) on the C++ files this branch
# changed, or on every one with --all. Exits non-zero on any finding.
#
#   scripts/check.sh [--all | --format-only] [--base REF] [-j N]
#
# Without --all, the changed files are those of `git diff REF...HEAD` plus
# the uncommitted ones, where REF is --base, else origin/main, else main;
# without either, or with nothing changed against it, those of the last
# commit (all files, when it has no parent in this clone). A changed header is checked through its own source file, or
# one that includes it.
set -euo pipefail
cd "$(dirname "$0")/.."

all=0
format_only=0
base=
jobs=$(nproc)
while (($#)); do
  case $1 in
    --all) all=1 ;;
    --format-only) format_only=1 ;;
    --base) base=$2; shift ;;
    -j) jobs=$2; shift ;;
    -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) echo "check.sh: unknown argument '$1'; see scripts/check.sh --help" >&2; exit 2 ;;
  esac
  shift
done

cxx_pattern='\.(cpp|hpp|h)$'
status=0

# Formatting.
if [[ -f .clang-format ]]; then
  git ls-files -z | grep -zE "$cxx_pattern" | xargs -0 -r clang-format --dry-run --Werror || status=1
else
  echo "check.sh: no .clang-format in the tree yet: formatting not checked" >&2
fi

if ((format_only)); then
  exit "$status"
fi

# The compile database: a configure (under a second) is enough, no build:
# nothing we compile is generated, and precompiled headers, which clang-tidy
# would need built, are off. The benchmarks and fuzzers are on, so that every
# source file of ours is in it.
database=build-tidy
cmake -S . -B "$database" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON \
  -DVEXMOOR_BENCH=ON -DVEXMOOR_FUZZ=ON >/dev/null
if ((all)); then
  mapfile -t targets < <(python3 scripts/lib/tidy_targets.py "$database/compile_commands.json" --all)
else
  if [[ -z $base ]]; then
    if git rev-parse -q --verify origin/main >/dev/null; then base=origin/main
    elif git rev-parse -q --verify main >/dev/null; then base=main
    fi
  fi
  changed=
  if [[ -n $base ]] && git merge-base HEAD "$base" >/dev/null 2>&1; then
    changed=$(git diff --name-only --diff-filter=d "$base"...HEAD; git diff --name-only --diff-filter=d HEAD)
  fi
  if [[ -z $changed ]]; then
    # No base, or HEAD is on it (a build of main itself): the last commit's
    # files against its first parent; all of them when it has none here
    # (the first commit, or a clone of depth 1).
    if git rev-parse -q --verify HEAD~1 >/dev/null; then
      changed=$(git diff --name-only --diff-filter=d HEAD~1 HEAD)
    else
      echo "check.sh: no base to compare with and HEAD has no parent: checking all of its files" >&2
      changed=$(git ls-files)
    fi
  fi
  mapfile -t targets < <(python3 scripts/lib/tidy_targets.py "$database/compile_commands.json" <<<"$changed")
fi

if ((${#targets[@]} == 0)); then
  echo "check.sh: no C++ source changed: clang-tidy not run" >&2
else
  echo "check.sh: clang-tidy on ${#targets[@]} file(s)" >&2
  # Anchored paths: run-clang-tidy takes its arguments as patterns.
  patterns=()
  for target in "${targets[@]}"; do patterns+=("^$PWD/${target//./\\.}\$"); done
  run-clang-tidy -p "$database" -j "$jobs" -quiet "${patterns[@]}" || status=1
fi
exit "$status"
