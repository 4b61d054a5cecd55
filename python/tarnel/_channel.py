"""Channels: Kraus operators, Choi matrices and the Channel value."""
import itertools
import warnings
from collections.abc import Iterable

import numpy as np

from . import _core


def renamed_count(new_value, old_value, new_name, old_name):
    """The value of a count argument given by its new name or, with a DeprecationWarning, by its
    old one."""
    if old_value is None:
        return new_value
    warnings.warn("%s= is renamed %s=" % (old_name, new_name), DeprecationWarning, stacklevel=3)
    if new_value is not None:
        raise TypeError("%s and %s name the same count: give one." % (new_name, old_name))
    return old_value


def taken_items(x, most):
    """x as numpy would read it, with its own exceptions passed on (numpy swallows a
    KeyboardInterrupt of __len__ or __iter__): an object with __array__ as its array, any other
    iterable as a list of at most most + 1 items (so that an endless one ends too); an array, a
    list, a tuple, text and a single value as they are."""
    if isinstance(x, (np.ndarray, list, tuple, str, bytes, dict)):
        return x
    if hasattr(x, "__array__"):
        return np.asarray(x)
    if isinstance(x, Iterable) or hasattr(x, "__getitem__"):
        try:
            items = iter(x)
        except TypeError:
            return x
        return list(itertools.islice(items, most + 1))
    return x


def checked_array(x, name, axes, side=_core.capacity, dtype=complex):
    """x as an array of `dtype` of at most `axes` axes, each of at most `side` entries: its shape is
    read and refused before anything is converted (a broadcast view of 20000 x 20000 would make
    6.4 GB), and an iterator gives at most side + 1 items."""
    x = taken_items(x, side)
    for shape in (_core._shape_before_conversion(x, axes + 1), None):
        if shape is None:
            x = np.asarray(x)
            shape = x.shape
        if len(shape) > axes or any(n > side for n in shape):
            raise ValueError("%s is an array of shape %s: at most %d axes of at most %d entries "
                             "each are taken." % (name, tuple(shape), axes, side))
    if np.ndim(x) == 0:
        raise TypeError("%s must be an array, not %s." % (name, type(x).__name__))
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("error", np.ComplexWarning)
            return np.asarray(x, dtype=dtype)
    except (TypeError, ValueError, OverflowError, np.ComplexWarning) as error:
        raise TypeError("%s must hold %s numbers (%s)." % (
            name, "real" if dtype is float else "complex", str(error).rstrip("."))) from None


def kraus_from_choi(choi, d_in=None, d_out=None, *, input_first=True, tolerance=1e-12):
    """Kraus operators (d_out x d_in each) of the completely positive map with Choi matrix choi.

    choi: the (d_in d_out) x (d_in d_out) Choi matrix, with trace d_in (as toqito and QuTiP
        make it) or normalised to trace 1 (a state; it is scaled back by d_in).
    d_in, d_out: the input and output dimensions (default: both the square root of the side).
    input_first: which tensor factor is the input. True (the default) for
        J = sum_ij |i><j| (x) Phi(|i><j|), the map applied to the second half of an unnormalised
        maximally entangled state: toqito's kraus_to_choi (as QETLAB) and QuTiP's to_choi /
        kraus_to_choi both build this one (column-stacking). False for
        J = sum_ij Phi(|i><j|) (x) |i><j|, the output first (Watrous's textbook definition).
    tolerance: eigenvalues of J below tolerance times the largest are dropped.

    Returns one operator per kept eigenvalue lambda of J with eigenvector v: sqrt(lambda) v
    reshaped. ValueError when J is not square of the side d_in d_out, not Hermitian or has a
    negative eigenvalue (the map is not completely positive)."""
    J = checked_array(choi, "The Choi matrix", 2, _core.capacity ** 2)
    if J.ndim != 2 or J.shape[0] != J.shape[1]:
        raise ValueError("The Choi matrix must be a square matrix, not of shape %s."
                         % (J.shape,))
    side = J.shape[0]
    if side == 0:
        raise ValueError("The Choi matrix is 0 x 0: it has no entry.")
    if not np.all(np.isfinite(J)):
        raise ValueError("The Choi matrix has an entry that is not a finite number.")
    if d_in is None and d_out is None:
        d_in = d_out = int(round(np.sqrt(side)))
    elif d_in is None:
        d_in = side // d_out
    elif d_out is None:
        d_out = side // d_in
    if d_in * d_out != side:
        raise ValueError("The Choi matrix is %d x %d, not (d_in d_out) x (d_in d_out) with "
                         "d_in = %d, d_out = %d." % (side, side, d_in, d_out))
    scale = np.max(np.abs(J)) if J.size else 0
    if not np.allclose(J, J.conj().T, atol=1e-9 * max(scale, 1)):
        raise ValueError("The Choi matrix is not Hermitian: it is not a completely positive "
                         "map's.")
    trace = np.trace(J).real
    if d_in > 1 and abs(trace - 1) < 1e-9 and abs(trace - d_in) > 1e-9:
        J = J * d_in  # a normalised Choi state
    # Decomposed at the scale of its largest entry, so that entries near the largest double
    # (1e308) do not overflow inside the decomposition.
    unit = scale if scale > 0 else 1.0
    values, vectors = np.linalg.eigh((J / unit + (J / unit).conj().T) / 2)
    values = values * unit
    largest = max(values[-1], 0)
    if not np.isfinite(largest):
        raise ValueError("The Choi matrix has an eigenvalue past the largest double: its "
                         "entries (up to %.3g) are too large for a channel's." % scale)
    if values[0] < -1e-9 * max(largest, 1):
        raise ValueError("The Choi matrix has the negative eigenvalue %.3g: it is not a "
                         "completely positive map's." % values[0])
    kraus = []
    for value, vector in zip(values[::-1], vectors.T[::-1]):
        if value <= tolerance * largest:
            break
        if input_first:
            operator = vector.reshape(d_in, d_out).T
        else:
            operator = vector.reshape(d_out, d_in)
        kraus.append(np.sqrt(value) * operator)
    return kraus


