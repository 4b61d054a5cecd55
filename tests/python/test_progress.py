"""The progress callback: what it is given (the starts planned and the best value so far, enough
for a progress bar with a total), how its answer stops a search, and an exception in it ending
the search with the point reached, as Ctrl+C does."""
import math
import os

import numpy as np
import pytest

import tarnel


def calls_of(dimension, **options):
    calls = []
    result = tarnel.accessible_information(
        [np.eye(dimension)], seed=1, threads=1,
        progress=lambda *state: calls.append(state), **options)
    return calls, result


def test_the_callback_gets_the_starts_planned_and_the_best_value_so_far():
    calls, result = calls_of(8, starts=40)
    assert calls and result.starts == 40
    best_before = -math.inf
    for start, attempt, iteration, bits, starts, best in calls:
        assert 1 <= start <= 40 and attempt >= 1 and iteration >= 0
        assert starts == 40
        assert best >= best_before and best >= bits - 1e-12 and best <= 3 + 1e-9
        best_before = best
    assert best_before <= result.mutual_information + 1e-9


def test_with_the_automatic_count_the_starts_planned_grow_as_starts_begin():
    # Amplitude damping is not proven optimal by its capacity bound, so the automatic count
    # runs until starts agree (the identity would end at its first, proven, start).
    calls = []
    result = tarnel.accessible_information(
        tarnel.channel("amplitude-damping", 0.5), uses=4, seed=1, threads=1,
        progress=lambda *state: calls.append(state))
    planned = [state[4] for state in calls]
    assert calls and planned == sorted(planned) and planned[0] >= 3
    assert planned[-1] <= max(3, result.starts)
    assert all(state[0] <= state[4] for state in calls)


@pytest.mark.parametrize("uses, size", [(1, 2), (2, 4)])
def test_a_small_search_gives_the_same_result_with_and_without_a_callback(uses, size):
    # Without a callback the smallest searches run on the calling thread, with one on a
    # thread of their own beside it.
    channel = tarnel.channel("amplitude-damping", 0.5)
    sizes = dict(uses=uses, num_states=size, num_outcomes=size, seed=3)
    plain = tarnel.accessible_information(channel, **sizes)
    watched = tarnel.accessible_information(channel, **sizes, progress=lambda *state: True)
    assert plain == watched and plain.starts >= 3


@pytest.mark.parametrize("answer", [False, 0, 0.0, np.False_, [], ""],
                         ids=["False", "0", "0.0", "numpy False", "empty list", "empty str"])
def test_a_falsy_answer_stops_the_search_at_the_point_reached(answer):
    result = tarnel.accessible_information([np.eye(32)], seed=1, starts=1000, threads=1,
                                           progress=lambda *state: answer)
    assert result.outcome == "stopped" and result.starts < 1000
    assert 0 <= result.mutual_information <= 5 + 1e-9


@pytest.mark.parametrize("answer", [None, True, 1, "go on"])
def test_none_and_truthy_answers_let_it_go_on(answer):
    result = tarnel.accessible_information([np.eye(6)], seed=1, starts=25, threads=1,
                                           progress=lambda *state: answer)
    assert result.outcome == "converged" and result.starts == 25


class NoTruth:
    def __bool__(self):
        raise RuntimeError("no truth value")


def raising(error):
    def progress(*state):
        raise error
    return progress


@pytest.mark.parametrize("progress, error", [
    (raising(ZeroDivisionError("from the callback")), ZeroDivisionError),
    (raising(KeyboardInterrupt()), KeyboardInterrupt),
    (lambda *state: np.array([1, 2]), ValueError),  # an array has no truth value
    (lambda *state: NoTruth(), RuntimeError),
    (lambda: None, TypeError),  # takes no arguments
], ids=["raises", "KeyboardInterrupt", "array answer", "answer without truth", "wrong arity"])
def test_an_exception_in_the_callback_ends_the_search_keeping_the_point(progress, error):
    threads = len(os.listdir("/proc/self/task"))
    with pytest.raises(error) as raised:
        tarnel.accessible_information([np.eye(32)], seed=1, starts=1000, threads=2,
                                      progress=progress)
    result = raised.value.result
    assert result.outcome == "stopped" and result.starts < 1000
    assert 0 <= result.mutual_information <= 5 + 1e-9
    np.testing.assert_allclose(result.povm.sum(axis=0), np.eye(32), atol=1e-9)
    assert len(os.listdir("/proc/self/task")) == threads


def test_an_exception_in_a_sweeps_callback_keeps_the_rows_done():
    def progress(position, count, parameter):
        if position == 2:
            raise ZeroDivisionError("at the second point")

    with pytest.raises(ZeroDivisionError) as raised:
        tarnel.sweep("identity", 16, 24, 9, seed=1, progress=progress)
    rows = raised.value.rows  # a dict of columns, as the sweep returns
    assert len(rows["parameter"]) == 1
    assert rows["mutual_information"][0] == pytest.approx(4, abs=1e-6)
    stopped = tarnel.sweep("identity", 16, 24, 9, seed=1, progress=lambda *point: 0)
    assert len(stopped["parameter"]) == 0


def test_a_callback_may_call_the_module_again_from_its_own_and_other_threads():
    from concurrent.futures import ThreadPoolExecutor

    inner = []

    def progress(*state):
        # A nested search with its own callback, a sweep, and channels built on a pool.
        nested = tarnel.accessible_information([np.eye(8)], seed=2, starts=6, threads=1,
                                               progress=lambda *s: inner.append(s))
        rows = tarnel.sweep("dephasing", 0, 1, 2, seed=1)
        with ThreadPoolExecutor(4) as pool:
            made = list(pool.map(lambda p: len(tarnel.channel("depolarizing", p)), [0.1] * 8))
        inner.append((nested.mutual_information, len(rows["parameter"]), made))

    with_calls = tarnel.accessible_information([np.eye(16)], seed=1, starts=6, threads=1,
                                               progress=progress)
    alone = tarnel.accessible_information([np.eye(16)], seed=1, starts=6, threads=1)
    assert any(len(entry) == 3 and entry[0] == pytest.approx(3, abs=1e-6) and entry[1] == 2
               and entry[2] == [4] * 8 for entry in inner), inner
    # The callback changes nothing of the search.
    assert with_calls.mutual_information == alone.mutual_information
    np.testing.assert_array_equal(with_calls.povm, alone.povm)
