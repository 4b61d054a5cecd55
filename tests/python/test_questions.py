"""The questions beside the default search, through the module: the Holevo capacity, and held
sides with the sizes left to their defaults."""
import math

import numpy as np
import pytest

import tarnel


def h(p):
    return 0.0 if p in (0, 1) else -p * math.log2(p) - (1 - p) * math.log2(1 - p)


def bloch(x, y, z, weight):
    """(I + n.sigma) / 2, scaled by the weight."""
    return weight * np.array([[1 + z, x - 1j * y], [x + 1j * y, 1 - z]]) / 2


S, T = math.sqrt(3) / 2, 1 / math.sqrt(3)
TRINE = np.array([bloch(x, 0, z, 1 / 3) for x, z in [(0, 1), (S, -0.5), (-S, -0.5)]])
CORNERS = [(T, T, T), (T, -T, -T), (-T, T, -T), (-T, -T, T)]
TETRAHEDRON = np.array([bloch(*n, 1 / 4) for n in CORNERS])
SIC = np.array([bloch(*n, 1 / 2) for n in CORNERS])
TRINE_PAIRS = np.array([np.kron(a, b) for a in TRINE for b in TRINE])
TETRAHEDRON_PAIRS = np.array([np.kron(a, b) for a in TETRAHEDRON for b in TETRAHEDRON])


@pytest.mark.parametrize("seed", [1, 2, 3, 11])
@pytest.mark.parametrize("uses, held, bits, J", [
    (1, {"fixed_states": TRINE}, math.log2(1.5), 3),
    (1, {"fixed_states": TETRAHEDRON}, math.log2(4 / 3), 4),
    (2, {"fixed_states": TRINE_PAIRS}, 2 * math.log2(1.5), 9),
    # 16 outcomes, the count the optimum needs: without the outcomes Holevo's condition names
    # taken in, most seeds stuck at 0.8187 bits.
    (2, {"fixed_states": TETRAHEDRON_PAIRS}, 2 * math.log2(4 / 3), 16),
    (1, {"fixed_povm": SIC}, math.log2(4 / 3), 4),
], ids=["trine", "tetrahedron", "trine-x-trine", "tetrahedron-x-tetrahedron", "sic-measurement"])
def test_held_sides_with_default_sizes_answer_the_full_question(uses, held, bits, J, seed):
    result = tarnel.accessible_information([np.eye(2)], uses=uses, seed=seed, **held)
    assert result.mutual_information == pytest.approx(bits, abs=1e-6)
    assert result.J == J
    assert result.warnings == []
    assert "not verified" not in result.check


def test_an_outcome_that_adds_little_is_taken_in():
    # Three mixed qubit states: the search sat on two outcomes, 3.7e-6 bits below the three
    # the optimum uses, with an outcome of a whole average trace falling back each time.
    states = np.array([
        [[0.023899021551, -0.037104759785 - 0.021067012065j],
         [-0.037104759785 + 0.021067012065j, 0.131467176128]],
        [[0.14955994489, 0.152590330616 + 0.155373847548j],
         [0.152590330616 - 0.155373847548j, 0.369662761185]],
        [[0.183519736154, 0.131468287636 + 0.012066593917j],
         [0.131468287636 - 0.012066593917j, 0.141891360092]]])
    result = tarnel.accessible_information([np.eye(2)], fixed_states=states, seed=1)
    assert result.mutual_information == pytest.approx(0.2223655433, abs=1e-9)
    assert result.K == 3 and "not verified" not in result.check


def test_a_count_given_is_searched_as_given_and_checked():
    result = tarnel.accessible_information([np.eye(2)], fixed_states=TRINE, outcomes=2, seed=1)
    assert result.K == 2 and result.mutual_information < math.log2(1.5) - 0.05
    assert result.check.startswith("not verified: another outcome would add ")
    assert result.check.endswith("; up to N^2 = 4 outcomes may be needed")


@pytest.mark.parametrize("seed", [1, 5])
@pytest.mark.parametrize("kraus, uses, bits", [
    (tarnel.channel("depolarising", 0.2), 1, 1 - h(0.1)),
    (tarnel.channel("depolarising", 0.2), 2, 2 * (1 - h(0.1))),
    ([np.eye(3)], 1, math.log2(3)),
], ids=["depolarising0.2", "depolarising0.2-two-uses", "identity3"])
def test_holevo_capacity_known_answers(kraus, uses, bits, seed):
    result = tarnel.holevo_capacity(kraus, uses=uses, seed=seed)
    assert result.holevo_capacity == pytest.approx(bits, abs=1e-6)
    assert result.holevo_capacity_lower == result.holevo_capacity
    assert bits - 1e-9 <= result.holevo_capacity_upper <= result.holevo_capacity + 1e-6
    assert result.holevo_capacity_met
    N = result.N
    assert result.J == min(N * N, 64) and result.states.shape == (result.J, N, N)
    np.testing.assert_allclose(np.einsum("jii->j", result.states).real, result.priors,
                               atol=1e-12)
    assert result.priors.sum() == pytest.approx(1, abs=1e-12)
    assert not hasattr(result, "povm") or result.povm is None


def test_holevo_capacity_matches_the_command_line(cli):
    ours = tarnel.holevo_capacity(tarnel.channel("amplitude-damping", 0.5), seed=3)
    theirs = cli.json("--channel", "amplitude-damping:0.5", "--holevo-capacity", "--seed", "3")
    for key in ("holevo_capacity", "holevo_capacity_lower", "holevo_capacity_upper", "J",
                "starts", "seed"):
        assert getattr(ours, key) == theirs[key], key


def test_holevo_capacity_refuses_a_classic_single_search():
    with pytest.raises(ValueError, match="no classic single search"):
        tarnel.holevo_capacity([np.eye(2)], starts=1)


def test_a_sweep_asks_for_the_holevo_capacity_in_a_last_column(cli):
    rows = tarnel.sweep("depolarising", 0.2, 0.4, 2, seed=1, holevo_capacity=True)
    assert list(rows)[-1] == "holevo_capacity"
    for capacity, p in zip(rows["holevo_capacity"], (0.2, 0.4)):
        assert capacity == pytest.approx(1 - h(p / 2), abs=1e-6)
    assert "holevo_capacity" not in tarnel.sweep("depolarising", 0.2, 0.2, 1, seed=1)
    status, out, err = cli("--channel", "depolarising", "--sweep", "0.2:0.4:2", "--seed", "1",
                           "--holevo-capacity")
    assert status == 0, err
    assert [float(line.split(",")[-1]) for line in out.splitlines()[1:]] == pytest.approx(
        list(rows["holevo_capacity"]), abs=1e-10)  # the table has ten decimals
