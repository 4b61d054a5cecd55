"""The result of a search as a Python value: picklable, comparable, savable."""
import json
import math
import os

import numpy as np

# The fields a result always has, in the order they are shown and saved; a field the run has no
# value for is None. Fields the extension adds later appear beside them by themselves.
FIELDS = (
    "mutual_information",  # bits: the best value found; None without a valid point
    "outcome",             # 'converged', 'stopped' or 'no_valid_point'
    "message",             # one sentence: how the run ended
    "seed",                # the seed of the first start
    "starts",              # independent starts made
    "agreeing_starts",     # starts that reached the best value within the tolerance
    "start_values",        # bits: each start's value (NaN for a start without one)
    "attempts",
    "iterations",          # of the winning start
    "warnings",            # sentences about the input that did not stop the run
    "N", "J", "K",         # dimension, states, outcomes (a channel between spaces of
                           # different dimension adds N_out, the outputs' and outcomes')
    "held_states",         # True when the states were given, not searched
    "held_povm",           # True when the POVM was given, not searched
    "states",              # J x N x N complex; their traces are the priors
    "priors",              # J: the traces of the states, summing to 1
    "povm",                # K x N_out x N_out complex, summing to the identity (after merging)
    "measurement_bound",   # bits: no ensemble gets more with this measurement
    "holevo_chi",          # bits: no measurement gets more from this ensemble
    "capacity_bound",      # bits: no states and measurement get more (None with held states)
    "check",               # the sentence of what the checks show
    "holevo_capacity",     # bits, of holevo_capacity(): the Holevo quantity of the ensemble found
    "holevo_capacity_lower",  # bits: the same number, a lower bound of the Holevo capacity
    "holevo_capacity_upper",  # bits: the capacity bound at its average output, an upper bound
    "holevo_capacity_bound_agreed",  # True when the upper bound's own search agreed
    "holevo_capacity_met",  # True when the two bounds meet within the tolerance
    "report",              # the run report's path, or None
    "report_error",        # why a requested report was not written, or None
)

# Complex matrices of a result: a JSON file holds each entry as a pair [re, im], as tarnel-cli
# --json writes them.
_COMPLEX_FIELDS = ("states", "povm")
_REAL_ARRAY_FIELDS = ("priors",)


def _fields_of(core):
    """The attributes of the extension's result (whatever fields it has)."""
    try:
        return dict(vars(core))
    except TypeError:
        return {name: getattr(core, name) for name in dir(core)
                if not name.startswith("_") and not callable(getattr(core, name))}


def _same(a, b):
    """Equal values, arrays entry by entry and NaN equal to NaN."""
    if isinstance(a, np.ndarray) or isinstance(b, np.ndarray):
        a, b = np.asarray(a), np.asarray(b)
        if a.shape != b.shape:
            return False
        try:
            return bool(np.array_equal(a, b, equal_nan=True))
        except TypeError:
            return bool(np.array_equal(a, b))
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        return len(a) == len(b) and all(_same(x, y) for x, y in zip(a, b))
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    return type(a) is type(b) and a == b or (
        isinstance(a, (int, float)) and isinstance(b, (int, float))
        and not isinstance(a, bool) and not isinstance(b, bool) and a == b)


