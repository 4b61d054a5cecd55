"""A fault campaign on the module's entry points: random arrays of every numpy type and shape,
random arguments, held sides, callbacks that raise or call the module again. Every call either
gives a result whose invariants hold or raises one TypeError, ValueError or OSError in one
sentence; nothing crashes or hangs. The campaign runs in a child process with a bound, so that
a crash or a hang fails the test instead of ending the suite."""
import json
import os
import pathlib
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import tarnel

BOUND = 240

CAMPAIGN = textwrap.dedent("""
    import json, math, sys, warnings
    import numpy as np
    import tarnel

    warnings.simplefilter("ignore")
    seed, cases = int(sys.argv[1]), int(sys.argv[2])
    rng = np.random.default_rng(seed)
    DTYPES = [np.float64, np.float32, np.float16, np.complex128, np.complex64, np.int8, np.int64,
              np.uint8, np.bool_, object, "<U3", "S3"]
    faults = []

    def pick(options):
        return options[rng.integers(len(options))]

    def isometry(M, D):
        # M Kraus operators of a random channel: the blocks of a random isometry D -> M*D.
        a = rng.normal(size=(M * D, D)) + 1j * rng.normal(size=(M * D, D))
        q, _ = np.linalg.qr(a)
        return q.reshape(M, D, D)

    def values(shape):
        kind = rng.integers(6)
        if kind == 0 and len(shape) == 3 and shape[1] == shape[2] and shape[1] > 0:
            return isometry(shape[0], shape[1])
        x = np.asarray(rng.normal(size=shape) + 1j * rng.normal(size=shape) * rng.integers(2))
        if kind == 1 and x.size:
            x.flat[rng.integers(x.size)] = pick([np.nan, np.inf, -np.inf, 1e300, 1e-300])
        if kind == 2:
            x = x / max(1.0, np.abs(x).sum())
        return x

    def array(shape):
        x = np.asarray(values(shape))
        dtype = pick(DTYPES)
        try:
            with np.errstate(all="ignore"):
                x = np.array(x if np.dtype(dtype).kind in "cO" else x.real, dtype=dtype)
        except (TypeError, ValueError, OverflowError):
            pass
        form = rng.integers(4)
        if form == 1:
            return x.tolist()
        if form == 2 and x.ndim == 3:
            return [x[m] for m in range(x.shape[0])]
        return x

    def channel():
        # A valid channel in any form numpy reads: its Kraus operators in double or single
        # precision, or as Python numbers.
        x = isometry(int(rng.integers(1, 5)), int(rng.integers(1, 5)))
        x = x.astype(pick([np.complex128, np.complex64, object]))
        return pick([lambda: x, lambda: list(x), lambda: x.tolist(), lambda: tarnel.Channel(x)])()

    def kraus():
        if rng.integers(2):
            return channel()
        D = int(pick([1, 2, 2, 3, 4, 0, 65]))
        M = int(pick([1, 2, 4, 0]))
        shape = pick([(M, D, D), (M, D, D), (D, D), (D,), (M, D, D + 1), (1, 1, D, D), ()])
        return array(shape)

    def held(N):
        count = int(pick([1, 2, N, 0, 70]))
        shape = pick([(count, N, N), (count, N, N), (count, N + 1, N + 1), (N, N)])
        x = array(shape)
        if rng.integers(2) and isinstance(x, np.ndarray) and x.ndim == 3 and x.dtype.kind in "fc":
            # Near-valid: states with traces summing to 1, or a POVM summing to the identity.
            g = isometry(x.shape[0], N)
            x = np.einsum("mij,mkj->mik", g, g.conj())
        return x

    def option():
        return {
            "uses": pick([None, 1, 2, 0, -1, 2.0, "2", 2**70, np.int32(2)]),
            "states": pick([None, None, 1, 2, 65, 0, 1.5]),
            "outcomes": pick([None, None, 1, 3, 65, -2]),
            "seed": pick([None, 0, 7, -1, 2**40, 1.5, "s", np.random.SeedSequence(3)]),
            "starts": pick([1, 2, 0, -1, 1001, 2.0]),
            "threads": pick([0, 1, 3, -1]),
            "tolerance": pick([None, 1e-6, 0.0, -1.0, float("nan"), "x"]),
            "dg_percentage": pick([0, 50, 101]),
        }

    def check(result, options):
        if result.mutual_information is None:
            return
        N, J, K = result.N, result.J, result.K
        bits = result.mutual_information
        assert -1e-9 <= bits <= math.log2(min(J, K, N)) + 1e-6, (bits, N, J, K)
        np.testing.assert_allclose(result.povm.sum(axis=0), np.eye(N), atol=1e-6)
        traces = np.einsum("jii->j", result.states).real
        assert abs(traces.sum() - 1) < 1e-6, traces

    def attempt(name, call, expected=(TypeError, ValueError)):
        try:
            result = call()
        except expected as error:
            text = str(error)
            if "\\n" in text or not text:
                faults.append([name, type(error).__name__, text[:300]])
            return None
        except Exception as error:
            faults.append([name, type(error).__name__, str(error)[:300]])
            return None
        return result

    for case in range(cases):
        options = {k: v for k, v in option().items() if rng.integers(4) == 0}
        options.setdefault("starts", 1)
        options.setdefault("threads", 1)
        options.setdefault("seed", 1)
        given = kraus()
        if rng.integers(3) == 0:
            options["fixed_states" if rng.integers(2) else "fixed_povm"] = held(
                int(pick([2, 3, 4])))
        if rng.integers(8) == 0:
            options["progress"] = pick([
                lambda *state: tarnel.channel("dephasing", 0.1) and None,
                lambda *state: 1 / 0,
                lambda *state: np.array([1, 2]),
                lambda *state: tarnel.accessible_information([np.eye(2)], seed=1).outcome,
            ])
        expected = (TypeError, ValueError, ZeroDivisionError)
        result = attempt("accessible_information %d %r" % (case, options),
                         lambda: tarnel.accessible_information(given, **options), expected)
        if result is not None:
            try:
                check(result, options)
            except AssertionError as error:
                faults.append(["invariants %d" % case, "AssertionError", str(error)[:300]])
        attempt("Channel %d" % case, lambda: tarnel.Channel(
            given, uses=options.get("uses"), states=options.get("states")))
        name = pick(tarnel.channels() + ["depolarizing", "amplitude_damping", "no-such", 3, None])
        parameters = [pick([0.2, 0.5, 2, -1, 1.5, float("nan"), "0.2", 1j, None, 3])
                      for _ in range(rng.integers(4))]
        attempt("channel %d %r %r" % (case, name, parameters),
                lambda: tarnel.channel(name, *parameters))
        if case % 10 == 0:
            attempt("sweep %d" % case, lambda: tarnel.sweep(
                name, pick([0, 0.5, "0", float("inf")]), pick([0.2, 1, 2]),
                pick([1, 2, 0, 2.0]), *parameters[1:], seed=pick([None, 1, -1]),
                shard=pick([None, "1/2", (2, 1), [1], "x"])))
    print(json.dumps(faults))
""")


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_random_arguments_give_results_or_one_clear_exception(seed):
    try:
        done = subprocess.run([sys.executable, "-c", CAMPAIGN, str(seed), "150"],
                              capture_output=True, text=True, timeout=BOUND)
    except subprocess.TimeoutExpired:
        pytest.fail("the campaign with seed %d did not finish within %d s" % (seed, BOUND))
    assert done.returncode == 0, "the campaign crashed (%d): %s" % (done.returncode,
                                                                    done.stderr[-3000:])
    faults = json.loads(done.stdout.strip().splitlines()[-1])
    assert not faults, "\n".join(map(str, faults))


