"""The package as a Python library: results and channels as values, sweeps over callables and
executors, plain evaluations, Choi matrices, held files, types and signatures."""
import ast
import concurrent.futures
import copy
import inspect
import json
import math
import os
import pickle
import re
import shutil
import subprocess
import sys
import textwrap
import warnings

import numpy as np
import pytest

import tarnel
from conftest import DATA


def h(p):
    return 0.0 if p in (0, 1) else -p * math.log2(p) - (1 - p) * math.log2(1 - p)


def amplitude_damping(g):
    return [np.array([[1, 0], [0, math.sqrt(1 - g)]]), np.array([[0, math.sqrt(g)], [0, 0]])]


def random_states(rng, J, N, rank=None):
    """J random states of dimension N with random priors (their traces)."""
    rank = rank or N
    G = rng.normal(size=(J, N, rank)) + 1j * rng.normal(size=(J, N, rank))
    rho = G @ G.conj().transpose(0, 2, 1)
    rho /= np.einsum("jii->j", rho).real[:, None, None]
    priors = rng.dirichlet(np.ones(J))
    return rho * priors[:, None, None], priors


def random_povm(rng, K, N):
    G = rng.normal(size=(K, N, N)) + 1j * rng.normal(size=(K, N, N))
    E = G @ G.conj().transpose(0, 2, 1)
    values, vectors = np.linalg.eigh(E.sum(axis=0))
    S = vectors @ np.diag(values ** -0.5) @ vectors.conj().T
    return S @ E @ S


def entropy(rho):
    values = np.linalg.eigvalsh(rho)
    values = values[values > 1e-15]
    return float(-(values * np.log2(values)).sum())


def numpy_mutual_information(outputs, povm):
    """sum p(j,k) log2(p(j,k) / (p_j q_k)) with p(j,k) = tr(Pi_k rho_j) of the outputs."""
    P = np.einsum("kab,jba->jk", povm, outputs).real
    p, q = P.sum(axis=1), P.sum(axis=0)
    mask = P > 0
    return float((P[mask] * np.log2(P[mask] / np.outer(p, q)[mask])).sum())


# ---- results and channels as values ----

MODES = {
    "default": dict(),
    "one start": dict(starts=1),
    "held states": dict(fixed_states=np.array([np.diag([0.5, 0]), np.diag([0, 0.5])])),
    "held POVM": dict(fixed_povm=np.array([np.diag([1, 0]), np.diag([0, 1])])),
}


def test_every_mode_has_the_same_attributes_and_none_where_they_do_not_apply():
    kraus = tarnel.channel("depolarising", 0.2)
    results = {mode: tarnel.accessible_information(kraus, seed=3, **options)
               for mode, options in MODES.items()}
    names = {mode: set(vars(r)) for mode, r in results.items()}
    assert all(n == names["default"] for n in names.values()), names
    assert set(tarnel.FIELDS) <= names["default"]
    for mode, r in results.items():
        assert r.success and r.outcome == "converged", mode
        assert r.mutual_information == pytest.approx(1 - h(0.1), abs=1e-6), mode
        assert r.report is None and r.report_error is None
        # The classic single search (starts=1) makes no checks.
        checked = mode != "one start"
        assert isinstance(r.measurement_bound, float) == checked, mode
        assert isinstance(r.holevo_chi, float) == checked and (r.check is not None) == checked
        np.testing.assert_allclose(np.einsum("jii->j", r.density_matrices).real, 1, atol=1e-12)
    # Without a valid point the point's fields are None, still present.
    empty = tarnel.Result(outcome="no_valid_point")
    assert set(vars(empty)) == set(tarnel.FIELDS) and not empty.success
    assert empty.states is None and empty.kets is None and empty.density_matrices is None


def test_fields_the_extension_adds_later_appear_by_themselves():
    class Core:
        pass
    core = Core()
    core.mutual_information, core.capacity_bound = 0.5, 0.75
    result = tarnel.Result._from_core(core)
    assert result.capacity_bound == 0.75 and result.to_dict()["capacity_bound"] == 0.75
    assert result.states is None


