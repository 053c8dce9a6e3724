#!/usr/bin/env python3
"""Measures the CPU time (user + system) of whole `vexmoor-cli orders` runs
against tws-sim serving the IBKR snapshot workload (ibkr_snapshot.py), once
from a tws-sim that writes one message per send, as TWS does
(--write-per-message), and once from one that batches its writes into
large ones. Runs alternate between the two, one of each in turn, so that a
slow spell of the shared machine falls on both; prints the median of the
one-message-per-send runs and the median of the per-pair ratios:

    ibkr snapshot CPU: <seconds> s (target 0.05)
    ibkr snapshot CPU one message per send over batched: <ratio> (target 1.5)

One warm-up pair is not counted. Each run must exit 0 and print the open
orders.

Usage: ibkr_snapshot_cpu.py VEXMOOR_CLI TWS_SIM [PAIRS]
"""
import os
import pathlib
import resource
import statistics
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
TARGET_SECONDS = 0.05
TARGET_RATIO = 1.5


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


class Gateway:
    """A tws-sim serving the scenario, and a configuration file naming it."""

    def __init__(self, sim, scenario, work, name, extra):
        self.process = subprocess.Popen([sim, "--scenario", str(scenario), "--port", "0", *extra],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        port = int(self.process.stdout.readline())
        self.config = work / f"{name}.toml"
        self.config.write_text('[broker]\nbroker_type = "ibkr"\nbase_url = "https://ibkr.example"\n'
                               f'gateway_address = "127.0.0.1:{port}"\n[account]\nid = "DU1000001"\n')

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


def cpu_of_run(cli, gateway, env):
    before = children_cpu()
    done = subprocess.run([cli, "-c", str(gateway.config), "orders"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, env=env)
    cpu = children_cpu() - before
    if done.returncode != 0 or done.stdout.count("\n") < 2500:
        sys.exit(f"vexmoor-cli orders failed (exit {done.returncode}):\n{done.stderr[-2000:]}")
    return cpu


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__.strip().splitlines()[-1])
    cli, sim = sys.argv[1], sys.argv[2]
    pairs = int(sys.argv[3]) if len(sys.argv) == 4 else 7
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        scenario = work / "ibkr-snapshot.json"
        subprocess.run([sys.executable, str(HERE / "ibkr_snapshot.py"), str(scenario)], check=True)
        env = dict(os.environ, HOME=str(work), XDG_CONFIG_HOME=str(work))
        gateways = []
        try:
            gateways.append(Gateway(sim, scenario, work, "per-message", ["--write-per-message"]))
            gateways.append(Gateway(sim, scenario, work, "batched", []))
            per_message, ratios = [], []
            for pair in range(pairs + 1):
                one, batched = (cpu_of_run(cli, gateway, env) for gateway in gateways)
                if pair > 0:
                    per_message.append(one)
                    ratios.append(one / batched)
        finally:
            for gateway in gateways:
                gateway.stop()
    print(f"ibkr snapshot CPU: {statistics.median(per_message):.3f} s (target {TARGET_SECONDS:.2f})")
    print(f"ibkr snapshot CPU one message per send over batched: {statistics.median(ratios):.2f} "
          f"(target {TARGET_RATIO:g})")


if __name__ == "__main__":
    main()