# ---- inputs read before they are converted ----

# Each call refuses in one sentence, without converting its input: the child process has 2 GB of
# address space, and a conversion of any of these inputs would need from 0.6 GB to 137 GB.
LARGE_INPUTS = [
    ("ai([np.broadcast_to(1.0, (20000, 20000))])", "Kraus operator 1 is an array of shape (20000, 20000)"),
    ("ai(np.broadcast_to(1.0, (1, 20000, 20000)))", "Kraus operator 1 is an array of shape (20000, 20000)"),
    ("ai(np.broadcast_to(np.eye(2), (10**7, 2, 2)))", "There are more than 64 Kraus operators"),
    ("tarnel.holevo_capacity(np.broadcast_to(np.eye(2), (10**7, 2, 2)))", "more than 64 Kraus"),
    ("tarnel.Channel(itertools.repeat(np.eye(2)))", "There are more than 64 Kraus operators"),
    ("tarnel.write_channel(os.devnull, [np.broadcast_to(1.0, (20000, 20000))])",
     "Kraus operator 1 is an array of shape (20000, 20000)"),
    ("ai(I2, fixed_states=np.broadcast_to(np.eye(2) / 2, (10**7, 2, 2)))",
     "The held states are 10000000 matrices: a run holds from 1 to 64"),
    ("ai(I2, fixed_states=np.broadcast_to(np.eye(2) / 2, (2**31 + 5, 2, 2)))",
     "The held states are 2147483653 matrices"),
    ("ai(I2, fixed_states=np.broadcast_to(1.0, (2, 20000, 20000)))",
     "The held states are an array of shape (2, 20000, 20000)"),
    ("ai(I2, fixed_states=[np.broadcast_to(1.0, (20000, 20000))] * 2)",
     "The held states are an array of shape (2, 20000, 20000)"),
    ("ai(I2, fixed_povm=itertools.repeat(np.eye(2)))", "The held POVM outcomes are 65 matrices"),
    ("ai(choi=np.broadcast_to(1.0, (20000, 20000)))", "The Choi matrix is an array of shape"),
    ("tarnel.mutual_information(I2, np.broadcast_to(np.eye(2) / 2, (10**7, 2, 2)), [np.eye(2)])",
     "states is an array of shape (10000000, 2, 2)"),
    ("tarnel.holevo_chi(I2, np.broadcast_to(1.0, (2, 20000, 20000)))", "states is an array of shape"),
    ("tarnel.apply_channel(I2, np.broadcast_to(1.0, (20000, 20000)))", "rho is an array of shape"),
    ("tarnel.apply_channel(itertools.repeat(np.eye(2)), np.eye(2))", "more than 64 Kraus operators"),
    ("tarnel.sweep(np.broadcast_to(0.1, (10**9,)), lambda p: I2, seed=1)",
     "There are 1000000000 values to sweep: a sweep has at most 100000 points"),
    ("tarnel.sweep(itertools.count(), lambda p: I2, seed=1)", "There are 100001 values to sweep"),
]