def test_kets_and_density_matrices():
    rng = np.random.default_rng(5)
    pure, priors = random_states(rng, 3, 4, rank=1)
    mixed, _ = random_states(rng, 1, 4)
    result = tarnel.Result(states=np.concatenate([pure, mixed * 0.25]))
    rhos, kets = result.density_matrices, result.kets
    np.testing.assert_allclose(rhos[:3], pure / priors[:, None, None], atol=1e-12)
    for j in range(3):
        np.testing.assert_allclose(np.outer(kets[j], kets[j].conj()), rhos[j], atol=1e-9)
        assert abs(np.linalg.norm(kets[j]) - 1) < 1e-12
        assert np.max(np.abs(kets[j])) == pytest.approx(kets[j][np.argmax(np.abs(kets[j]))].real)
    assert np.all(np.isnan(kets[3])), "a mixed state has no ket"


def found_in_worker(kraus):
    """A search in another process: its Result and Channel come back pickled."""
    channel = tarnel.Channel(kraus, num_states=3)
    return tarnel.accessible_information(channel, seed=7), channel


def test_results_and_channels_cross_processes_copy_compare_and_save(folder, cli):
    kraus = amplitude_damping(0.3)
    here = found_in_worker(kraus)
    with concurrent.futures.ProcessPoolExecutor(1) as pool:
        there = pool.submit(found_in_worker, kraus).result()
    assert there == here and there[0] is not here[0]
    result, channel = here
    for made in (pickle.loads(pickle.dumps(result)), copy.copy(result), copy.deepcopy(result)):
        assert made == result
    for made in (pickle.loads(pickle.dumps(channel)), copy.copy(channel), copy.deepcopy(channel)):
        assert made == channel and made.num_states == 3
    changed = copy.deepcopy(result)
    changed.states[0, 0, 0] += 1e-15
    assert changed != result
    for name in ("result.npz", "result.json"):
        path = os.path.join(folder, name)
        result.save(path)
        assert tarnel.load(path) == result, name
    with open(os.path.join(folder, "result.json")) as f:
        json.load(f)  # plain JSON, no NaN
    # tarnel-cli's --json output reads as a Result with the same fields.
    path = os.path.join(folder, "channel.txt")
    tarnel.write_channel(path, kraus, num_states=3)
    status, stdout, stderr = cli(path, "--seed", "7", "--json", "--report",
                                  os.path.join(folder, "report.txt"))
    assert status == 0, stderr
    with open(os.path.join(folder, "cli.json"), "w") as f:
        f.write(stdout)
    from_cli = tarnel.load(os.path.join(folder, "cli.json"))
    assert from_cli.mutual_information == result.mutual_information
    np.testing.assert_array_equal(from_cli.states, result.states)
    np.testing.assert_array_equal(from_cli.priors, result.priors)


def test_the_result_shows_its_value_checks_and_priors():
    result = tarnel.accessible_information(tarnel.channel("depolarising", 0.2), seed=1)

    class Printer:
        text_ = ""

        def text(self, t):
            self.text_ += t

        def break_(self):
            self.text_ += "\n"

    printer = Printer()
    result._repr_pretty_(printer, False)
    html = result._repr_html_()
    for shown in (printer.text_, html):
        assert "%.10f" % result.mutual_information in shown
        assert "measurement bound" in shown and "Holevo chi" in shown and "priors" in shown
    assert repr(result).startswith("<tarnel.Result converged, 0.531004 bits")


def test_count_arguments_have_their_new_names_and_the_old_ones_warn():
    kraus = tarnel.channel("depolarising", 0.2)
    new = tarnel.accessible_information(kraus, num_states=3, num_outcomes=2, seed=2)
    with pytest.warns(DeprecationWarning, match="states= is renamed num_states="):
        old = tarnel.accessible_information(kraus, states=3, outcomes=2, seed=2)
    assert (new.J, new.K) == (3, 2) and old == new
    with pytest.raises(TypeError, match="name the same count"):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            tarnel.accessible_information(kraus, states=3, num_states=3)
    channel = tarnel.Channel(kraus, num_states=3)
    with pytest.warns(DeprecationWarning):
        assert channel.states == 3


# ---- sweeps ----

