"""Searches through the module: known answers, the result's invariants, held sides, and the
agreement with tarnel-cli's --json output for the same seed."""
import math
import os
import pathlib

import numpy as np
import pytest

import tarnel
from conftest import DATA


def h(p):
    return 0.0 if p in (0, 1) else -p * math.log2(p) - (1 - p) * math.log2(1 - p)


def check_invariants(result):
    """Traces of the states sum to 1 and are the priors; the POVM sums to the identity; the
    value lies in 0 <= I <= log2 min(J, K, N)."""
    N, J, K = result.N, result.J, result.K
    assert result.states.shape == (J, N, N) and result.povm.shape == (K, N, N)
    traces = np.einsum("jii->j", result.states).real
    np.testing.assert_allclose(traces, result.priors, atol=1e-12)
    assert abs(traces.sum() - 1) < 1e-9
    np.testing.assert_allclose(result.povm.sum(axis=0), np.eye(N), atol=1e-9)
    assert -1e-12 <= result.mutual_information <= math.log2(min(J, K, N)) + 1e-9


@pytest.mark.parametrize("seed", [1, 2, 7])
@pytest.mark.parametrize("kraus, uses, bits", [
    ([np.eye(2)], 1, 1.0),
    ([np.eye(3)], 1, math.log2(3)),
    ([np.eye(2)], 2, 2.0),
    (tarnel.channel("depolarising", 0.2), 1, 1 - h(0.1)),
    (tarnel.channel("depolarising", 0.2), 2, 2 * (1 - h(0.1))),
    (tarnel.channel("depolarising", 0.5), 1, 1 - h(0.25)),
], ids=["identity2", "identity3", "identity2-two-uses", "depolarising0.2",
        "depolarising0.2-two-uses", "depolarising0.5"])
def test_known_answers(kraus, uses, bits, seed):
    result = tarnel.accessible_information(kraus, uses=uses, seed=seed)
    assert result.outcome == "converged"
    assert result.seed == seed
    assert result.mutual_information == pytest.approx(bits, abs=1e-6)
    assert result.agreeing_starts >= 1 and len(result.start_values) == result.starts
    # The value is that of the returned (merged) point: the best start's, up to rounding.
    assert max(result.start_values) == pytest.approx(result.mutual_information, abs=1e-12)
    # The capacity bound proves each of these: within the tolerance of the value.
    assert result.capacity_bound == pytest.approx(bits, abs=2e-6)
    assert result.check.startswith("proven optimal"), result.check
    check_invariants(result)


# A qutrit channel of two Kraus operators: three states carry exactly 1 bit with two copies of
# one state and an orthogonal one, a joint local maximum that most starts reach, under the
# optimum of 1.0733369 bits. Seeds 2 and 8 had three starts agree on 1 bit.
QUTRIT_TWO_KRAUS = [
    np.array([[-0.473794522658 - 0.39247598753j, -0.351756771603 + 0.012025697787j,
               0.202809919075 + 0.212976790261j],
              [0.229681392376 - 0.469121190899j, -0.207253493607 + 0.330822653667j,
               0.025588469575 - 0.484800245385j],
              [0.154881770938 + 0.102051562686j, -0.093809817317 + 0.211332668788j,
               -0.162035835696 - 0.565022162981j]]),
    np.array([[0.310689694231 - 0.107182923623j, -0.027130271559 + 0.70808194977j,
               0.134705123237 + 0.383177471095j],
              [-0.159180203311 - 0.390850653112j, -0.260959570835 - 0.063138635782j,
               0.166380130386 + 0.019571732626j],
              [0.165312749516 + 0.028338856844j, 0.307607699785 + 0.037923048126j,
               0.370969622978 + 0.040780054748j]])]


@pytest.mark.parametrize("seed", [2, 8])
def test_a_best_point_that_wastes_a_state_has_more_starts_look_past_it(seed):
    result = tarnel.accessible_information(QUTRIT_TWO_KRAUS, seed=seed)
    assert result.mutual_information == pytest.approx(1.0733368731, abs=1e-8)
    assert result.starts >= 8


def test_inputs_numpy_turns_into_arrays_and_a_channel_object():
    qubit = tarnel.channel("amplitude-damping", 0.5)
    as_lists = [k.tolist() for k in qubit]
    stacked = np.array(qubit)
    real_ints = [[[1, 0], [0, 1]]]
    values = {tarnel.accessible_information(k, seed=4).mutual_information
              for k in (qubit, as_lists, stacked, tarnel.Channel(qubit))}
    assert len(values) == 1
    assert tarnel.accessible_information(real_ints, seed=4).mutual_information == \
        pytest.approx(1, abs=1e-9)
    assert tarnel.accessible_information(np.eye(2), seed=4).J == 2  # one operator alone
    two_uses = tarnel.accessible_information(tarnel.Channel(qubit, states=2), uses=2, seed=4)
    assert (two_uses.N, two_uses.J) == (4, 4)