class Result:
    """The result of a search, a plain value in the manner of scipy's OptimizeResult.

    Every field of FIELDS is an attribute, None where it does not apply (a run without a valid
    point has no states; a held pair has nothing searched): mutual_information (bits), outcome
    ('converged', 'stopped', 'no_valid_point'), message, seed, starts, agreeing_starts,
    start_values (bits), attempts, iterations, warnings, N, J, K, held_states, held_povm,
    states (J x N x N; their traces are the priors), priors, povm (K x N x N, after merging),
    measurement_bound (bits: no ensemble gets more with this measurement), holevo_chi (bits: no
    measurement gets more from this ensemble), check (the checks' sentence), report (the run
    report's path) and report_error. Fields the extension adds later appear as attributes too.

    Beside them: success, density_matrices (unit trace) and kets (where rank one).
    A Result pickles, copies, compares with ==, and saves with save(path) (.npz or JSON) for
    tarnel.load(path) to read back.
    """

    __hash__ = None  # a mutable value

    def __init__(self, **fields):
        for name in FIELDS:
            setattr(self, name, None)
        for name, value in fields.items():
            setattr(self, name, value)

    @classmethod
    def _from_core(cls, core):
        return cls(**_fields_of(core))

    # ---- what follows from the fields ----

    @property
    def success(self):
        """True when the search converged to a valid point."""
        return self.outcome == "converged" and self.mutual_information is not None

    @property
    def density_matrices(self):
        """The states with unit trace (J x N x N), or None without states. A state of prior 0
        has no density matrix: its entries are NaN."""
        if self.states is None:
            return None
        states = np.asarray(self.states)
        traces = np.einsum("jii->j", states).real
        with np.errstate(invalid="ignore", divide="ignore"):
            return states / np.where(traces > 0, traces, np.nan)[:, None, None]

    @property
    def kets(self):
        """Unit vectors |psi_j> with rho_j = |psi_j><psi_j| / tr (J x N), or None without states.
        A state that is not rank one (its second eigenvalue above 1e-9 of its trace) has a row
        of NaN. Each ket's phase makes its largest entry real and positive."""
        rhos = self.density_matrices
        if rhos is None:
            return None
        kets = np.full(rhos.shape[:2], np.nan, dtype=complex)
        for j, rho in enumerate(rhos):
            if not np.all(np.isfinite(rho)):
                continue
            values, vectors = np.linalg.eigh((rho + rho.conj().T) / 2)
            if len(values) > 1 and values[-2] > 1e-9:
                continue
            ket = vectors[:, -1]
            big = ket[np.argmax(np.abs(ket))]
            kets[j] = ket * (abs(big) / big)
        return kets

    # ---- a value ----

    def to_dict(self):
        """The fields as a dict (FIELDS first, then any other), arrays as they are."""
        fields = {name: getattr(self, name) for name in FIELDS}
        for name, value in vars(self).items():
            fields.setdefault(name, value)
        return fields

    def __eq__(self, other):
        if not isinstance(other, Result):
            return NotImplemented
        mine, theirs = self.to_dict(), other.to_dict()
        return mine.keys() == theirs.keys() and all(_same(mine[k], theirs[k]) for k in mine)

    def save(self, path):
        """Writes the result to path: a numpy .npz archive when the name ends in .npz, JSON
        otherwise (matrices as lists of rows of [re, im] pairs, as tarnel-cli --json writes
        them). tarnel.load(path) reads either back to an equal Result."""
        path = os.fspath(path)
        if path.endswith(".npz"):
            arrays = {k: v for k, v in self.to_dict().items() if isinstance(v, np.ndarray)}
            others = {k: v for k, v in self.to_dict().items() if k not in arrays}
            np.savez_compressed(path, __fields__=np.array(json.dumps(_json_value(others))),
                                **arrays)
        else:
            with open(path, "w", encoding="utf-8") as out:
                json.dump(_json_value(self.to_dict()), out, allow_nan=False)
                out.write("\n")

    # ---- shown ----

    def __repr__(self):
        text = "<tarnel.Result %s" % self.outcome
        if self.mutual_information is not None:
            text += ", %.6f bits" % self.mutual_information
        return text + ", best of %s starts, %s reached it>" % (self.starts, self.agreeing_starts)

    def _lines(self):
        """(label, text) pairs of what a reader looks at first."""
        bits = lambda x: "-" if x is None else "%.10f bits" % x  # noqa: E731
        lines = [("outcome", str(self.outcome)),
                 ("mutual information", bits(self.mutual_information)),
                 ("measurement bound", bits(self.measurement_bound)),
                 ("Holevo chi", bits(self.holevo_chi))]
        if self.check:
            lines.append(("check", self.check))
        if self.priors is not None:
            lines.append(("priors", np.array2string(np.asarray(self.priors), precision=6,
                                                    separator=", ")))
        lines.append(("N, J, K", "%s, %s, %s" % (self.N, self.J, self.K)))
        lines.append(("starts", "%s (%s agreeing), seed %s" %
                      (self.starts, self.agreeing_starts, self.seed)))
        held = [side for side, on in (("states", self.held_states), ("POVM", self.held_povm))
                if on]
        if held:
            lines.append(("held", " and ".join(held)))
        for warning in self.warnings or ():
            lines.append(("warning", warning))
        return lines

    def _repr_pretty_(self, printer, cycle):
        if cycle:
            printer.text("<tarnel.Result ...>")
            return
        lines = self._lines()
        width = max(len(label) for label, _ in lines)
        printer.text("tarnel.Result")
        for label, text in lines:
            printer.break_()
            printer.text("  %s  %s" % (label.ljust(width), text))

    def _repr_html_(self):
        import html
        rows = "".join("<tr><th style='text-align:left'>%s</th><td>%s</td></tr>" %
                       (html.escape(label), html.escape(text)) for label, text in self._lines())
        return "<table><caption>tarnel.Result</caption>%s</table>" % rows


Result.__module__ = "tarnel"


def _json_value(value):
    """value in JSON's terms: complex arrays as [re, im] pairs, NaN and infinities as the
    strings tarnel-cli --json writes."""
    if isinstance(value, dict):
        return {k: _json_value(v) for k, v in value.items()}
    if isinstance(value, np.ndarray):
        if np.iscomplexobj(value):
            return _json_value(np.stack([value.real, value.imag], axis=-1).tolist())
        return _json_value(value.tolist())
    if isinstance(value, (list, tuple)):
        return [_json_value(v) for v in value]
    if isinstance(value, (np.floating, float)):
        value = float(value)
        if math.isnan(value):
            return "NaN"
        if math.isinf(value):
            return "Infinity" if value > 0 else "-Infinity"
        return value
    if isinstance(value, np.integer):
        return int(value)
    if isinstance(value, np.bool_):
        return bool(value)
    return value


_SPECIAL = {"NaN": math.nan, "Infinity": math.inf, "-Infinity": -math.inf}


def _number(value):
    """A number of a JSON file, the strings of NaN and the infinities included."""
    if isinstance(value, list):
        return [_number(v) for v in value]
    return _SPECIAL.get(value, value) if isinstance(value, str) else value


def _from_json(fields):
    for name in _COMPLEX_FIELDS:
        if fields.get(name) is not None:
            pairs = np.array(_number(fields[name]), dtype=float)
            fields[name] = pairs[..., 0] + 1j * pairs[..., 1]
    for name in _REAL_ARRAY_FIELDS:
        if fields.get(name) is not None:
            fields[name] = np.array(_number(fields[name]), dtype=float)
    for name in ("mutual_information", "measurement_bound", "holevo_chi", "start_values"):
        if fields.get(name) is not None:
            fields[name] = _number(fields[name])
    return Result(**fields)


def load(path):
    """Reads a Result that Result.save wrote (.npz or JSON), or tarnel-cli's --json output."""
    path = os.fspath(path)
    with open(path, "rb") as f:
        zipped = f.read(2) == b"PK"
    if zipped:
        with np.load(path, allow_pickle=False) as archive:
            fields = _from_json(json.loads(str(archive["__fields__"]))).to_dict()
            for name in archive.files:
                if name != "__fields__":
                    fields[name] = archive[name]
        return Result(**fields)
    with open(path, encoding="utf-8") as f:
        return _from_json(json.load(f))