def test_a_sweep_over_a_callable_is_the_named_sweep_and_the_same_on_an_executor():
    values = np.linspace(0, 0.9, 4)
    named = tarnel.sweep("generalized-amplitude-damping", 0, 0.9, 4, 0.1, seed=3)
    # The core's own sweep of the same channel gives the same rows.
    core = tarnel._core.sweep("generalized-amplitude-damping", 0, 0.9, 4, 0.1, seed=3)
    for column in tarnel._sweep.COLUMNS:
        expected = [np.nan if row[column] is None else row[column] for row in core]
        np.testing.assert_array_equal(named[column], expected, err_msg=column)
    kraus_of = lambda g: tarnel.channel("generalized-amplitude-damping", g, 0.1)  # noqa: E731
    serial = tarnel.sweep(values, kraus_of, seed=3, keep_results=True)
    with concurrent.futures.ProcessPoolExecutor(2) as pool:
        pooled = tarnel.sweep(values, kraus_of, seed=3, keep_results=True, executor=pool)
    for rows in (serial, pooled):
        for column in tarnel._sweep.COLUMNS:
            np.testing.assert_array_equal(rows[column], named[column], err_msg=column)
    assert pooled["result"] == serial["result"] and len(serial["result"]) == 4
    assert all(isinstance(r, tarnel.Result) and r.povm is not None for r in serial["result"])
    assert serial["mutual_information"].dtype == float and serial["seed"].dtype == np.int64


def test_a_sweep_passes_every_option_to_its_searches():
    basis = np.array([np.diag([1, 0]), np.diag([0, 1])], dtype=complex)
    rows = tarnel.sweep([0.0, 0.2], lambda p: tarnel.channel("depolarising", p), seed=4,
                        starts=2, threads=1, fixed_povm=basis, num_states=3, keep_results=True)
    assert list(rows["starts"]) == [2, 2]
    assert all(r.held_povm and r.J == 3 for r in rows["result"])
    np.testing.assert_allclose(rows["mutual_information"], [1, 1 - h(0.1)], atol=1e-6)
    shard = tarnel.sweep("depolarising", 0, 0.3, 4, seed=1, shard=(2, 2))
    np.testing.assert_allclose(shard["parameter"], [0.1, 0.3])


@pytest.mark.parametrize("pooled", [False, True], ids=["serial", "executor"])
def test_ctrl_c_keeps_the_finished_rows(pooled):
    values = np.linspace(0, 0.5, 6)
    kraus_of = lambda p: tarnel.channel("depolarising", p)  # noqa: E731
    full = tarnel.sweep(values, kraus_of, seed=2)

    def progress(position, count, parameter):
        assert count == 6
        if position == 3:
            raise KeyboardInterrupt

    with concurrent.futures.ProcessPoolExecutor(2) if pooled else _nothing() as pool:
        with pytest.raises(KeyboardInterrupt) as stopped:
            tarnel.sweep(values, kraus_of, seed=2, progress=progress, executor=pool)
    rows = stopped.value.rows
    done = len(rows["parameter"])
    assert 2 <= done <= 6 if pooled else done == 2
    for column in tarnel._sweep.COLUMNS:
        np.testing.assert_array_equal(rows[column], full[column][:done], err_msg=column)


class _nothing:
    def __enter__(self):
        return None

    def __exit__(self, *exc):
        return False


def test_sweep_refusals():
    # The extension's sentences, as its own sweep says them (see test_arguments.py).
    with pytest.raises(ValueError, match="points must be a whole number from 1 to 100000, not 0"):
        tarnel.sweep("depolarising", 0, 1, 0)
    with pytest.raises(TypeError, match="one callable"):
        tarnel.sweep([0.1, 0.2], 3)


MPI_SWEEP = textwrap.dedent("""
    import json, numpy, tarnel
    from mpi4py.futures import MPIPoolExecutor
    with MPIPoolExecutor() as pool:
        rows = tarnel.sweep(numpy.linspace(0, 0.5, 4),
                            lambda p: tarnel.channel("depolarising", p), seed=5, executor=pool)
    print(json.dumps({k: v.tolist() for k, v in rows.items()}))
""")