LARGE_CHILD = textwrap.dedent("""
    import itertools, json, os, resource, sys
    import numpy as np
    import tarnel

    resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
    ai, I2 = tarnel.accessible_information, [np.eye(2)]
    answers = []
    for call in json.loads(sys.argv[1]):
        try:
            eval(call)
            answers.append(["none", ""])
        except Exception as error:
            answers.append([type(error).__name__, str(error)])
    print(json.dumps(answers))
""")


def test_large_and_endless_inputs_are_refused_before_they_are_converted():
    calls = [call for call, _ in LARGE_INPUTS]
    try:
        done = subprocess.run([sys.executable, "-c", LARGE_CHILD, json.dumps(calls)],
                              capture_output=True, text=True, timeout=BOUND)
    except subprocess.TimeoutExpired:
        pytest.fail("the large inputs were not refused within %d s" % BOUND)
    assert done.returncode == 0, done.stderr[-3000:]
    answers = json.loads(done.stdout.strip().splitlines()[-1])
    for (call, phrase), (kind, text) in zip(LARGE_INPUTS, answers):
        assert kind == "ValueError" and phrase in text, (call, kind, text)
        assert "\n" not in text and text.endswith("."), (call, text)


# ---- the interpreter's end while a search runs ----

# A daemon thread is left in a search (or in a progress callback, or reading a pipe) when the
# interpreter ends: the process ends cleanly, with no abort.
EXIT_CHILD = textwrap.dedent("""
    import os, sys, threading, time
    import numpy as np
    import tarnel

    where = sys.argv[1]
    running = threading.Event()

    def slow(*state):
        running.set()
        time.sleep(0.2)

    def search():
        progress = slow if where == "callback" else lambda *state: running.set()
        while True:
            tarnel.accessible_information(tarnel.channel("depolarising", 0.2), uses=3, starts=50,
                                          threads=1, seed=1, tolerance=1e-12, progress=progress)

    def read():
        pipe = os.path.join(sys.argv[3], "pipe")
        os.mkfifo(pipe)
        running.set()
        tarnel.read_channel(pipe)

    threading.Thread(target=read if where == "pipe" else search, daemon=True).start()
    running.wait()
    time.sleep(float(sys.argv[2]))
""")


