"""Plain evaluations of a given ensemble and measurement, in the core's conventions (bits)."""
import itertools
import warnings

import numpy as np

from . import _core
from ._channel import checked_array, core_channel
from ._search import _core_call


def _ensemble(states, priors):
    """J x N x N states whose traces are the priors: as given, or made unit trace and weighted
    by priors."""
    states = checked_array(states, "states", 3)
    if states.ndim == 2:
        states = states[None]
    if priors is None:
        return states
    priors = checked_array(priors, "priors", 1, dtype=float).ravel()
    if priors.shape[0] != states.shape[0]:
        raise ValueError("There are %d priors for %d states." % (priors.shape[0],
                                                                  states.shape[0]))
    traces = np.einsum("jii->j", states).real
    if np.any(traces <= 0):
        raise ValueError("A state has trace %g: it cannot be made unit trace."
                         % traces[traces <= 0][0])
    return states / traces[:, None, None] * priors[:, None, None]


def _evaluated(kraus, choi, states, povm, uses):
    """The extension's evaluation of a held pair: its Result, both sides held."""
    states = checked_array(states, "states", 3)
    povm = checked_array(povm, "povm", 3)
    with warnings.catch_warnings(record=True) as given:
        warnings.simplefilter("always")
        result = _core_call(_core.accessible_information, kraus, choi, uses=uses, seed=1,
                            states=len(states), outcomes=len(povm), fixed_states=states,
                            fixed_povm=povm)
    # The counts are those of the matrices here, whatever the extension says of them (it
    # counts at least N outcomes before it sees the held ones).
    for warning in given:
        if not str(warning.message).endswith(
                (", in place of J = %d." % result.J, ", in place of K = %d." % max(result.K, result.N))):
            warnings.warn_explicit(warning.message, warning.category, warning.filename,
                                   warning.lineno)
    return result


def mutual_information(kraus=None, states=None, povm=None, uses=1, *, priors=None, choi=None):
    """The mutual information (bits, log2) between the input of the ensemble and the outcome
    of the measurement through the channel used `uses` times: sum_jk p(j,k)
    log2(p(j,k) / (p_j q_k)) with p(j,k) = tr(Pi_k E(rho_j)), as the search evaluates it.

    states: J x N x N, their traces the priors; or any traces, with priors= (J numbers summing
        to 1) to weight the unit-trace states. povm: K x N x N, summing to the identity.
    kraus (or choi=): the channel, as accessible_information takes it. N = D^uses.
    """
    return _evaluated(kraus, choi, _ensemble(states, priors), povm, uses).mutual_information


def holevo_chi(kraus=None, states=None, uses=1, *, priors=None, choi=None):
    """The Holevo quantity of the ensemble through the channel (bits, log2):
    S(sum_j p_j E(rho_j)) - sum_j p_j S(E(rho_j) / p_j), the most any measurement gets from it.

    states, priors, kraus, choi, uses: as for mutual_information.
    """
    ensemble = _ensemble(states, priors)
    # The trivial measurement, on the outputs: of dimension N_out = D_out^uses.
    N = apply_channel(kraus, ensemble[:1], uses, choi=choi).shape[-1]
    return _evaluated(kraus, choi, ensemble, np.eye(N, dtype=complex)[None], uses).holevo_chi


def apply_channel(kraus=None, rho=None, uses=1, *, choi=None):
    """E(rho) = sum K rho K^dagger over the Kraus operators of `uses` parallel uses, K the
    Kronecker product of one operator per use (the first use the leftmost factor, as the search
    composes them). rho: N x N, or a stack of them (J x N x N); N = D^uses. Returns the images,
    N_out x N_out each (N_out = D_out^uses, D_out the Kraus operators' rows), complex."""
    channel = core_channel(kraus, choi)
    if not isinstance(channel, _core.Channel):
        channel = _core.Channel(channel, uses=1)  # checked as a search checks them
    one_use = [np.asarray(k) for k in channel.kraus]
    rho = checked_array(rho, "rho", 3)
    if rho.ndim < 2:
        raise ValueError("rho must be an N x N matrix or a stack of them, not of shape %s."
                         % (rho.shape,))
    composite = []
    for factors in itertools.product(one_use, repeat=uses):
        K = factors[0]
        for factor in factors[1:]:
            K = np.kron(K, factor)
        composite.append(K)
    if rho.shape[-1] != composite[0].shape[1]:
        raise ValueError("rho is %d x %d, but the channel used %d times acts on N = %d."
                         % (rho.shape[-2], rho.shape[-1], uses, composite[0].shape[1]))
    return sum(K @ rho @ K.conj().T for K in composite)