def test_a_sweep_under_mpiexec_is_the_serial_sweep(folder):
    pytest.importorskip("mpi4py")
    mpiexec = shutil.which("mpiexec")
    if not mpiexec:
        pytest.skip("no mpiexec")
    script = os.path.join(folder, "sweep.py")
    with open(script, "w") as f:
        f.write(MPI_SWEEP)
    command = [mpiexec, "-n", "2"]
    if os.geteuid() == 0:
        command += ["--allow-run-as-root", "--oversubscribe"]
    # An empty remote shell agent: OpenMPI refuses to start even local ranks when it finds
    # no ssh (a container without openssh-client).
    done = subprocess.run(command + [sys.executable, "-m", "mpi4py.futures", script],
                          capture_output=True, text=True, timeout=300, cwd=folder,
                          env=dict(os.environ, OMPI_MCA_plm_rsh_agent=""))
    assert done.returncode == 0, done.stderr
    rows = json.loads(done.stdout.strip().splitlines()[-1])
    serial = tarnel.sweep(np.linspace(0, 0.5, 4), lambda p: tarnel.channel("depolarising", p),
                          seed=5)
    for column in tarnel._sweep.COLUMNS:
        np.testing.assert_array_equal(np.array(rows[column], dtype=serial[column].dtype),
                                      serial[column], err_msg=column)


# ---- plain evaluations ----

@pytest.mark.parametrize("seed", range(4))
def test_evaluations_agree_with_their_definitions(seed):
    rng = np.random.default_rng(seed)
    kraus = amplitude_damping(0.25 + 0.1 * seed)
    for uses in (1, 2):
        N = 2 ** uses
        states, priors = random_states(rng, 3, N)
        povm = random_povm(rng, 3, N)
        outputs = tarnel.apply_channel(kraus, states, uses)
        np.testing.assert_allclose(np.einsum("jii->j", outputs).real, priors, atol=1e-12)
        assert tarnel.mutual_information(kraus, states, povm, uses) == pytest.approx(
            numpy_mutual_information(outputs, povm), abs=1e-12)
        chi = entropy(outputs.sum(axis=0)) - sum(
            p * entropy(o / p) for p, o in zip(priors, outputs))
        assert tarnel.holevo_chi(kraus, states, uses) == pytest.approx(chi, abs=1e-10)
        # The same ensemble given as unit-trace states and priors.
        unit = states / priors[:, None, None]
        assert tarnel.holevo_chi(kraus, unit, uses, priors=priors) == pytest.approx(chi, abs=1e-10)
    # Two uses act factor by factor, the first use on the left factor.
    a, _ = random_states(rng, 1, 2)
    b, _ = random_states(rng, 1, 2)
    other = tarnel.channel("depolarising", 0.3)
    both = tarnel.apply_channel([np.kron(k, m) for k in kraus for m in other], np.kron(a[0], b[0]))
    np.testing.assert_allclose(both, np.kron(tarnel.apply_channel(kraus, a[0]),
                                             tarnel.apply_channel(other, b[0])), atol=1e-12)


def test_known_evaluations():
    basis = np.array([np.diag(v) for v in np.eye(3)], dtype=complex)
    assert tarnel.mutual_information([np.eye(3)], basis / 3, basis) == pytest.approx(math.log2(3))
    assert tarnel.holevo_chi([np.eye(3)], basis, priors=[1 / 3] * 3) == pytest.approx(
        math.log2(3))
    qubit = basis[:2, :2, :2]
    assert tarnel.holevo_chi(tarnel.channel("depolarising", 0.2), qubit / 2) == pytest.approx(
        1 - h(0.1))


# ---- Choi matrices ----

def choi_of(kraus, input_first=True):
    """sum_ij |i><j| (x) E(|i><j|) (or the output first) from its definition."""
    d = kraus[0].shape[1]
    J = 0
    for i in range(d):
        for j in range(d):
            E = np.zeros((d, d))
            E[i, j] = 1
            out = sum(k @ E @ k.conj().T for k in kraus)
            J = J + (np.kron(E, out) if input_first else np.kron(out, E))
    return J


def test_a_choi_matrix_of_a_known_channel_gives_its_known_answer():
    p = 0.2
    omega = np.eye(2).reshape(4)
    depolarising = (1 - p) * np.outer(omega, omega) + p / 2 * np.eye(4)
    for choi in (depolarising, depolarising / 2):  # trace d, or a normalised Choi state
        result = tarnel.accessible_information(choi=choi, seed=1)
        assert result.mutual_information == pytest.approx(1 - h(p / 2), abs=1e-6)
    # Both conventions give back a channel that acts as the one made: amplitude damping is not
    # symmetric under the exchange of the factors.
    kraus = amplitude_damping(0.4)
    rng = np.random.default_rng(1)
    states, _ = random_states(rng, 4, 2)
    for input_first in (True, False):
        made = tarnel.kraus_from_choi(choi_of(kraus, input_first), 2, 2, input_first=input_first)
        np.testing.assert_allclose(tarnel.apply_channel(made, states),
                                   tarnel.apply_channel(kraus, states), atol=1e-12)
    swapped = tarnel.kraus_from_choi(choi_of(kraus, False), 2, 2)
    assert not np.allclose(tarnel.apply_channel(swapped, states),
                           tarnel.apply_channel(kraus, states))
    assert tarnel.Channel(choi=choi_of(kraus)).dimension == 2
    with pytest.raises(ValueError, match="not a completely positive"):
        tarnel.kraus_from_choi(np.diag([1, -0.5, 1, 0.5]))


