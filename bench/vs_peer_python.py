#!/usr/bin/env python3
"""Side by side in one Python process: the yardstick scipy script's solver and the tarnel
module's default search, on the seven cases of the script's README, timed by CPU time.

Both run on the same channel (the script's own Kraus operators) in the same process, so that
neither pays for starting a process: the script's solver through its Problem and solve with the
defaults of its command line, told the target so that it may stop early (median over
--peer-seeds); the module's accessible_information without a target (median over --seeds,
every thread of the process counted). A Tarnel run reaches the optimum when its value is within
1e-6 bits of the target.

    PYTHONPATH=build/python OPENBLAS_NUM_THREADS=1 bench/vs_peer_python.py [PEER_SCRIPT]

PEER_SCRIPT defaults to ../shared/peers/accinfo_peer.py beside the repository. It needs
Debian's python3-numpy and python3-scipy (scripts/install-deps --bench).
"""
import argparse
import importlib.util
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# the script's channel, parameter, uses, J = K, target (bits)
CASES = [
    ("depol", 0.2, 1, 2, 0.5310044064107188),
    ("ampdamp", 0.5, 1, 2, 0.3991239633071376),
    ("depol", 0.2, 2, 4, 1.0620088128214373),
    ("ampdamp", 0.5, 2, 4, 0.7982479266140065),
    ("qutrit-weyl", 0.2, 2, 9, 2.2319338142637495),
    ("qutrit-ad", 0.5, 1, 3, 0.592910565),
    ("depol", 0.2, 3, 8, 1.593013219232156),
]


def seeds(text):
    first, _, last = text.partition("-")
    return list(range(int(first), int(last or first) + 1))


def cpu_of(call):
    """The call's value and the process's CPU time (every thread, user and system) it took."""
    begin = time.process_time()
    value = call()
    return value, time.process_time() - begin


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("peer", nargs="?",
                    default=os.path.join(ROOT, "..", "shared", "peers", "accinfo_peer.py"),
                    help="the yardstick script (default: ../shared/peers beside the repository)")
    ap.add_argument("--seeds", default="1-10", help="Tarnel's seeds, e.g. 1-10")
    ap.add_argument("--peer-seeds", default="1-3", help="the script's seeds (median taken)")
    ap.add_argument("--only", help="run only the cases whose channel name is this")
    a = ap.parse_args()
    if os.environ.get("OPENBLAS_NUM_THREADS") != "1":
        print("note: OPENBLAS_NUM_THREADS=1 keeps the script on one thread, as its README asks",
              file=sys.stderr)

    began = time.perf_counter()
    import tarnel  # noqa: E402  (timed: the module's import)
    import_ms = (time.perf_counter() - began) * 1e3
    spec = importlib.util.spec_from_file_location("accinfo_peer", a.peer)
    peer = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(peer)
    print(f"import tarnel: {import_ms:.1f} ms")

    print("| case | script solver CPU ms | tarnel search CPU ms | ratio | reached | starts |")
    print("|---|---|---|---|---|---|")
    for channel, par, C, J, target in CASES:
        if a.only and channel != a.only:
            continue
        kraus = peer.channels(channel, par)
        peer_cpu = statistics.median(
            cpu_of(lambda: peer.solve(peer.Problem(kraus, C, J, J), target, 1e-6, "exact", 20,
                                      s, 600))[1]
            for s in seeds(a.peer_seeds))
        # One search first, so that what a first call costs once is not counted.
        tarnel.accessible_information(kraus, uses=C, num_states=J, num_outcomes=J, seed=0)
        ours = [cpu_of(lambda: tarnel.accessible_information(kraus, uses=C, num_states=J,
                                                             num_outcomes=J, seed=s))
                for s in seeds(a.seeds)]
        cpu = statistics.median(o[1] for o in ours)
        reached = sum(o[0].mutual_information >= target - 1e-6 for o in ours)
        starts = statistics.median(o[0].starts for o in ours)
        print(f"| {channel} {par} C{C} J=K={J} | {peer_cpu * 1e3:.2f} | {cpu * 1e3:.3f} "
              f"| {peer_cpu / max(cpu, 1e-9):.0f}x | {reached}/{len(ours)} | {starts:g} |",
              flush=True)


if __name__ == "__main__":
    main()