def looks_like_choi(kraus):
    """True for a single square matrix of side d^2 (d >= 2) and trace d: a Choi matrix given
    where Kraus operators are."""
    if isinstance(kraus, Channel):
        return False
    try:
        a = checked_array(kraus, "kraus", 3, _core.capacity ** 2)
    except (TypeError, ValueError):
        return False
    if a.ndim == 3 and a.shape[0] == 1:
        a = a[0]
    if a.ndim != 2 or a.shape[0] != a.shape[1]:
        return False
    d = int(round(np.sqrt(a.shape[0])))
    return d >= 2 and d * d == a.shape[0] and abs(np.trace(a) - d) < 1e-6 * d


CHOI_HINT = (" The single matrix given is d^2 x d^2 with trace d, as a Choi matrix is: pass it as "
             "choi=..., or make Kraus operators with tarnel.kraus_from_choi.")


def core_channel(kraus=None, choi=None):
    """What the extension takes for a channel: a core Channel, or Kraus operators."""
    if choi is not None:
        if kraus is not None:
            raise TypeError("Give the channel as kraus or as choi, not both.")
        return kraus_from_choi(choi)
    if kraus is None:
        _core.Channel(kraus)  # refused in the extension's words, as any other non-channel
    if isinstance(kraus, Channel):
        return kraus._core
    return kraus


class Channel:
    """A channel as a channel file holds it: the Kraus operators of one use and the sizes of a
    run.

    Channel(kraus, uses=None, num_states=None, num_outcomes=None, *, choi=None)

    kraus: the Kraus operators of one use, D_out x D each (a list of arrays, an M x D_out x D
        array, or a Channel); or choi=, a Choi matrix (see kraus_from_choi).
    uses: C, the channel used in parallel (default 1); N = D^C.
    num_states, num_outcomes: J and K (default N).

    Attributes: kraus (list of D_out x D complex arrays), uses, num_states, num_outcomes,
    dimension (N, of the states) and output_dimension (N_out = D_out^C, of the outcomes). accessible_information, sweep and write_channel take a Channel where they
    take Kraus operators. A Channel pickles, copies and compares with ==.
    """

    __hash__ = None

    def __init__(self, kraus=None, uses=None, num_states=None, num_outcomes=None, *, choi=None,
                 states=None, outcomes=None):
        num_states = renamed_count(num_states, states, "num_states", "states")
        num_outcomes = renamed_count(num_outcomes, outcomes, "num_outcomes", "outcomes")
        channel = core_channel(kraus, choi)
        try:
            self._core = _core.Channel(channel, uses=uses, states=num_states,
                                       outcomes=num_outcomes)
        except ValueError as error:
            if choi is None and looks_like_choi(kraus):
                raise ValueError(str(error) + CHOI_HINT) from None
            raise

    @classmethod
    def _from_core(cls, core):
        channel = cls.__new__(cls)
        channel._core = core
        return channel

    @property
    def kraus(self):
        return self._core.kraus

    @property
    def uses(self):
        return self._core.uses

    @property
    def num_states(self):
        return self._core.states

    @property
    def num_outcomes(self):
        return self._core.outcomes

    @property
    def dimension(self):
        return self._core.dimension

    @property
    def output_dimension(self):
        return self._core.output_dimension

    @property
    def states(self):
        warnings.warn("Channel.states is renamed num_states", DeprecationWarning, stacklevel=2)
        return self.num_states

    @property
    def outcomes(self):
        warnings.warn("Channel.outcomes is renamed num_outcomes", DeprecationWarning,
                      stacklevel=2)
        return self.num_outcomes

    def __reduce__(self):
        return (_rebuilt_channel, (np.array(self.kraus), self.uses, self.num_states,
                                   self.num_outcomes))

    def __copy__(self):
        return Channel._from_core(self._core)

    def __deepcopy__(self, memo):
        return _rebuilt_channel(np.array(self.kraus), self.uses, self.num_states,
                                self.num_outcomes)

    def __eq__(self, other):
        if not isinstance(other, Channel):
            return NotImplemented
        return ((self.uses, self.num_states, self.num_outcomes, self.dimension) ==
                (other.uses, other.num_states, other.num_outcomes, other.dimension) and
                np.array_equal(np.array(self.kraus), np.array(other.kraus)))

    def __repr__(self):
        return repr(self._core)


Channel.__module__ = "tarnel"


def _rebuilt_channel(kraus, uses, num_states, num_outcomes):
    return Channel(list(kraus), uses, num_states, num_outcomes)