@pytest.mark.parametrize("where", ["search", "callback", "pipe"])
@pytest.mark.parametrize("delay", [0.0, 0.15, 0.4])
def test_the_interpreter_ends_cleanly_while_a_daemon_thread_searches(where, delay, folder):
    try:
        done = subprocess.run([sys.executable, "-c", EXIT_CHILD, where, str(delay), folder],
                              capture_output=True, text=True, timeout=BOUND)
    except subprocess.TimeoutExpired:
        pytest.fail("the process did not end within %d s" % BOUND)
    assert done.returncode == 0 and "terminate called" not in done.stderr, (
        done.returncode, done.stderr[-3000:])


# ---- every argument refused in its own words ----

class _RaisingStr:
    def __str__(self):
        raise RuntimeError("no text")

    __repr__ = __str__


# Values no argument takes: each gives TypeError or ValueError (OSError for a path) in one
# sentence, never pybind11's "Unable to cast" or "incompatible function arguments", nor
# Python's own OverflowError or UnicodeEncodeError.
BAD_VALUES = ["\ud800", 10**400, -10**400, b"\xff", [1], {}, 1j, float("nan"), True, object(),
              None, _RaisingStr()]

I2 = [np.eye(2)]
ARGUMENTS = {
    "accessible_information": (
        lambda **k: tarnel.accessible_information(I2, **{"seed": 1, "starts": 1, **k}),
        ["uses", "num_states", "num_outcomes", "seed", "starts", "threads", "tolerance",
         "fixed_states", "fixed_povm", "progress", "report", "dg_percentage"]),
    "holevo_capacity": (lambda **k: tarnel.holevo_capacity(I2, **{"seed": 1, **k}),
                        ["uses", "num_states", "seed", "tolerance", "starts"]),
    "Channel": (lambda **k: tarnel.Channel(I2, **k), ["uses", "num_states", "num_outcomes"]),
    "named sweep": (
        lambda **k: tarnel.sweep(k.pop("name", "depolarising"), k.pop("start", 0),
                                 k.pop("stop", 1), k.pop("points", 2),
                                 **{"seed": 1, "starts": 1, **k}),
        ["name", "start", "stop", "points", "shard", "seed", "tolerance", "uses", "num_states",
         "holevo_capacity", "keep_results", "progress", "dg_percentage"]),
    "sweep of values": (
        lambda **k: tarnel.sweep(k.pop("values", [0.1]), lambda p: I2,
                                 **{"seed": 1, "starts": 1, **k}),
        ["values", "shard", "seed", "tolerance"]),
    "channel": (lambda **k: tarnel.channel(k.pop("name", "depolarising"), k.pop("p", 0.2)),
                ["name", "p"]),
    "read_held": (lambda **k: tarnel.read_held(k.pop("path", "missing"), k.pop("kind", "states")),
                  ["path", "kind"]),
    "read_channel": (lambda **k: tarnel.read_channel(k.pop("path")), ["path"]),
    "mutual_information": (
        lambda **k: tarnel.mutual_information(I2, k.pop("states", [np.eye(2) / 2]),
                                              k.pop("povm", [np.eye(2)]), **k),
        ["states", "povm", "priors"]),
    "apply_channel": (lambda **k: tarnel.apply_channel(I2, k.pop("rho")), ["rho"]),
}


