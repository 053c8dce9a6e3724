#!/usr/bin/env python3
"""The source files scripts/check.sh gives clang-tidy, one a line.

tidy_targets.py DATABASE --all: every file of ours in the compile database.
tidy_targets.py DATABASE < changed: of the changed files (one a line), those
in the database, and for a changed header the first source file that
includes it, through other headers if need be.
"""
import json
import os
import re
import subprocess
import sys

OURS = ("core/", "tws/", "cli/", "sim/", "bench/", "fuzz/", "tests/", "examples/")
CXX = re.compile(r"\.(cpp|hpp|h)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


def database_sources(database):
    root = os.getcwd()
    paths = set()
    for entry in json.load(open(database)):
        path = os.path.relpath(os.path.normpath(os.path.join(entry["directory"], entry["file"])), root)
        if path.startswith(OURS):
            paths.add(path)
    return sorted(paths)


def main():
    sources = database_sources(sys.argv[1])
    if sys.argv[2:] == ["--all"]:
        for path in sources:
            print(path)
        return
    in_database = set(sources)
    tracked = subprocess.run(["git", "ls-files"], capture_output=True, text=True, check=True).stdout.split()
    files = [f for f in tracked if CXX.search(f) and os.path.isfile(f)]
    includes = {}
    for f in files:
        with open(f, errors="replace") as text:
            includes[f] = INCLUDE.findall(text.read())

    def names(includer, header):
        # A bare name is a header beside the includer; a path, one whose
        # path ends with it (the include paths are folders of ours).
        beside = os.path.dirname(includer)
        return any(os.path.normpath(os.path.join(beside, name)) == header
                   or ("/" in name and ("/" + header).endswith("/" + name))
                   for name in includes[includer])

    def includer_of(header):
        own_source = os.path.splitext(header)[0] + ".cpp"
        if own_source in in_database:
            return own_source
        seen, frontier = {header}, [header]
        while frontier:
            step = []
            for h in frontier:
                for f in files:
                    if f in seen or not names(f, h):
                        continue
                    if f in in_database:
                        return f
                    seen.add(f)
                    step.append(f)
            frontier = step
        return None

    picked = []
    for f in sys.stdin.read().split():
        if not CXX.search(f) or not os.path.isfile(f):
            continue
        target = f if f in in_database else includer_of(f)
        if target and target not in picked:
            picked.append(target)
    for path in picked:
        print(path)


if __name__ == "__main__":
    main()
