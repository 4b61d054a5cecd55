"""Sweeps: one search per value of a parameter, in this process or on any executor."""
import numbers
import time

import numpy as np

from . import _core
from ._channel import renamed_count
from ._search import _held, accessible_information

# The columns of a sweep's rows, those of tarnel-cli --sweep's table.
COLUMNS = ("parameter", "mutual_information", "seed", "starts", "agreeing_starts", "iterations",
           "outcome", "measurement_bound", "holevo_chi")
LARGEST_SWEEP_POINTS = 100000


def _named_points(name, start, stop, points, fixed):
    """(parameter, Kraus operators) of a standard channel's sweep, the parameters as tarnel-cli
    spaces them: start at the first point and exactly stop at the last."""
    if (not isinstance(points, numbers.Integral) or isinstance(points, bool) or
            not 1 <= points <= LARGEST_SWEEP_POINTS):
        raise ValueError("A sweep needs a whole number of points from 1 to %d, not %r."
                         % (LARGEST_SWEEP_POINTS, points))
    if points == 1 and start != stop:
        raise ValueError("A sweep of one point needs start and stop equal, not %r and %r."
                         % (start, stop))
    made = []
    for i in range(1, points + 1):
        x = float(stop) if i >= points else start + (stop - start) * (i - 1) / (points - 1)
        try:
            made.append((x, _core.channel(name, x, *fixed)))
        except ValueError as error:
            raise ValueError("point %d of the sweep: %s" % (i, error)) from None
    return made


def _shard_indices(shard, count, seed):
    """The indices (from 0) of the points of shard 'I/N' or (I, N): those whose number from 1
    is I modulo N."""
    if shard is None:
        return range(count)
    if seed is None:
        raise ValueError("A shard needs a seed, so that the shards of one sweep search with "
                         "the same seed.")
    try:
        index, shards = (int(p) for p in shard.split("/")) if isinstance(shard, str) else shard
        valid = 1 <= index <= shards
    except (TypeError, ValueError):
        valid = False
    if not valid:
        raise ValueError("The shard %r is not I/N with whole numbers 1 <= I <= N." % (shard,))
    return [i for i in range(count) if (i + 1 - index) % shards == 0]


def _one_seed(seed):
    """The one seed every point searches with, as tarnel-cli --sweep gives its one --seed to
    every point: the clock's when None, one draw of a numpy Generator or SeedSequence."""
    if seed is None:
        return int(time.time())
    if isinstance(seed, np.random.Generator):
        return int(seed.integers(0, 2**31 - 1))
    if isinstance(seed, np.random.SeedSequence):
        return int(seed.generate_state(1)[0] & 0x7FFFFFFF)
    return seed


def _point(kraus, options):
    """One point's search: what an executor's worker runs (a Result comes back pickled)."""
    return accessible_information(kraus, **options)


def _rows(parameters, results, keep_results):
    """The rows as a dict of columns: numpy arrays (NaN for a missing value) and, on request,
    the Results."""
    def bits(name):
        return np.array([np.nan if getattr(r, name) is None else getattr(r, name)
                         for r in results], dtype=float)

    rows = {"parameter": np.array(parameters),
            "mutual_information": bits("mutual_information"),
            "seed": np.array([r.seed for r in results], dtype=np.int64),
            "starts": np.array([r.starts for r in results], dtype=np.int64),
            "agreeing_starts": np.array([r.agreeing_starts for r in results], dtype=np.int64),
            "iterations": np.array([r.iterations for r in results], dtype=np.int64),
            "outcome": np.array([r.outcome for r in results], dtype=str),
            "measurement_bound": bits("measurement_bound"),
            "holevo_chi": bits("holevo_chi")}
    if keep_results:
        rows["result"] = list(results)
    return rows


def _asks_to_stop(answer):
    return answer is not None and not answer


def _stop_executor(executor, futures):
    """Cancels the points not started and asks the executor to drop its queue (on Ctrl+C)."""
    for future in futures:
        future.cancel()
    try:
        executor.shutdown(wait=False, cancel_futures=True)
    except TypeError:
        executor.shutdown(wait=False)