@pytest.mark.parametrize("function", sorted(ARGUMENTS))
def test_every_argument_refuses_a_bad_value_in_one_sentence_of_its_own(function, folder):
    call, names = ARGUMENTS[function]
    faults = []
    os.chdir(folder)  # a path that is taken is looked for here
    for name in names:
        for value in BAD_VALUES:
            try:
                call(**{name: value})
            except (TypeError, ValueError, OSError) as error:
                text = str(error)
                if ("\n" in text or not text.endswith(".") or "Unable to cast" in text
                        or "incompatible function" in text
                        or isinstance(error, UnicodeError)):
                    faults.append((name, value, type(error).__name__, text[:200]))
            except Exception as error:
                faults.append((name, value, type(error).__name__, str(error)[:200]))
    assert not faults, "\n".join(map(repr, faults))


# ---- an input's own exceptions ----

class _ArrayRaising:
    def __init__(self, error):
        self.error = error

    def __array__(self, dtype=None, copy=None):
        raise self.error


class _IterRaising:
    def __init__(self, error):
        self.error = error

    def __iter__(self):
        raise self.error


class _ItemRaising:
    def __init__(self, error):
        self.error = error

    def __len__(self):
        return 2

    def __getitem__(self, i):
        raise self.error


class _EntryRaising:
    def __init__(self, error):
        self.error = error

    def __complex__(self):
        raise self.error

    __float__ = __complex__


INPUTS = {
    "kraus": lambda x: tarnel.accessible_information(x, seed=1),
    "kraus operator": lambda x: tarnel.accessible_information([x], seed=1),
    "Channel": lambda x: tarnel.Channel(x),
    "fixed_states": lambda x: tarnel.accessible_information(I2, fixed_states=x),
    "fixed_povm": lambda x: tarnel.accessible_information(I2, fixed_povm=x),
    "choi": lambda x: tarnel.accessible_information(choi=x),
    "states": lambda x: tarnel.mutual_information(I2, x, [np.eye(2)]),
    "rho": lambda x: tarnel.apply_channel(I2, x),
    "values": lambda x: tarnel.sweep(x, lambda p: I2, seed=1),
}


@pytest.mark.parametrize("error", [KeyboardInterrupt, MemoryError])
@pytest.mark.parametrize("make", [_ArrayRaising, _IterRaising, _ItemRaising,
                                  lambda e: [[_EntryRaising(e), 0], [0, 1]]],
                         ids=["__array__", "__iter__", "__getitem__", "__complex__"])
@pytest.mark.parametrize("where", sorted(INPUTS))
def test_an_inputs_keyboard_interrupt_or_memory_error_passes_on_as_itself(error, make, where):
    given = make(error("raised by the input"))
    with pytest.raises(BaseException) as raised:
        INPUTS[where](given)
    if raised.type is TypeError and "must" in str(raised.value) and make is not _ArrayRaising:
        return  # a form that input does not take at all, refused before it is read
    assert raised.type is error and str(raised.value) == "raised by the input", repr(raised.value)


# ---- paths ----

# Every argument that takes a path, as a function of the path.
PATH_TAKERS = {
    "report": lambda p: tarnel.accessible_information(I2, seed=1, report=p),
    "write_channel": lambda p: tarnel.write_channel(p, I2),
    "read_channel": lambda p: tarnel.read_channel(p),
    "read_held": lambda p: tarnel.read_held(p),
    "read_report": lambda p: tarnel.read_report(p),
    "fixed_states": lambda p: tarnel.accessible_information(I2, seed=1, fixed_states=p),
    "fixed_povm": lambda p: tarnel.accessible_information(I2, seed=1, fixed_povm=p),
    "sweep's fixed_povm": lambda p: tarnel.sweep([0.1], lambda x: I2, seed=1, fixed_povm=p),
    "Result.save": lambda p: tarnel.Result(mutual_information=1.0).save(p),
    "load": lambda p: tarnel.load(p),
}


