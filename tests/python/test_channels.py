"""Standard channels, channel files, sweeps, and the refusals of bad input with the command
line's sentences."""
import csv
import io
import math
import os
import pathlib
import warnings

import numpy as np
import pytest

import tarnel
from conftest import DATA


def test_standard_channels_are_listed_and_trace_preserving(cli):
    names = tarnel.channels()
    listing = cli("--list-channels")[1]
    assert names and all(name in listing for name in names)
    parameters = {"identity": (3,), "generalized-amplitude-damping": (0.3, 0.1),
                  "partial-trace": (2,), "embedding": (2, 3)}
    shapes = tarnel.channels(dimensions=True)
    assert list(shapes) == names
    for name in names:
        assert "dimensions: " + shapes[name] in listing
        kraus = tarnel.channel(name, *parameters.get(name, (0.3,)))
        D_out, D = kraus[0].shape
        assert all(k.shape == (D_out, D) and k.dtype == complex for k in kraus)
        np.testing.assert_allclose(sum(k.conj().T @ k for k in kraus), np.eye(D), atol=1e-12)


@pytest.mark.parametrize("call, error, sentence", [
    (lambda: tarnel.channel("no-such-channel"), ValueError, "unknown channel 'no-such-channel'"),
    (lambda: tarnel.channel("depolarising", 1.5), ValueError, "The parameter p of depolarising"),
    (lambda: tarnel.channel("depolarising", 0.1, 0.2, 0.3), TypeError,
     r"takes 2 parameters \(p, d\), not 3"),
])
def test_bad_standard_channels_are_refused(call, error, sentence):
    with pytest.raises(error, match=sentence):
        call()


@pytest.mark.parametrize("kraus, uses, states, outcomes", [
    (tarnel.channel("depolarising", 0.2), 2, 3, 5),
    ([np.array([[0.6, 0, 0], [0, 0.6j, 0], [0, 0, -0.36 + 0.48j]]),
      np.array([[0, 0.8, 0], [0, 0, -0.8j], [0.8j, 0, 0]])], 1, None, None),
    ([np.eye(2) / math.sqrt(3), np.array([[0, 1], [1, 0]]) * math.sqrt(2 / 3)], 3, None, 2),
])
def test_channel_file_round_trip(folder, kraus, uses, states, outcomes):
    path = os.path.join(folder, "channel.txt")
    tarnel.write_channel(path, kraus, uses=uses, states=states, outcomes=outcomes)
    channel = tarnel.read_channel(path)
    D = np.asarray(kraus[0]).shape[0]
    assert (channel.uses, channel.dimension) == (uses, D ** uses)
    assert (channel.states, channel.outcomes) == (states or D ** uses, outcomes or D ** uses)
    for read, written in zip(channel.kraus, kraus, strict=True):
        np.testing.assert_array_equal(read, np.asarray(written, dtype=complex))
    # Written again from what was read, the file is the same.
    again = os.path.join(folder, "again.txt")
    tarnel.write_channel(again, channel)
    assert open(again).read() == open(path).read()


def test_channel_file_is_read_as_the_window_writes_it():
    channel = tarnel.read_channel(pathlib.Path(DATA, "qutrit-weyl-0.2-two-uses.txt"))
    assert (channel.uses, channel.dimension, len(channel.kraus)) == (2, 9, 3)
    assert "N = 9" in repr(channel)


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    return path


SIZES = "D = 2\nN = {N}\nJ = 2\nK = 2\nM = 1\nC = 1\n"
BAD_FILES = [
    ("nan.txt", SIZES.format(N=2) + "Cap1={{1,0},{0,NaN}}\n", "is not a finite number"),
    ("not-trace-preserving.txt", SIZES.format(N=2) + "Cap1={{1,0},{0,1.01}}\n",
     "not trace preserving"),
    ("dimension.txt", SIZES.format(N=3) + "Cap1={{1,0},{0,1}}\n", "differs from D^C"),
]


@pytest.mark.parametrize("name, text, sentence", BAD_FILES, ids=[c[0] for c in BAD_FILES])
def test_channels_that_cannot_run_give_the_command_lines_sentence(cli, folder, name, text,
                                                                   sentence):
    path = write(folder, name, text)
    status, _, stderr = cli(path, "--report", os.path.join(folder, "report.txt"))
    assert status == 2
    cli_sentence = stderr.strip().removeprefix(f"tarnel-cli: {path}: ")
    with pytest.raises(ValueError) as refused:
        tarnel.accessible_information(tarnel.read_channel(path), seed=1)
    assert str(refused.value) == cli_sentence and sentence in cli_sentence


