#!/usr/bin/env python3
"""Wall time of one sweep of the Python package on three executors: 21 points of the
depolarising channel used four times (N = 16), p from 0 to 1, seed 1.

    PYTHONPATH=build/python bench/python_sweep.py serial
    PYTHONPATH=build/python bench/python_sweep.py process [WORKERS [THREADS]]
    PYTHONPATH=build/python mpiexec -n 3 python3 -m mpi4py.futures bench/python_sweep.py mpi

(as root, mpiexec also needs --allow-run-as-root --oversubscribe; -n 3 gives two workers).
THREADS (default 0: every core) is each point's search's threads; 1 shows the executors alone.
Every mode prints its time and a digest of its rows, which must be the same for all three.
"""
import concurrent.futures
import hashlib
import sys
import time

import numpy as np

import tarnel


def kraus_of(p):
    return tarnel.channel("depolarising", p)


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "serial"
    workers = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    threads = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    values = np.linspace(0, 1, 21)
    if mode == "serial":
        pool = None
    elif mode == "process":
        pool = concurrent.futures.ProcessPoolExecutor(workers)
    elif mode == "mpi":
        from mpi4py.futures import MPIPoolExecutor
        pool = MPIPoolExecutor()
    else:
        sys.exit("python_sweep.py: the mode is serial, process or mpi, not %r" % mode)
    began = time.perf_counter()
    rows = tarnel.sweep(values, kraus_of, uses=4, seed=1, threads=threads, executor=pool)
    seconds = time.perf_counter() - began
    if pool is not None:
        pool.shutdown()
    digest = hashlib.sha256(b"".join(np.ascontiguousarray(rows[c]).tobytes() for c in
                                     ("mutual_information", "iterations", "starts"))).hexdigest()
    print("%-8s %7.2f s  rows %s  I(p=0.5) = %.10f bits" %
          (mode, seconds, digest[:12], rows["mutual_information"][10]))


if __name__ == "__main__":
    main()
