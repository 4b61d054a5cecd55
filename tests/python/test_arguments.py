"""Arguments as Python takes them: a wrong type is one TypeError, a wrong value one ValueError in
the module's own words (no command-line flags, no files that were not given), a report that
cannot be written an OSError; seeds of any size and numpy's generators; channel names in any
spelling; Kraus operators in single precision held to their precision."""
import itertools
import os
import pathlib
import warnings

import numpy as np
import pytest

import tarnel

I2 = [np.eye(2)]
ai = tarnel.accessible_information

# (call, exception, a part of its sentence)
WRONG = [
    (lambda: ai(I2, uses=2.0), TypeError, "uses must be a whole number (an int), not float"),
    (lambda: ai(I2, uses=True), TypeError, "uses must be a whole number (an int), not bool"),
    (lambda: ai(I2, uses="2"), TypeError, "not str"),
    (lambda: ai(I2, uses=2**70), ValueError, "uses must be a whole number from 1 to 64, not 1180"),
    (lambda: ai(I2, num_states=np.int64(0)), ValueError, "num_states must be a whole number from 1"),
    (lambda: ai(I2, num_outcomes=3.5), TypeError, "num_outcomes must be a whole number"),
    (lambda: ai(I2, starts=1.0), TypeError, "starts must be a whole number"),
    (lambda: ai(I2, threads=2**40), ValueError, "threads must be a whole number from 0 to 1024"),
    (lambda: ai(I2, dg_percentage=None), TypeError, "dg_percentage must be a whole number"),
    (lambda: ai(I2, tolerance="1e-6"), TypeError, "tolerance must be a real number, not str"),
    (lambda: ai(I2, tolerance=-1.0), ValueError, "not a number from 0 up"),
    (lambda: ai(I2, seed=-1), ValueError, "seed must be a whole number from 0 up, not -1"),
    (lambda: ai(I2, seed=1.5), TypeError, "seed must be a whole number from 0 up, a numpy"),
    (lambda: ai(I2, seed="1"), TypeError, "not str"),
    (lambda: ai(I2, progress=3), TypeError, "progress must be callable"),
    (lambda: ai(I2, report=3), TypeError, "report must be a str, bytes or os.PathLike"),
    (lambda: ai(I2, report="a\0b"), ValueError, "report holds a null character"),
    (lambda: ai(5), TypeError, "The Kraus operators must be D x D arrays"),
    (lambda: ai("kraus"), TypeError, "not str"),
    (lambda: ai(None), TypeError, "not NoneType"),
    (lambda: ai([["a", "b"], ["c", "d"]]), TypeError, "Kraus operator 1 must hold numbers"),
    (lambda: ai([np.array([["1", "0"], ["0", "1"]])]), TypeError, "must hold numbers, not <U1"),
    (lambda: ai([[[1, 0], [0]]]), ValueError, "Kraus operator 1 is not an array of numbers"),
    (lambda: ai(np.ones(4)), ValueError, "not an array of shape (4,)"),
    (lambda: ai(np.ones((1, 1, 2, 2))), ValueError, "not an array of shape (1, 1, 2, 2)"),
    (lambda: ai(itertools.repeat(np.eye(2))), ValueError,
     "There are more than 64 Kraus operators"),  # an endless iterator ends too
    (lambda: ai(np.zeros((65, 2, 2))), ValueError, "There are more than 64 Kraus operators"),
    (lambda: ai([np.zeros((0, 0))]), ValueError, "The Kraus operators are 0 x 0"),
    (lambda: ai(np.zeros((3, 0, 0))), ValueError, "The Kraus operators are 0 x 0"),
    (lambda: ai(I2, fixed_states=[["x"]]), TypeError, "The held states must hold numbers"),
    (lambda: ai(I2, fixed_povm=np.array([np.eye(2) / 100] * 100)), ValueError,
     "The held POVM outcomes are 100 matrices: a run holds from 1 to 64"),
    (lambda: ai(I2, num_states=2, fixed_states=np.array([np.eye(2) / 6] * 3)), ValueError,
     "num_states = 2, but fixed_states holds 3 states: leave num_states out"),
    (lambda: ai(I2, num_outcomes=3, fixed_povm=np.array([np.eye(2) / 2] * 2)), ValueError,
     "num_outcomes = 3, but fixed_povm holds 2 outcomes"),
    (lambda: tarnel.sweep("depolarising", 0, 1, 3, num_outcomes=0), ValueError,
     "num_outcomes must be a whole number from 1"),
    (lambda: tarnel.Channel(I2, uses=2.0), TypeError, "uses must be a whole number"),
    (lambda: tarnel.channel("depolarising", "0.2"), TypeError,
     "The parameter p of depolarising must be a real number, not str"),
    (lambda: tarnel.channel("depolarising", 0.2j), TypeError, "not complex"),
    (lambda: tarnel.channel("depolarising", 0.2, float("nan")), ValueError,
     "The parameter d of depolarising must be a finite number, not nan"),
    (lambda: tarnel.channel("depolarising", 0.2, p=0.3), TypeError, "is given twice"),
    (lambda: tarnel.channel("depolarising", q=0.3), TypeError,
     "depolarising has no parameter 'q': its parameters are p, d"),
    (lambda: tarnel.channel(None), TypeError, "The channel's name must be a str"),
    (lambda: tarnel.channel("depolarising:0.2"), ValueError, "unknown channel 'depolarising:0.2'"),
    (lambda: tarnel.sweep("depolarising", "0", 1, 3), TypeError, "start must be a real number"),
    (lambda: tarnel.sweep("depolarising", 0, float("inf"), 3), ValueError,
     "stop must be a finite number, not inf"),
    (lambda: tarnel.sweep("depolarising", 0, 1, 3.0), TypeError, "points must be a whole number"),
    (lambda: tarnel.sweep("depolarising", 0, 1, 1), ValueError, "one point needs start = stop"),
    (lambda: tarnel.sweep("depolarising", 0, 1, 3, "2"), TypeError, "parameter d of depolarising"),
    (lambda: tarnel.sweep("depolarising", 0, 1, 3, seed=1, shard=[1, 2, 3]), TypeError,
     "shard must be 'I/N' or a pair (I, N)"),
    (lambda: tarnel.sweep("depolarising", 0, 1, 3, seed=1, shard=(3, 2)), ValueError,
     "The shard index I must be a whole number from 1 to 2, not 3"),
    # The package's sweep over values, its held files: the same checks, in the same words.
    (lambda: tarnel.sweep("depolarising", 0, 2, 3, seed=1), ValueError,
     "Point 3 of the sweep: the parameter p"),
    (lambda: tarnel.sweep([0.1], lambda p: I2, seed=1, shard="3/2"), ValueError,
     "shard must be 'I/N' or a pair (I, N)"),
    (lambda: tarnel.sweep([0.1], lambda p: I2, shard=(1, 2)), ValueError, "A shard needs a seed"),
    (lambda: tarnel.sweep([0.1], lambda p: I2, seed=-1), ValueError,
     "seed must be a whole number from 0 up, not -1"),
    (lambda: tarnel.sweep([0.1], lambda p: I2, progress=3), TypeError, "progress must be callable"),
    (lambda: tarnel.sweep([0.1], lambda p: I2, starts=1.0), TypeError,
     "starts must be a whole number"),
    (lambda: tarnel.read_held(3), TypeError, "path must be a str, bytes or os.PathLike"),
    (lambda: tarnel.read_held("a\0b"), ValueError, "path holds a null character"),
    (lambda: tarnel.read_held("held.txt", "povm"), ValueError,
     "kind must be 'states' or 'outcomes', not 'povm'"),
    (lambda: tarnel.read_channel(None), TypeError, "path must be a str, bytes or os.PathLike"),
    (lambda: tarnel.read_channel("a\0b"), ValueError, "path holds a null character"),
]


