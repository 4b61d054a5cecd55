"""A fault campaign on the module's entry points: random arrays of every numpy type and shape,
random arguments, held sides, callbacks that raise or call the module again. Every call either
gives a result whose invariants hold or raises one TypeError, ValueError or OSError in one
sentence; nothing crashes or hangs. The campaign runs in a child process with a bound, so that
a crash or a hang fails the test instead of ending the suite."""
import json
import subprocess
import sys
import textwrap

import pytest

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
