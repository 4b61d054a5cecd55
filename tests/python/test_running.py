"""A search beside Python: the GIL released while it runs, the progress callback, and Ctrl+C
ending it quickly with no thread left behind."""
import json
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import tarnel

# A search long enough to interrupt: many starts on the identity of dimension 16, one thread.
# (Its result is small enough to be made quickly on a busy machine: at N = 64 the point and its
# report take a third of a second of CPU time once the search has stopped.)
LONG_SEARCH = "tarnel.accessible_information([numpy.eye(16)], seed=1, starts=1000, threads=1"


def test_other_python_threads_run_during_a_search():
    counted = 0
    running = True

    def count():
        nonlocal counted
        while running:
            counted += 1

    counter = threading.Thread(target=count)
    counter.start()
    try:
        before = counted
        began = time.monotonic()
        tarnel.accessible_information([np.eye(12)], seed=1, starts=30, threads=1)
        seconds = time.monotonic() - began
        during = counted - before
    finally:
        running = False
        counter.join()
    # Holding the GIL, the search would leave the counter a few switch intervals (5 ms each).
    assert seconds > 0.05 and during > 1000, (seconds, during)


def test_progress_is_called_from_the_callers_thread_and_can_stop_the_search():
    calls = []

    def progress(start, attempt, iteration, bits, starts, best):
        calls.append((threading.get_ident(), start, attempt, iteration, bits))
        return False

    result = tarnel.accessible_information([np.eye(32)], seed=1, starts=1000, threads=1,
                                           progress=progress)
    assert len(calls) == 1 and calls[0][0] == threading.get_ident()
    assert result.outcome == "stopped" and result.starts < 1000
    assert result.mutual_information is not None and result.mutual_information <= 5 + 1e-9
    # None or True lets it go on.
    seen = []
    tarnel.accessible_information([np.eye(8)], seed=1, starts=40, threads=1,
                                  progress=lambda *state: seen.append(state))
    rows = tarnel.sweep("depolarising", 0, 0.2, 3, seed=2, progress=lambda *p: seen.append(p))
    assert len(rows["parameter"]) == 3
    # A callback that raises ends the search with its exception, and no thread stays behind.
    threads = len(os.listdir("/proc/self/task"))

    def fail(*state):
        raise ZeroDivisionError("from the callback")

    with pytest.raises(ZeroDivisionError, match="from the callback"):
        tarnel.accessible_information([np.eye(32)], seed=1, starts=1000, threads=1,
                                      progress=fail)
    assert len(os.listdir("/proc/self/task")) == threads


CHILD = textwrap.dedent("""
    import json, os, signal, sys, threading, time
    import numpy, tarnel

    # Python leaves Ctrl+C alone when it starts with SIGINT ignored (a job started in the
    # background by a script): raise KeyboardInterrupt whatever the parent did.
    signal.signal(signal.SIGINT, signal.default_int_handler)

    def tasks():
        return len(os.listdir("/proc/self/task"))

    before = (threading.active_count(), tasks())
    def progress(*state):
        print("searching", flush=True)
    try:
        SEARCH, progress=progress)
        print(json.dumps({"error": "the search ended by itself"}), flush=True)
    except KeyboardInterrupt as stopped:
        caught = time.monotonic()
        result = getattr(stopped, "result", None)
        print(json.dumps({"caught": caught, "before": before,
                          "after": (threading.active_count(), tasks()),
                          "outcome": result and result.outcome,
                          "kind": type(result).__module__ + "." + type(result).__name__,
                          "bits": result and result.mutual_information}), flush=True)
""").replace("SEARCH", LONG_SEARCH)


def test_ctrl_c_stops_a_search_within_half_a_second_and_leaves_no_thread():
    child = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ))
    try:
        assert child.stdout.readline().strip() == "searching"
        time.sleep(0.3)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        lines = [line for line in child.stdout if line.strip() != "searching"]
        child.wait(timeout=30)
    finally:
        child.kill()
    report = json.loads(lines[-1])
    assert "error" not in report
    assert report["caught"] - sent < 0.5, report["caught"] - sent
    assert report["after"] == report["before"]
    assert report["outcome"] == "stopped" and 0 < report["bits"] <= 4 + 1e-9
    assert report["kind"] == "tarnel.Result"