@pytest.mark.parametrize("kraus, options, sentence", [
    ([[[1, 0], [0, np.nan]]], {}, "Kraus operator 1, row 2, column 2 is not a finite number."),
    ([np.diag([1, 1.01])], {}, "The Kraus operators are not trace preserving"),
    ([np.eye(2), np.eye(3)], {}, "Kraus operator 2 is 3 x 3 where Kraus operator 1 is 2 x 2"),
    ([np.ones((2, 3))], {}, "The Kraus operators are not trace preserving"),
    ([np.ones(2)], {}, "Kraus operator 1 is not a matrix: its shape is (2,)."),
    ([], {}, "There is no Kraus operator"),
    ([np.eye(2)], {"uses": 7}, "more than 64 dimensions"),
    ([np.eye(2)], {"num_states": 0}, "num_states must be a whole number from 1 to 64, not 0."),
    ([np.eye(2)], {"tolerance": -1.0}, "not a number from 0 up"),
    ([np.eye(2)], {"tolerance": float("nan")}, "The tolerance 'nan' is not a number from 0 up."),
    ([np.eye(2)], {"starts": -1}, "starts must be a whole number from 0 to 1000"),
    ([np.eye(2)], {"threads": 1025}, "threads must be a whole number from 0 to 1024, not 1025."),
    ([np.eye(2)], {"dg_percentage": 101}, "dg_percentage must be a whole number from 0 to 100"),
    ([np.eye(2)], {"fixed_states": np.eye(2)}, "The held states must be an array of matrices"),
    ([np.eye(2)], {"fixed_states": np.array([np.eye(3)]) / 3}, "rho1"),
    ([np.eye(2)], {"fixed_povm": np.array([np.eye(2), np.eye(2)])}, "identity"),
], ids=lambda case: None)
def test_bad_arrays_are_refused(kraus, options, sentence):
    with pytest.raises(ValueError) as refused:
        tarnel.accessible_information(kraus, seed=1, **options)
    assert sentence in str(refused.value)


def test_warnings_go_through_the_warnings_module_and_the_result(cli, folder):
    kraus = [np.diag([1, 1 + 1e-6])]
    path = write(folder, "approximate.txt", SIZES.format(N=2) + "Cap1={{1,0},{0,1.000001}}\n")
    _, _, stderr = cli(path, "--seed", "1", "--report", os.path.join(folder, "report.txt"))
    with pytest.warns(tarnel.TarnelWarning) as caught:
        result = tarnel.accessible_information(kraus, seed=1)
    assert [str(w.message) for w in caught] == result.warnings
    assert result.warnings and f"warning: {result.warnings[0]}" in stderr
    with pytest.warns(tarnel.TarnelWarning):
        tarnel.write_channel(os.path.join(folder, "written.txt"), kraus)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(tarnel.TarnelWarning):
            tarnel.accessible_information(kraus, seed=1)


def test_unreadable_and_unwritable_files_raise_os_errors(folder):
    with pytest.raises(OSError, match="cannot read the channel file"):
        tarnel.read_channel(os.path.join(folder, "missing.txt"))
    with pytest.raises(ValueError, match=r"short\.txt: line 7"):
        tarnel.read_channel(write(folder, "short.txt", SIZES.format(N=2) + "Cap1={{1,0}}\n"))
    with pytest.raises(OSError, match="the channel was not written"):
        tarnel.write_channel(os.path.join(folder, "no-folder", "c.txt"), [np.eye(2)])


def cli_rows(cli, *arguments):
    status, stdout, stderr = cli(*arguments)
    assert status == 0, stderr
    rows = list(csv.DictReader(io.StringIO(stdout)))
    for row in rows:
        for key in ("seed", "starts", "agreeing_starts", "iterations"):
            row[key] = int(row[key])
        row["parameter"] = float(row["parameter"])
        for key in ("mutual_information", "measurement_bound", "holevo_chi", "capacity_bound"):
            row[key] = float(row[key])
    return rows


@pytest.mark.parametrize("shard", [None, "2/3", (1, 2)])
def test_sweep_rows_are_the_command_lines(cli, shard):
    arguments = ["--channel", "generalized-amplitude-damping::0.1", "--sweep", "0:0.9:4",
                 "--seed", "3"]
    if shard:
        arguments += ["--shard", shard if isinstance(shard, str) else "%d/%d" % shard]
    columns = tarnel.sweep("generalized-amplitude-damping", 0, 0.9, 4, 0.1, seed=3, shard=shard)
    rows = [dict(zip(columns, values)) for values in zip(*columns.values())]
    expected = cli_rows(cli, *arguments)
    assert len(rows) == len(expected) > 0
    for ours, theirs in zip(rows, expected):
        # The table writes ten decimals of the value and ten digits of the parameter.
        for key in ("mutual_information", "measurement_bound", "holevo_chi", "capacity_bound"):
            assert ours[key] == pytest.approx(theirs.pop(key), abs=1e-10)
        assert ours["parameter"] == pytest.approx(theirs.pop("parameter"), rel=1e-9)
        assert {k: ours[k] for k in theirs} == theirs


