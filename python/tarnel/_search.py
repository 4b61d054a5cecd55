"""Searches, standard channels and channel files, through the extension."""
import os
import re

from . import _core
from ._channel import CHOI_HINT, Channel, core_channel, looks_like_choi, renamed_count
from ._result import Result


def _held(matrices, kind):
    """Held matrices as given, or read from a file when given a path."""
    if isinstance(matrices, (str, bytes, os.PathLike)):
        return read_held(matrices, kind)
    return matrices


def _core_call(function, kraus, choi, *arguments, **options):
    """function(channel, ...) of the extension, its ValueError with a hint when Kraus operators
    given look like a Choi matrix, and an exception's `result` (the point reached on Ctrl+C)
    made a Result."""
    channel = core_channel(kraus, choi)
    try:
        return function(channel, *arguments, **options)
    except ValueError as error:
        if choi is None and looks_like_choi(kraus):
            raise ValueError(str(error) + CHOI_HINT) from None
        raise
    except BaseException as error:
        if isinstance(error, KeyboardInterrupt) and not hasattr(error, "result"):
            error.result = None  # Ctrl+C before the search began: no point reached
        reached = getattr(error, "result", None)
        if reached is not None and not isinstance(reached, Result):
            try:
                error.result = Result._from_core(reached)
            except AttributeError:
                pass
        raise


def accessible_information(kraus=None, uses=None, num_states=None, num_outcomes=None, seed=None,
                           starts=0, threads=0, tolerance=None, fixed_states=None,
                           fixed_povm=None, progress=None, report=None, dg_percentage=0, *,
                           choi=None, states=None, outcomes=None):
    """Searches for the largest mutual information of the channel (bits): the default search of
    tarnel-cli, or with a side held, the search of the other side.

    kraus: the Kraus operators of one use, D_out x D each (a list of arrays, an M x D_out x D
        array, anything numpy turns into one such as a QuTiP Qobj's .full(), or a Channel);
        D_out, the output dimension, may differ from D, the input dimension: the states are
        then N x N (N = D^C) and the POVM outcomes N_out x N_out (N_out = D_out^C, the
        result's N_out).
    choi: in place of kraus, the channel's Choi matrix (see kraus_from_choi for the
        conventions; the input is the first tensor factor, as toqito and QuTiP make it).
    uses: C, the channel used in parallel (default 1; a Channel brings its own); N = D^C.
    num_states, num_outcomes: J and K (default N, or the number of held matrices). The old
        names states= and outcomes= still work, with a DeprecationWarning.
    seed: the seed of the first start (default: the clock); the same seed gives the same
        result as tarnel-cli --seed, whatever the threads. A whole number from 2^31 up, or a
        numpy SeedSequence, gives SeedSequence(seed).generate_state(1)[0] // 2; a numpy
        Generator gives Generator.integers(2^31) and moves on. result.seed is the seed used.
    starts: independent starts (0: added until enough agree); threads: threads they run on,
        at most one a core (0: every core, at most three with starts=0, one for a small
        problem).
    tolerance: the accuracy of the value, in bits, absolute: starts within it agree, and each
        converges to well within it (default 1e-6). With starts=1, the relative tolerance of
        the convergence test.
    fixed_states: held input states, J x N x N (their traces are the priors), or the path of a
        file of them: only the measurement is searched. fixed_povm: a held POVM, K x N x N,
        or a path: only the states are searched. Both: the pair is evaluated once.
    progress: called about every 50 ms from the caller's thread while the search moves, with
        six arguments (start, attempt, iteration, mutual_information, starts, best): the start
        (from 1), its attempt and iteration and its value (bits); the starts planned so far
        (with starts=0, the least the automatic count runs, raised as more begin: a progress
        bar's total); and the best value any start has reached (bits). A falsy answer (False,
        0) stops the search at the point reached; None and truthy ones let it go on. An
        exception in it ends the search too and is raised with the point reached as its
        `result`, as KeyboardInterrupt is.
    report: a path to write the run report to (str, bytes or os.PathLike; default: none is
        written); OSError before the search when its folder does not exist or cannot be
        written, and after it, with the result as its `result`, when the report could not be
        written. A search ended by Ctrl+C or an exception gives a ReportWarning instead, naming
        the path and the reason (result.report_error keeps it).
    dg_percentage: the share (0 to 100) of plain gradient steps in the search.

    Returns a Result (see its help: every field always present). An argument of a wrong type
    raises TypeError, a wrong value ValueError, each in one sentence; a channel that cannot run
    raises ValueError with tarnel-cli's sentence; warnings go through the warnings module
    (TarnelWarning) and result.warnings. Ctrl+C raises KeyboardInterrupt, whose `result` is
    the point reached, as a Result.
    """
    num_states = renamed_count(num_states, states, "num_states", "states")
    num_outcomes = renamed_count(num_outcomes, outcomes, "num_outcomes", "outcomes")
    core = _core_call(_core.accessible_information, kraus, choi, uses=uses, states=num_states,
                      outcomes=num_outcomes, seed=seed, starts=starts, threads=threads,
                      tolerance=tolerance, fixed_states=_held(fixed_states, "states"),
                      fixed_povm=_held(fixed_povm, "outcomes"), progress=progress,
                      report=report, dg_percentage=dg_percentage)
    return Result._from_core(core)


