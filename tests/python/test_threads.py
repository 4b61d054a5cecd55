"""Every public function from many threads at once, in a fresh process and after a fork: nothing
waits forever, nothing crashes, and each call gives the answer it gives alone. A run that would
hang runs in a child process with a bound, so that a deadlock fails the test instead of stopping
the suite."""
import os
import subprocess
import sys
import textwrap

import pytest

# Seconds a child may take; the work in each is a fraction of a second on a busy machine.
BOUND = 60

# Every public function of the module, each as a call whose answer does not depend on the
# thread that makes it; the folder is the child's own, made and removed by the test.
CALLS = textwrap.dedent("""
    import math, os, sys, threading
    import tarnel

    folder = sys.argv[1]

    def every_function(i):
        kraus = tarnel.channel("depolarising", 0.2)
        answers = [len(kraus), tarnel.channels()[0], len(tarnel.channel("amplitude_damping", 0.3))]
        result = tarnel.accessible_information(kraus, seed=1 + i % 3, threads=2)
        answers.append(round(result.mutual_information, 6))
        held = tarnel.accessible_information(
            [[[1, 0], [0, 1]]], fixed_povm=[[[1, 0], [0, 0]], [[0, 0], [0, 1]]], seed=2)
        answers.append(round(held.mutual_information, 6))
        rows = tarnel.sweep("dephasing", 0, 1, 3, seed=3)
        answers.append([round(bits, 6) for bits in rows["mutual_information"].tolist()])
        path = os.path.join(folder, "channel-%d.txt" % i)
        tarnel.write_channel(path, kraus, uses=1)
        channel = tarnel.Channel(tarnel.read_channel(path).kraus, uses=2)
        answers.append((channel.dimension, repr(channel)[:15], repr(result)[:15]))
        return answers

    def from_threads(count):
        answers, faults = [None] * count, []
        def run(i):
            try:
                answers[i] = every_function(i)
            except BaseException as fault:
                faults.append(repr(fault))
        threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert not faults, faults
        alone = every_function(0)
        assert all(a == alone for a in answers), (answers, alone)
        return alone
""")


def run_child(code, folder):
    """Runs code in a new interpreter with the bound; the test fails when it hangs or fails."""
    try:
        done = subprocess.run([sys.executable, "-c", CALLS + textwrap.dedent(code), folder],
                              capture_output=True, text=True, timeout=BOUND)
    except subprocess.TimeoutExpired:
        pytest.fail("the child did not finish within %d s: a deadlock" % BOUND)
    assert done.returncode == 0, done.stderr[-3000:]
    return done.stdout


@pytest.mark.parametrize("attempt", range(3))
def test_two_threads_make_their_first_channels_at_once(folder, attempt):
    # The first arrays a process makes: numpy is imported by tarnel alone, not before it.
    out = run_child("""
        assert "numpy" not in sys.modules or "tarnel" in sys.modules
        barrier = threading.Barrier(2)
        made = []
        def make():
            barrier.wait()
            made.append(len(tarnel.channel("depolarising", 0.2)))
        threads = [threading.Thread(target=make) for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print(made)
    """, folder)
    assert out.strip() == "[4, 4]"


def test_every_function_from_eight_threads_at_once_in_a_fresh_process(folder):
    bits = float(run_child("print(from_threads(8)[3])", folder))
    # Depolarising p = 0.2: 1 - h(0.1) bits.
    assert bits == pytest.approx(0.531004, abs=1e-6)


def test_every_function_from_eight_threads_while_others_hold_the_gil_or_search(folder):
    run_child("""
        running = True
        def hold_the_gil():  # pure Python: holds the GIL but for the switch interval
            n = 0
            while running:
                n += 1
        def search():  # the GIL released for seconds at a time
            while running:
                tarnel.accessible_information([[[1, 0], [0, 1]]], seed=5, starts=20, threads=2)
        others = [threading.Thread(target=f) for f in (hold_the_gil, hold_the_gil, search)]
        for t in others:
            t.start()
        try:
            from_threads(8)
        finally:
            running = False
            for t in others:
                t.join()
    """, folder)