def test_held_sides():
    basis = np.array([np.diag(v) for v in np.eye(3)], dtype=complex)
    ensemble = basis / 3
    # Both held: one evaluation of the basis ensemble and measurement through the identity.
    both = tarnel.accessible_information([np.eye(3)], fixed_states=ensemble, fixed_povm=basis,
                                         seed=1)
    assert both.held_states and both.held_povm
    assert both.mutual_information == pytest.approx(math.log2(3), abs=1e-12)
    np.testing.assert_array_equal(both.states, ensemble)
    # States held: the best measurement of the basis ensemble reads it whole.
    states = tarnel.accessible_information([np.eye(3)], fixed_states=ensemble, seed=1)
    assert states.J == 3 and states.warnings == []
    assert states.mutual_information == pytest.approx(math.log2(3), abs=1e-6)
    np.testing.assert_array_equal(states.states, ensemble)
    assert states.capacity_bound is None  # nothing searched that it could bound
    check_invariants(states)
    # Outcomes held: the informational power of the computational basis measurement.
    povm = tarnel.accessible_information(tarnel.channel("depolarising", 0.2),
                                         fixed_povm=basis[:2, :2, :2], seed=1)
    assert povm.mutual_information == pytest.approx(1 - h(0.1), abs=1e-6)
    np.testing.assert_array_equal(povm.povm, basis[:2, :2, :2])
    check_invariants(povm)


def test_report_written_when_asked(folder):
    path = os.path.join(folder, "report.txt")
    result = tarnel.accessible_information([np.eye(2)], seed=3, report=pathlib.Path(path))
    assert result.report == path and os.path.exists(path)
    unwritten = tarnel.accessible_information([np.eye(2)], seed=3)
    assert unwritten.report is None
    assert unwritten.mutual_information == result.mutual_information


@pytest.mark.parametrize("tolerance, reported", [(None, "1e-06"), (0.001, "0.001"), (2e-8, "2e-08")])
def test_the_tolerance_reaches_the_search_and_its_report(folder, tolerance, reported):
    """Bits, absolute: the value is within it of the trine's log2(3/2), and the report names it."""
    path = os.path.join(folder, "report.txt")
    s, c = math.sin(2 * math.pi / 3), math.cos(2 * math.pi / 3)
    trine = np.array([[[1 + z, x], [x, 1 - z]] for x, z in [(0, 1), (s, c), (-s, c)]]) / 6
    result = tarnel.accessible_information([np.eye(2)], seed=1, fixed_states=trine, outcomes=3,
                                           tolerance=tolerance, report=path)
    assert abs(result.mutual_information - math.log2(1.5)) <= 10 * (tolerance or 1e-6)
    with open(path, encoding="latin-1") as report:
        assert f"Tolerance in Mutual Information = {reported}\n" in report.read()


def compare_with_cli(result, expected):
    """Every field of tarnel-cli's JSON object, exactly, but the report's path."""
    for key, value in expected.items():
        if key == "report":
            continue
        ours = getattr(result, key)
        if key in ("states", "povm"):
            value = np.array([[[complex(re, im) for re, im in row] for row in m] for m in value])
            np.testing.assert_array_equal(ours, value, err_msg=key)
        elif key in ("priors", "start_values"):
            assert list(ours) == [float(v) for v in value], key
        else:
            assert ours == value, key


CLI_CASES = [
    # tarnel-cli's arguments, the module's channel and its arguments
    (["--channel", "depolarising:0.2", "--uses", "2"],
     lambda: tarnel.channel("depolarising", 0.2), {"uses": 2}),
    (["--channel", "amplitude-damping:0.3", "--states", "3", "--outcomes", "3"],
     lambda: tarnel.channel("amplitude-damping", 0.3), {"states": 3, "outcomes": 3}),
    ([os.path.join(DATA, "complex-qutrit.txt")],
     lambda: tarnel.read_channel(os.path.join(DATA, "complex-qutrit.txt")), {}),
    ([os.path.join(DATA, "qutrit-amplitude-damping-0.5.txt"), "--starts", "3"],
     lambda: tarnel.read_channel(os.path.join(DATA, "qutrit-amplitude-damping-0.5.txt")),
     {"starts": 3}),
    ([os.path.join(DATA, "qutrit-amplitude-damping-0.5.txt"), "--starts", "1"],
     lambda: tarnel.read_channel(os.path.join(DATA, "qutrit-amplitude-damping-0.5.txt")),
     {"starts": 1}),
]


@pytest.mark.parametrize("seed", [5, 11])
@pytest.mark.parametrize("arguments, kraus, options", CLI_CASES,
                         ids=["depolarising-two-uses", "amplitude-damping-J3", "complex-qutrit",
                              "three-starts", "classic-single-search"])
def test_same_result_as_the_command_line(cli, folder, arguments, kraus, options, seed):
    expected = cli.json(*arguments, "--seed", str(seed), "--report",
                        os.path.join(folder, "report.txt"))
    result = tarnel.accessible_information(kraus(), seed=seed, **options)
    compare_with_cli(result, expected)


def test_same_held_result_as_the_command_line(cli, folder):
    povm = np.array([[[1, 0], [0, 0]], [[0, 0], [0, 1]]], dtype=complex)
    path = os.path.join(folder, "povm.txt")
    with open(path, "w") as f:
        f.write("Pi1={{1,0},{0,0}}\nPi2={{0,0},{0,1}}\n")
    expected = cli.json("--channel", "amplitude-damping:0.4", "--outcomes", "2",
                        "--fixed-povm", path, "--seed", "9", "--report",
                        os.path.join(folder, "report.txt"))
    result = tarnel.accessible_information(tarnel.channel("amplitude-damping", 0.4),
                                           fixed_povm=povm, seed=9)
    compare_with_cli(result, expected)