@pytest.mark.parametrize("call, error, phrase", WRONG, ids=[w[2][:40] for w in WRONG])
def test_a_wrong_argument_is_one_exception_of_its_kind_in_one_sentence(call, error, phrase):
    with pytest.raises(Exception) as raised:
        call()
    assert type(raised.value) is error, repr(raised.value)
    text = str(raised.value)
    assert phrase in text and "\n" not in text and text.endswith("."), text
    # The module's own words: no command-line flag, no file the caller did not give.
    assert "--" not in text and " file" not in text, text


@pytest.mark.parametrize("seed", [0, 1, 2**31 - 1, np.int64(12345), np.uint32(7)])
def test_a_seed_below_two_to_the_31_is_the_engines_seed(seed):
    assert ai(I2, seed=seed).seed == int(seed)


@pytest.mark.parametrize("seed", [2**31, 2**32, 2**32 + 1, 2**64, 10**40])
def test_a_larger_seed_is_hashed_to_one_as_its_documentation_says(seed):
    engine = int(np.random.SeedSequence(seed).generate_state(1)[0]) // 2
    first = ai(tarnel.channel("amplitude-damping", 0.3), seed=seed)
    assert first.seed == engine and 0 <= engine < 2**31
    again = ai(tarnel.channel("amplitude-damping", 0.3), seed=first.seed)
    assert again.mutual_information == first.mutual_information
    np.testing.assert_array_equal(again.povm, first.povm)