def test_a_choi_matrix_given_as_kraus_operators_gets_a_hint():
    choi = choi_of(amplitude_damping(0.4))
    for call in (lambda: tarnel.accessible_information(choi),
                 lambda: tarnel.accessible_information([choi]),
                 lambda: tarnel.write_channel("unwritten.txt", choi)):
        with pytest.raises(ValueError, match="as a Choi matrix is: pass it as choi="):
            call()
    # A channel's own 4 x 4 Kraus operator is not taken for one.
    with pytest.raises(ValueError) as refused:
        tarnel.accessible_information([np.eye(4) * 0.9])
    assert "choi" not in str(refused.value)


# ---- files ----

def test_held_files_and_run_reports_read_back(folder):
    rng = np.random.default_rng(2)
    states, _ = random_states(rng, 3, 2)
    path = os.path.join(folder, "states.txt")
    with open(path, "w") as f:
        for j, rho in enumerate(states, 1):
            rows = ",".join("{" + ",".join("%.17g%+.17gI" % (z.real, z.imag) for z in row) + "}"
                            for row in rho)
            f.write("rho%d={%s}\n" % (j, rows))
    np.testing.assert_allclose(tarnel.read_held(path), states, atol=1e-15)
    by_path = tarnel.accessible_information(tarnel.channel("depolarising", 0.2),
                                            fixed_states=path, seed=1)
    by_array = tarnel.accessible_information(tarnel.channel("depolarising", 0.2),
                                             fixed_states=tarnel.read_held(path), seed=1)
    assert by_path == by_array and by_path.held_states
    report = os.path.join(folder, "report.txt")
    result = tarnel.accessible_information(tarnel.channel("depolarising", 0.2), uses=2, seed=1,
                                           report=report)
    read = tarnel.read_report(report)
    assert (read["N"], read["J"], read["K"]) == (result.N, result.J, result.K)
    np.testing.assert_allclose(read["states"], result.states, atol=1e-5)
    np.testing.assert_allclose(read["povm"], result.povm, atol=1e-5)
    with pytest.raises(OSError):
        tarnel.read_held(os.path.join(folder, "missing.txt"))


# ---- types and documentation ----

def test_signatures_docstrings_stubs_and_version():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    with open(os.path.join(root, "CMakeLists.txt")) as f:
        version = re.search(r"project\(Tarnel VERSION ([0-9.]+)", f.read()).group(1)
    assert tarnel.__version__ == version
    package = os.path.dirname(tarnel.__file__)
    assert os.path.exists(os.path.join(package, "py.typed"))
    with open(os.path.join(package, "__init__.pyi")) as f:
        stubs = f.read()
    # The stubs parse, and name the parameters the functions have (an overload: one of them).
    stubbed = {}
    for node in ast.parse(stubs).body:
        if isinstance(node, ast.FunctionDef):
            arguments = node.args
            stubbed.setdefault(node.name, []).append(
                [a.arg for a in arguments.args + arguments.kwonlyargs] +
                ([arguments.vararg.arg] if arguments.vararg else []) +
                ([arguments.kwarg.arg] if arguments.kwarg else []))
    for name in tarnel.__all__:
        value = getattr(tarnel, name)
        if callable(value) and not isinstance(value, type):
            parameters = inspect.signature(value).parameters
            assert value.__doc__ and len(value.__doc__) > 80, name
            assert any(set(p) >= set(parameters) - {"arguments"} for p in stubbed[name]), name
    assert "bits, absolute" in tarnel.accessible_information.__doc__
    assert "ArrayLike" in stubs and "NDArray" in stubs