def test_every_function_from_eight_threads_in_children_forked_during_searches(folder):
    # The children are forked while other threads of the parent are inside searches (their own
    # threads, locks and condition variables in use): each child must run everything anew.
    out = run_child("""
        import time
        running = True
        def search():
            while running:
                tarnel.accessible_information([[[1, 0], [0, 1]]], seed=5, starts=20, threads=2)
        searching = [threading.Thread(target=search) for _ in range(2)]
        for t in searching:
            t.start()
        statuses = []
        try:
            for attempt in range(4):
                time.sleep(0.05)
                child = os.fork()
                if child == 0:
                    try:
                        from_threads(8)
                        code = 0
                    except BaseException as fault:
                        print("child:", repr(fault), file=sys.stderr, flush=True)
                        code = 1
                    os._exit(code)
                statuses.append(os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]))
        finally:
            running = False
            for t in searching:
                t.join()
        print(statuses)
    """, folder)
    assert out.strip() == "[0, 0, 0, 0]"


def test_a_child_forked_from_a_progress_callback_gets_an_exception_not_a_hang(folder):
    # A search's child holds no copy of the search's thread: its call ends with RuntimeError,
    # after which it runs everything anew; the parent's search goes on to its result. A sweep
    # calls its callback between its points' searches, where nothing runs: its child's copy of
    # the sweep goes on to the parent's rows.
    out = run_child("""
        import numpy
        children = []
        def progress(*state):
            if not children:
                children.append(os.fork())
        def search_or_sweep(which):
            if which == "search":
                return tarnel.accessible_information([numpy.eye(16)], seed=1, starts=20,
                                                     threads=1, progress=progress)
            return tarnel.sweep("identity", 16, 18, 3, seed=1, progress=progress)
        def same_rows(ours, theirs):
            return ours.keys() == theirs.keys() and all(
                numpy.array_equal(ours[c], theirs[c]) for c in ours)
        answers = []
        for which in ("search", "sweep"):
            children.clear()
            try:
                reached = search_or_sweep(which)
                if children == [0]:
                    code = 0 if which == "sweep" and same_rows(
                        reached, tarnel.sweep("identity", 16, 18, 3, seed=1)) else 1
                    from_threads(8)
                    os._exit(code)
            except BaseException as error:
                if children != [0]:
                    raise
                code = 0 if which == "search" and "forked during it" in str(error) else 1
                try:
                    from_threads(8)
                except BaseException as fault:
                    print("child:", repr(fault), file=sys.stderr, flush=True)
                    code = 1
                os._exit(code)
            assert children and children[0] > 0, "the callback was never called"
            status = os.waitstatus_to_exitcode(os.waitpid(children[0], 0)[1])
            if which == "search":
                alone = tarnel.accessible_information([numpy.eye(16)], seed=1, starts=20,
                                                      threads=1)
                same = reached.mutual_information == alone.mutual_information
            else:
                same = same_rows(reached, tarnel.sweep("identity", 16, 18, 3, seed=1))
            answers.append((which, status, same))
        print(answers)
    """, folder)
    assert out.strip() == "[('search', 0, True), ('sweep', 0, True)]"


def test_reading_a_pipe_lets_other_threads_run_until_its_writer_comes(folder):
    # The reading waits for the pipe's writer without the GIL: the counting thread goes on.
    out = run_child("""
        import time
        fifo = os.path.join(folder, "channel.fifo")
        os.mkfifo(fifo)
        read = []
        reader = threading.Thread(target=lambda: read.append(tarnel.read_channel(fifo)))
        reader.start()
        counted, began = 0, time.monotonic()
        while time.monotonic() - began < 0.5:
            counted += 1
        with open(fifo, "w") as pipe:
            pipe.write("2\\n2\\n2\\n2\\n1\\n1\\nCap1={{1,0},{0,1}}\\n")
        reader.join()
        print(counted > 10000, read[0].dimension)
    """, folder)
    assert out.split() == ["True", "2"]