def test_sweep_refusals():
    with pytest.raises(ValueError, match="points must be a whole number from 1 to 100000, not 0"):
        tarnel.sweep("depolarising", 0, 1, 0)
    with pytest.raises(ValueError, match="A shard needs a seed"):
        tarnel.sweep("depolarising", 0, 1, 3, shard="1/2")
    with pytest.raises(ValueError, match="shard must be 'I/N'"):
        tarnel.sweep("depolarising", 0, 1, 3, seed=1, shard="3/2")
    with pytest.raises(ValueError, match="Point 3 of the sweep: the parameter p"):
        tarnel.sweep("depolarising", 0, 2, 3, seed=1)


# ---- channels between spaces of different dimension ----

def _erasure(e):
    """Erasure of a qubit into a qutrit: Kraus operators 3 x 2."""
    keep = np.sqrt(1 - e) * np.array([[1, 0], [0, 1], [0, 0]], dtype=complex)
    flags = [np.sqrt(e) * np.outer(np.eye(3)[2], np.eye(2)[j]) for j in range(2)]
    return [keep] + flags


@pytest.mark.parametrize("kraus, uses, bits", [
    (_erasure(0.3), 1, 0.7),
    (np.array(_erasure(0.3)), 2, 1.4),
    (tarnel.channel("partial-trace"), 1, 1.0),
    (tarnel.channel("embedding", 2, 3), 1, 1.0),
    (tarnel.complement(_erasure(0.3)), 1, 0.3),
])
def test_rectangular_channels_give_their_known_values(kraus, uses, bits):
    D_out, D = np.asarray(kraus[0]).shape
    for seed in (1, 2):
        result = tarnel.accessible_information(kraus, uses=uses, seed=seed)
        assert result.mutual_information == pytest.approx(bits, abs=1e-6)
        assert result.states.shape[1:] == (D ** uses, D ** uses)
        assert result.povm.shape[1:] == (D_out ** uses, D_out ** uses)
        np.testing.assert_allclose(result.povm.sum(axis=0), np.eye(D_out ** uses), atol=1e-9)
        assert result.N == D ** uses and result.N_out == D_out ** uses


def test_the_complement_of_amplitude_damping_is_amplitude_damping_one_minus_gamma():
    complement = tarnel.complement(tarnel.channel("amplitude-damping", 0.3))
    assert [k.shape for k in complement] == [(2, 2), (2, 2)]
    direct = tarnel.accessible_information(tarnel.channel("amplitude-damping", 0.7), seed=1)
    assert tarnel.accessible_information(complement, seed=1).mutual_information == \
        pytest.approx(direct.mutual_information, abs=1e-6)


def test_a_rectangular_channel_file_reads_writes_and_runs(folder, cli):
    path = os.path.join(folder, "erasure.txt")
    tarnel.write_channel(path, _erasure(0.25))
    with open(path) as text:
        assert "Output dimension D_out = 3" in text.read()
    channel = tarnel.read_channel(path)
    assert (channel.dimension, channel.output_dimension) == (2, 3)
    assert [k.shape for k in channel.kraus] == [(3, 2)] * 3
    found = cli.json(path, "--seed", "2", "--report", os.path.join(folder, "r.txt"))
    assert found["N"] == 2 and found["N_out"] == 3
    assert found["mutual_information"] == pytest.approx(0.75, abs=1e-6)
    assert tarnel.accessible_information(channel, seed=2).mutual_information == \
        pytest.approx(found["mutual_information"], abs=1e-9)
    square = cli.json("--channel", "identity", "--seed", "1", "--report",
                      os.path.join(folder, "s.txt"))
    assert "N_out" not in square


@pytest.mark.parametrize("kraus, sentence", [
    ([np.eye(3, 2), np.zeros((2, 2))], r"Kraus operator 2 is 2 x 2 where Kraus operator 1 is 3 x 2"),
    ([np.ones(3)], r"Kraus operator 1 is not a matrix: its shape is \(3,\)"),
    ([2 * np.eye(3, 2)], r"not trace preserving"),
    ([np.eye(65, 2)], r"must be D_out x D with D_out and D from 1 to 64"),
])
def test_bad_rectangular_kraus_operators_are_refused_in_one_sentence(kraus, sentence):
    with pytest.raises(ValueError, match=sentence):
        tarnel.accessible_information(kraus, seed=1)


def test_held_outcomes_live_on_the_outputs():
    eye = np.eye(3, dtype=complex)
    basis = np.array([np.outer(eye[k], eye[k]) for k in range(3)])
    result = tarnel.accessible_information(_erasure(0.3), fixed_povm=basis, seed=1)
    assert result.mutual_information == pytest.approx(0.7, abs=1e-6)
    with pytest.raises(ValueError):
        tarnel.accessible_information(_erasure(0.3), fixed_povm=basis[:2, :2, :2], seed=1)
    assert tarnel.holevo_chi(_erasure(0.3), states=[np.diag([1.0, 0]), np.diag([0, 1.0])],
                             priors=[0.5, 0.5]) == \
        pytest.approx(0.7, abs=1e-9)