def test_numpy_seed_sequences_and_generators_give_seeds():
    sequence = np.random.SeedSequence(2024)
    assert ai(I2, seed=sequence).seed == int(sequence.generate_state(1)[0]) // 2
    # A generator is drawn from: the same generator state gives the same seed, and a generator
    # moves on between calls.
    seeds = [ai(I2, seed=np.random.default_rng(9)).seed for _ in range(2)]
    assert seeds[0] == seeds[1]
    rng = np.random.default_rng(9)
    assert ai(I2, seed=rng).seed == seeds[0] != ai(I2, seed=rng).seed
    # A sweep settles its seed as a search does, once for every point.
    rows = tarnel.sweep("dephasing", 0, 1, 2, seed=np.random.SeedSequence(2024))
    assert rows["seed"].tolist() == [int(sequence.generate_state(1)[0]) // 2] * 2
    rows = tarnel.sweep([0, 1], lambda p: tarnel.channel("dephasing", p),
                        seed=np.random.default_rng(9))
    assert rows["seed"].tolist() == [seeds[0]] * 2


@pytest.mark.parametrize("written, name", [
    ("depolarizing", "depolarising"),
    ("amplitude_damping", "amplitude-damping"),
    ("Generalised_Amplitude_Damping", "generalized-amplitude-damping"),
    ("BIT_FLIP", "bit-flip"),
])
def test_channel_names_in_other_spellings(written, name):
    parameters = {"generalized-amplitude-damping": (0.3, 0.1)}.get(name, (0.3,))
    for ours, theirs in zip(tarnel.channel(written, *parameters),
                            tarnel.channel(name, *parameters)):
        np.testing.assert_array_equal(ours, theirs)
    ours = tarnel.sweep(written, 0, 0.5, 2, *parameters[1:], seed=1)
    theirs = tarnel.sweep(name, 0, 0.5, 2, *parameters[1:], seed=1)
    assert ours.keys() == theirs.keys()
    for column in ours:
        np.testing.assert_array_equal(ours[column], theirs[column], err_msg=column)


def test_channel_parameters_by_name_are_those_in_order():
    for ours, theirs in zip(tarnel.channel("depolarising", d=3, p=0.2),
                            tarnel.channel("depolarising", 0.2, 3)):
        np.testing.assert_array_equal(ours, theirs)


def test_the_command_line_takes_the_other_spellings(cli):
    ours = cli.json("--channel", "amplitude_damping:0.3", "--seed", "4")
    theirs = cli.json("--channel", "amplitude-damping:0.3", "--seed", "4")
    assert ours["mutual_information"] == theirs["mutual_information"]
    status, stdout, _ = cli("--channel", "depolarizing:0.2", "--sweep", "0:0.2:2", "--seed", "1")
    assert status == 0 and stdout == cli("--channel", "depolarising:0.2", "--sweep", "0:0.2:2",
                                         "--seed", "1")[1]


@pytest.mark.parametrize("name", tarnel.channels())
@pytest.mark.parametrize("dtype", [np.complex64, np.float32])
def test_single_precision_kraus_operators_draw_no_warning_for_their_rounding(name, dtype):
    parameters = {"identity": (), "generalized-amplitude-damping": (0.3, 0.2), "partial-trace": (),
                  "embedding": ()}.get(name, (0.3,))
    kraus = tarnel.channel(name, *parameters)
    if dtype == np.float32 and any(np.iscomplexobj(k) and np.abs(k.imag).max() > 0
                                   for k in kraus):
        return
    rounded = [(k.real if dtype == np.float32 else k).astype(dtype) for k in kraus]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        result = ai(rounded, seed=3)
    assert result.warnings == []
    # The channel meant, to the rounding of single precision.
    assert result.mutual_information == pytest.approx(ai(kraus, seed=3).mutual_information,
                                                      abs=1e-6)


def test_single_precision_kraus_operators_further_off_than_their_rounding_draw_the_warning():
    kraus = [np.eye(2, dtype=np.float32) * np.float32(1 + 1e-4)]  # off by 2e-4
    with pytest.warns(tarnel.TarnelWarning, match="trace preserving only approximately"):
        ai(kraus, seed=1)
    # Double precision keeps its threshold: 1e-8 draws the warning.
    with pytest.warns(tarnel.TarnelWarning, match="trace preserving only approximately"):
        ai([np.eye(2) * (1 + 5e-9)], seed=1)


def test_a_report_that_cannot_be_written_raises_os_error(folder):
    with pytest.raises(OSError, match="its folder does not exist") as before:
        ai(I2, seed=1, report=os.path.join(folder, "missing", "report.txt"))
    assert before.value.result is None  # refused before the search
    # A folder where the report should go: found only when it is written, after the search.
    taken = os.path.join(folder, "taken")
    os.mkdir(taken)
    with pytest.raises(OSError, match="the report cannot be written to") as after:
        ai(I2, seed=1, report=taken)
    assert after.value.result.mutual_information == pytest.approx(1, abs=1e-9)
    # Paths as bytes and os.PathLike are the same paths.
    for path in (os.fsencode(os.path.join(folder, "bytes.txt")),
                 pathlib.Path(folder) / "path.txt"):
        assert os.fsdecode(ai(I2, seed=1, report=path).report) == os.fsdecode(path)
        tarnel.write_channel(path, I2)
        assert tarnel.read_channel(path).dimension == 2


def test_a_held_file_that_cannot_be_read_raises_the_readers_os_error(folder):
    # The package's held files are read by the extension's reader, in its sentence.
    missing = os.path.join(folder, "missing.txt")
    for call in (lambda: tarnel.read_held(missing), lambda: tarnel.read_report(missing),
                 lambda: ai(I2, fixed_povm=missing), lambda: tarnel.sweep(
                     [0.1], lambda p: I2, seed=1, fixed_states=pathlib.Path(missing))):
        with pytest.raises(OSError) as raised:
            call()
        assert type(raised.value) is OSError
        assert str(raised.value) == "cannot read '%s': No such file or directory." % missing


def random_states_and_measurement(N, seed):
    rng = np.random.default_rng(seed)
    g = rng.normal(size=(N, N, N)) + 1j * rng.normal(size=(N, N, N))
    states = np.einsum("jab,jcb->jac", g, g.conj())
    states /= np.einsum("jii->", states).real
    q, _ = np.linalg.qr(rng.normal(size=(N, N)) + 1j * rng.normal(size=(N, N)))
    povm = np.einsum("ak,bk->kab", q, q.conj())  # rank one, projective
    return states, povm


@pytest.mark.parametrize("N, seed", [(2, 1), (3, 2), (16, 3)])
@pytest.mark.parametrize("held", ["fixed_states", "fixed_povm", "both"])
def test_single_precision_held_matrices_are_held_to_their_precision(N, seed, held):
    states, povm = random_states_and_measurement(N, seed)
    sides = {"fixed_states": states, "fixed_povm": povm}
    chosen = sides if held == "both" else {held: sides[held]}
    exact = ai([np.eye(N)], seed=1, **chosen)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        rounded = ai([np.eye(N)], seed=1, **{k: v.astype(np.complex64) for k, v in chosen.items()})
    assert rounded.warnings == []
    assert rounded.mutual_information == pytest.approx(exact.mutual_information, abs=1e-5)
    # Further off than single precision explains: refused, naming the fault, not a rounding.
    off = povm.astype(np.complex64) * np.float32(1.001)
    with pytest.raises(ValueError, match=r"do not sum to the identity: .* off by 0.001 "
                                         r"\(allowed 1.19e-5\)"):
        ai([np.eye(N)], seed=1, fixed_povm=off)