def sweep(what, *arguments, uses=None, num_states=None, num_outcomes=None, seed=None, starts=0,
          threads=0, tolerance=None, fixed_states=None, fixed_povm=None, dg_percentage=0,
          shard=None, progress=None, keep_results=False, executor=None, states=None,
          outcomes=None):
    """One search per value of a parameter, all with the same seed (as tarnel-cli --sweep).

    sweep(values, kraus_of, ...): values, an array of parameters; kraus_of(value), a callable
        returning the channel at that value (Kraus operators or a Channel). kraus_of runs in
        this process, so any callable does (a lambda too).
    sweep(name, start, stop, points, *fixed, ...): a standard channel's first parameter at
        `points` evenly spaced values from start to stop (both included), the others held at
        `fixed`: sweep('generalized-amplitude-damping', 0, 1, 11, 0.1). The same rows as
        sweep(values, lambda x: tarnel.channel(name, x, *fixed)).

    Every option of accessible_information is passed to each point's search: uses,
    num_states, num_outcomes, starts, threads, tolerance (bits, absolute), fixed_states,
    fixed_povm, dg_percentage.
    seed: the seed of every point (default: the clock, read once; a numpy Generator or
        SeedSequence is drawn from once).
    shard: 'I/N' or (I, N): only the points whose number (from 1) is I modulo N, as
        tarnel-cli --shard; it needs a seed, so that the shards agree.
    progress: called from the caller's thread with (position, count, parameter) as each point
        begins (with an executor: as each ends); returning False stops the sweep.
    keep_results: keep each point's full Result (states, measurement, checks) in the column
        'result'.
    executor: any concurrent.futures.Executor runs the points (ProcessPoolExecutor;
        mpi4py.futures.MPIPoolExecutor under mpiexec; a Dask client's get_executor()). The
        rows are the serial sweep's, in order: every point has the same seed and a search's
        result does not depend on where it runs.

    Returns the rows as a dict of columns that pandas.DataFrame and matplotlib take directly:
    parameter, mutual_information (bits; NaN without a valid point), seed, starts,
    agreeing_starts, iterations, outcome, measurement_bound and holevo_chi (bits; NaN where
    there is none), and result when kept. Ctrl+C stops the sweep (and the executor's queue)
    and raises KeyboardInterrupt, whose `rows` are those of the points finished.
    """
    if isinstance(what, str):
        if len(arguments) < 3:
            raise TypeError("sweep(name, start, stop, points, *fixed) needs start, stop and "
                            "points")
        start, stop, points, *fixed = arguments
        made = _named_points(what, start, stop, points, fixed)
    else:
        if len(arguments) != 1 or not callable(arguments[0]):
            raise TypeError("sweep(values, kraus_of) needs one callable kraus_of(value) after "
                            "the values")
        kraus_of = arguments[0]
        made = [(value, kraus_of(value)) for value in np.asarray(what).ravel().tolist()]
    indices = _shard_indices(shard, len(made), seed)
    made = [made[i] for i in indices]
    # What every point shares is settled once, here: the seed, the counts, held files read.
    options = dict(uses=uses, seed=_one_seed(seed), starts=starts, threads=threads,
                   tolerance=tolerance, dg_percentage=dg_percentage,
                   num_states=renamed_count(num_states, states, "num_states", "states"),
                   num_outcomes=renamed_count(num_outcomes, outcomes, "num_outcomes", "outcomes"),
                   fixed_states=_held(fixed_states, "states"),
                   fixed_povm=_held(fixed_povm, "outcomes"))
    parameters = [x for x, _ in made]
    results = []
    try:
        if executor is None:
            for position, (x, kraus) in enumerate(made, 1):
                if progress is not None and _asks_to_stop(progress(position, len(made), x)):
                    break
                results.append(_point(kraus, options))
        else:
            futures = [executor.submit(_point, kraus, options) for _, kraus in made]
            try:
                for position, future in enumerate(futures, 1):
                    results.append(future.result())
                    if (progress is not None and
                            _asks_to_stop(progress(position, len(made), parameters[position - 1]))):
                        for later in futures:
                            later.cancel()
                        break
            except KeyboardInterrupt:
                _stop_executor(executor, futures)
                # Points that ended meanwhile, after the last one taken, are kept too.
                for future in futures[len(results):]:
                    if not future.done() or future.cancelled() or future.exception() is not None:
                        break
                    results.append(future.result())
                raise
    except KeyboardInterrupt as interrupt:
        interrupt.rows = _rows(parameters[:len(results)], results, keep_results)
        raise
    return _rows(parameters[:len(results)], results, keep_results)