@pytest.mark.parametrize("taker", sorted(PATH_TAKERS))
@pytest.mark.parametrize("form", [str, os.fsencode, pathlib.Path])
def test_a_null_character_in_any_path_is_refused(taker, form, folder):
    with pytest.raises(ValueError, match="null character") as raised:
        PATH_TAKERS[taker](form(os.path.join(folder, "a\0b.txt")))
    assert "\n" not in str(raised.value)


def test_paths_in_bytes_that_are_not_utf8_are_the_file_systems_names(folder):
    report = os.path.join(os.fsencode(folder), b"report-\xff.txt")
    result = tarnel.accessible_information(I2, seed=1, report=report)
    assert result.report == os.fsdecode(report) and os.path.exists(report)
    assert tarnel.read_held(report, "outcomes").shape == (2, 2, 2)
    assert tarnel.accessible_information(I2, seed=1, fixed_povm=report).mutual_information == (
        pytest.approx(1, abs=1e-9))
    channel = os.path.join(os.fsencode(folder), b"channel-\xfe.txt")
    tarnel.write_channel(channel, I2)
    assert tarnel.read_channel(pathlib.Path(os.fsdecode(channel))).dimension == 2
    saved = os.path.join(os.fsencode(folder), b"result-\xfd.json")
    result.save(saved)
    assert tarnel.load(saved) == result
    # A file that cannot be read: OSError whose sentence shows the name, not b'...'.
    for call in (lambda p: tarnel.read_channel(p), lambda p: tarnel.read_held(p)):
        with pytest.raises(OSError) as raised:
            call(os.path.join(os.fsencode(folder), b"missing-\xff.txt"))
        assert "missing-\\xff.txt" in str(raised.value) and "b'" not in str(raised.value)


# ---- Ctrl+C at any moment ----

# SIGINT at ten moments of a search (or a sweep) whose progress callback sleeps: the
# KeyboardInterrupt carries the point reached as its `result` (a sweep's: the rows done), and a
# report asked for and not written draws a ReportWarning. The search must outlast the latest
# moment, 0.83 s: 1000 starts of depolarising 0.2 used three times take several seconds.
INTERRUPT_CHILD = textwrap.dedent("""
    import json, os, signal, sys, threading, time, warnings
    import numpy as np
    import tarnel

    what, report = sys.argv[1], sys.argv[2]
    main = threading.main_thread().ident
    answers = []
    for repetition in range(10):
        delay = 0.02 + 0.09 * repetition
        send = (lambda: os.kill(os.getpid(), signal.SIGINT)) if repetition % 2 else (
            lambda: signal.pthread_kill(main, signal.SIGINT))
        timer = threading.Timer(delay, send)
        sleepy = lambda *state: time.sleep(0.03)
        with warnings.catch_warnings(record=True) as given:
            warnings.simplefilter("always")
            try:
                timer.start()
                if what == "search":
                    tarnel.accessible_information(
                        tarnel.channel("depolarising", 0.2), uses=3, starts=1000, threads=1,
                        seed=1, tolerance=1e-12, progress=sleepy, report=report)
                else:
                    tarnel.sweep("depolarising", 0, 0.5, 400, uses=2, starts=2, seed=1,
                                 progress=sleepy)
                answers.append(["finished"])
            except KeyboardInterrupt as error:
                kept = getattr(error, "result" if what == "search" else "rows", "missing")
                answers.append([type(kept).__name__,
                                [type(w.message).__name__ for w in given]])
            timer.join()
    print(json.dumps(answers))
""")


