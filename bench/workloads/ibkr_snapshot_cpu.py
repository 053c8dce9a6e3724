#!/usr/bin/env python3
"""Measures the CPU time (user + system) of whole `vexmoor-cli orders` runs
against tws-sim serving the IBKR snapshot workload (ibkr_snapshot.py), and
prints the best run as

    ibkr snapshot CPU: <seconds> s (target 0.10)

The best run is the one the shared machine disturbed least. One warm-up run
is not counted. Each run must exit 0 and print the open orders.

Usage: ibkr_snapshot_cpu.py VEXMOOR_CLI TWS_SIM [RUNS]
"""
import os
import pathlib
import resource
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
TARGET = 0.10


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__.strip().splitlines()[-1])
    cli, sim = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) == 4 else 7
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        scenario = work / "ibkr-snapshot.json"
        subprocess.run([sys.executable, str(HERE / "ibkr_snapshot.py"), str(scenario)], check=True)
        server = subprocess.Popen([sim, "--scenario", str(scenario), "--port", "0"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            port = int(server.stdout.readline())
            config = work / "config.toml"
            config.write_text('[broker]\nbroker_type = "ibkr"\nbase_url = "https://ibkr.example"\n'
                              f'gateway_address = "127.0.0.1:{port}"\n[account]\nid = "DU1000001"\n')
            env = dict(os.environ, HOME=str(work), XDG_CONFIG_HOME=str(work))
            best = None
            for run in range(runs + 1):
                before = children_cpu()
                done = subprocess.run([cli, "-c", str(config), "orders"], stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True, env=env)
                cpu = children_cpu() - before
                if done.returncode != 0 or done.stdout.count("\n") < 2500:
                    sys.exit(f"vexmoor-cli orders failed (exit {done.returncode}):\n{done.stderr[-2000:]}")
                if run > 0:
                    best = cpu if best is None else min(best, cpu)
        finally:
            server.stdin.close()
            server.wait(timeout=30)
    print(f"ibkr snapshot CPU: {best:.3f} s (target {TARGET:.2f})")


if __name__ == "__main__":
    main()