def holevo_capacity(kraus=None, uses=None, num_states=None, seed=None, tolerance=None, starts=0,
                    *, choi=None, states=None):
    """Searches for the Holevo capacity chi* of the channel used `uses` times in parallel
    (bits), as tarnel-cli --holevo-capacity: the largest Holevo quantity of an ensemble of input
    states, which is also the least, over output states sigma, of the capacity bound
    U(sigma) = max over pure inputs psi of D(E(psi) || sigma).

    kraus, choi, uses: the channel, as accessible_information takes it.
    num_states: J, the pure states of the ensemble searched (default min(N^2, 64): an optimal
        ensemble needs no more than N^2). The old name states= still works.
    seed: as accessible_information takes it.
    tolerance: bits, absolute (default 1e-6): the search ends once the Holevo quantity of an
        ensemble and U at its average output are within it.
    starts: the most ascents (0: 16); 1 is refused.

    Returns a Result whose holevo_capacity is the Holevo quantity of the ensemble found (a
    lower bound, also holevo_capacity_lower), holevo_capacity_upper U at its average output
    (an upper bound where holevo_capacity_bound_agreed), holevo_capacity_met (the two within the
    tolerance), and the ensemble in states (traces the priors) and priors.
    """
    num_states = renamed_count(num_states, states, "num_states", "states")
    core = _core_call(_core.holevo_capacity, kraus, choi, uses=uses, states=num_states,
                      seed=seed, tolerance=tolerance, starts=starts)
    return Result._from_core(core)


def channel(name, *parameters, **by_name):
    return _core.channel(name, *parameters, **by_name)


def channels(dimensions=False):
    """The names of the standard channels, in the order tarnel-cli --list-channels gives them
    (see channel's help for their parameters). With dimensions=True, a dict from each name to
    the input and output dimensions of one use, as --list-channels says them ("d to d + 1")."""
    return _core.channels(dimensions)


def complement(kraus=None, *, choi=None):
    """The Kraus operators of the complementary channel, whose output is the environment: its
    dimension is M, the number of Kraus operators of the channel. (K~_i)[m, j] = (K_m)[i, j],
    one M x D operator for each output index i of the channel (those all zero left out).
    The complement of erasure e is erasure 1 - e; that of amplitude damping gamma has the
    accessible information of amplitude damping 1 - gamma."""
    return _core_call(_core.complement, kraus, choi)


def _after_signature(doc):
    """A pybind11 docstring without its first line (the signature)."""
    return doc.split("\n", 2)[-1].lstrip("\n") if doc else ""


channel.__doc__ = (_after_signature(_core.channel.__doc__) +
                   "\n\nname: str; parameters: numbers, in order or by name. Returns a list of D x D "
                   "complex arrays.")


def read_channel(path):
    """Reads a channel file (six size lines D, N, J, K, M, C, then M Kraus-operator lines) as a
    Channel. A fault in the file raises ValueError naming the file and the line; a file that
    cannot be read raises OSError."""
    return Channel._from_core(_core.read_channel(path))


def write_channel(path, kraus=None, uses=None, num_states=None, num_outcomes=None, *,
                  choi=None, states=None, outcomes=None):
    """Writes a channel file that tarnel-cli and the window read back to exactly these Kraus
    operators (a list of D x D arrays, a Channel, or choi=), used `uses` times with
    J = num_states and K = num_outcomes (default N = D^C). The channel passes a run's checks
    first (ValueError otherwise). The file is replaced whole or not at all; OSError when it
    cannot be written."""
    num_states = renamed_count(num_states, states, "num_states", "states")
    num_outcomes = renamed_count(num_outcomes, outcomes, "num_outcomes", "outcomes")
    _core_call(lambda c, **o: _core.write_channel(path, c, **o), kraus, choi, uses=uses,
               states=num_states, outcomes=num_outcomes)


# ---- files of held matrices and run reports ----

# The names of a file's matrix 1 of each kind: ASCII, UTF-8's Greek letter, the run report's
# GB2312 letter.
_FIRST_MATRIX = {
    "states": re.compile(rb"^\s*(?:rho|\xcf\x81|\xa6\xd1)\s*1\s*=", re.IGNORECASE),
    "outcomes": re.compile(rb"^\s*(?:pi|\xce\xa0|\xa6\xb0)\s*1\s*=", re.IGNORECASE),
}


def _dimension_in(path, kind):
    """N of a file's matrices of `kind`: the rows of its first one (1 when there is none, or
    when the path, the kind or the file is at fault, for the reader to name the fault in the
    extension's words)."""
    first = _FIRST_MATRIX.get(kind) if isinstance(kind, str) else None
    if first is None or not isinstance(path, (str, bytes, os.PathLike)):
        return 1
    try:
        with open(path, "rb") as f:
            for line in f:
                if first.match(line):
                    return max(line.count(b"{") - 1, 1)
    except (OSError, ValueError):
        pass
    return 1


def read_held(path, kind="states"):
    """The matrices of a file of held states (kind='states': rho1, rho2, ...; their traces are
    the priors) or POVM outcomes (kind='outcomes': Pi1, Pi2, ...), as tarnel-cli's
    --fixed-states and --fixed-povm read them: a count x N x N complex array. Of a run report,
    the last block of the kind (the optimised states; the outcomes after merging), with six
    significant digits. ValueError names the line of a fault; OSError when the file cannot be
    read."""
    matrices, _ = _core.read_matrix_list(path, kind, _dimension_in(path, kind))
    return matrices


def read_report(path):
    """The point of a run report: a dict with states (J x N x N, the optimised states, traces
    the priors), priors, povm (K x N x N, after merging), N, J and K. The report writes six
    significant digits."""
    states = read_held(path, "states")
    povm = read_held(path, "outcomes")
    priors = states.trace(axis1=1, axis2=2).real
    return {"states": states, "priors": priors, "povm": povm, "N": states.shape[1],
            "J": states.shape[0], "K": povm.shape[0]}