@pytest.mark.parametrize("what", ["search", "sweep"])
def test_ctrl_c_at_any_moment_keeps_what_was_reached(what, folder):
    report = os.path.join(folder, "a folder, not a file")
    os.mkdir(report)
    try:
        done = subprocess.run([sys.executable, "-c", INTERRUPT_CHILD, what, report],
                              capture_output=True, text=True, timeout=BOUND)
    except subprocess.TimeoutExpired:
        pytest.fail("the interrupted runs did not end within %d s" % BOUND)
    assert done.returncode == 0, done.stderr[-3000:]
    for answer in json.loads(done.stdout.strip().splitlines()[-1]):
        if what == "search":
            assert answer == ["Result", ["ReportWarning"]], answer
        else:
            assert answer[0] == "dict", answer


# ---- threads the system refuses ----

# A search asks for 1000 threads with 5 MB or 1 GB of address space left: the threads the system
# refuses end in RuntimeError or MemoryError in one sentence (or the search makes do with fewer),
# never in an abort. (Between the two, the C library itself may end the process when a thread it
# did start cannot get the thread-local storage of a library loaded into Python, before any code
# of ours runs in that thread: "cannot allocate memory for thread-local data".)
THREADS_CHILD = textwrap.dedent("""
    import json, resource, sys
    import tarnel

    def address_space():
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

    limit = address_space() + (int(sys.argv[1]) << 20)
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    try:
        result = tarnel.accessible_information(tarnel.channel("depolarising", 0.2), uses=2,
                                               starts=1000, threads=1024, seed=1)
        answer = ["Result", result.outcome]
    except (RuntimeError, MemoryError) as error:
        answer = [type(error).__name__, str(error)]
    print(json.dumps(answer))
""")


@pytest.mark.parametrize("megabytes", [5, 1000])
def test_threads_the_system_refuses_raise_an_exception_not_an_abort(megabytes):
    try:
        done = subprocess.run([sys.executable, "-c", THREADS_CHILD, str(megabytes)],
                              capture_output=True, text=True, timeout=BOUND)
    except subprocess.TimeoutExpired:
        pytest.fail("the search did not end within %d s" % BOUND)
    assert done.returncode == 0 and "terminate called" not in done.stderr, (
        done.returncode, done.stderr[-3000:])
    kind, text = json.loads(done.stdout.strip().splitlines()[-1])
    assert kind == "Result" or ("\n" not in text and text.endswith(".")), (kind, text)


# ---- sentences that name the fault found ----

# Inputs whose sentence once named another fault ("The size J = 0", "No states were given.",
# an IndexError or LinAlgError of the Choi matrix's decomposition).
SENTENCES = [
    (lambda: tarnel.accessible_information([np.zeros((0, 0))]), "The Kraus operators are 0 x 0"),
    (lambda: tarnel.holevo_capacity(np.zeros((1, 0, 0))), "The Kraus operators are 0 x 0"),
    (lambda: tarnel.apply_channel([np.zeros((0, 0))], np.zeros((0, 0))),
     "The Kraus operators are 0 x 0"),
    (lambda: tarnel.accessible_information(
        I2, fixed_states=np.broadcast_to(np.eye(2) / 2, (2**31 + 5, 2, 2))),
     "The held states are 2147483653 matrices"),
    (lambda: tarnel.mutual_information(I2, np.broadcast_to(np.eye(2), (2**31 + 5, 2, 2)),
                                       [np.eye(2)]), "states is an array of shape (2147483653,"),
    (lambda: tarnel.accessible_information(choi=np.zeros((0, 0))), "The Choi matrix is 0 x 0"),
    (lambda: tarnel.accessible_information(choi=np.full((4, 4), 1e308)),
     "The Choi matrix has an eigenvalue past the largest double"),
    (lambda: tarnel.kraus_from_choi(np.full((4, 4), np.nan)), "not a finite number"),
]


@pytest.mark.parametrize("call, phrase", SENTENCES, ids=[s[1][:30] for s in SENTENCES])
def test_a_refusal_names_the_fault_found(call, phrase):
    with pytest.raises(ValueError) as raised:
        call()
    assert phrase in str(raised.value), str(raised.value)
