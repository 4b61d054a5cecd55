"""Sweeps: one search per value of a parameter, in this process or on any executor."""
import numpy as np

from . import _core
from ._channel import renamed_count, taken_items
from ._search import _held, accessible_information, holevo_capacity

# The columns of a sweep's rows, those of tarnel-cli --sweep's table (the extension's one list).
COLUMNS = tuple(name for name, _ in _core.sweep_columns())


def _named_points(name, start, stop, points, fixed, seed, shard, progress, options):
    """The seed and (parameter, Kraus operators) of the shard's points of a standard channel's
    sweep, checked as the extension's sweep checks them (in its words): the parameters spaced as
    tarnel-cli spaces them, from start at the first point to exactly stop at the last, and every
    point's channel made before any search."""
    seed, parameters = _core.sweep_plan(
        name, start, stop, points, *fixed, seed=seed, shard=shard, progress=progress,
        uses=options["uses"],
        states=options["num_states"], outcomes=options["num_outcomes"],
        tolerance=options["tolerance"], dg_percentage=options["dg_percentage"])
    return seed, [(x, _core.channel(name, x, *fixed)) for x in parameters]


def _point(kraus, options, with_capacity=False):
    """One point's search, and with_capacity the channel's Holevo capacity (bits) with the same
    seed and tolerance: what an executor's worker runs (a Result comes back pickled)."""
    result = accessible_information(kraus, **options)
    capacity = None
    if with_capacity:
        capacity = holevo_capacity(kraus, uses=options["uses"], seed=options["seed"],
                                   tolerance=options["tolerance"]).holevo_capacity
    return result, capacity


def _rows(parameters, points, keep_results, with_capacity):
    """The rows as a dict of columns, in the order and with the names of tarnel-cli's table:
    numpy arrays (NaN for a missing value) and, on request, the Results."""
    rows = {}
    for name, kind in _core.sweep_columns(with_capacity):
        if name == "parameter":
            rows[name] = np.array(parameters, dtype=float)
            continue
        values = [capacity if name == "holevo_capacity" else getattr(result, name)
                  for result, capacity in points]
        if kind == "bits":
            rows[name] = np.array([np.nan if v is None else v for v in values], dtype=float)
        elif kind == "count":
            rows[name] = np.array(values, dtype=np.int64)
        else:
            rows[name] = np.array(values, dtype=str)
    if keep_results:
        rows["result"] = [result for result, _ in points]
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
          shard=None, progress=None, keep_results=False, executor=None, holevo_capacity=False,
          states=None, outcomes=None):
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
    seed: the seed of every point, settled once as accessible_information settles it (default:
        the clock; a numpy Generator is drawn from once; a SeedSequence or a seed from 2^31 up
        gives its hash): every row's seed is the one used.
    shard: 'I/N' or (I, N): only the points whose number (from 1) is I modulo N, as
        tarnel-cli --shard; it needs a seed, so that the shards agree.
    progress: called from the caller's thread with (position, count, parameter) as each point
        begins (with an executor: as each ends); a falsy answer (False, 0) stops the sweep,
        None and truthy ones let it go on. An exception in it ends the sweep and is raised
        with the rows of the points done as its `rows`.
    keep_results: keep each point's full Result (states, measurement, checks) in the column
        'result'.
    holevo_capacity: also search each point's Holevo capacity (a column 'holevo_capacity',
        bits), as tarnel-cli --sweep --holevo-capacity.
    executor: any concurrent.futures.Executor runs the points (ProcessPoolExecutor;
        mpi4py.futures.MPIPoolExecutor under mpiexec; a Dask client's get_executor()). The
        rows are the serial sweep's, in order: every point has the same seed and a search's
        result does not depend on where it runs.

    Returns the rows as a dict of columns that pandas.DataFrame and matplotlib take directly:
    parameter, mutual_information (bits; NaN without a valid point), seed, starts,
    agreeing_starts, iterations, outcome, measurement_bound, holevo_chi and capacity_bound
    (bits; NaN where there is none), and result when kept. Ctrl+C stops the sweep (and the executor's queue)
    and raises KeyboardInterrupt, whose `rows` are those of the points finished.
    """
    for name, value in (("keep_results", keep_results), ("holevo_capacity", holevo_capacity)):
        if not isinstance(value, (bool, np.bool_)):
            raise TypeError("%s must be True or False, not %s." % (name, type(value).__name__))
    # What every point shares is settled once, here: the seed, the counts, held files read.
    options = dict(uses=uses, starts=starts, threads=threads, tolerance=tolerance,
                   dg_percentage=dg_percentage,
                   num_states=renamed_count(num_states, states, "num_states", "states"),
                   num_outcomes=renamed_count(num_outcomes, outcomes, "num_outcomes", "outcomes"),
                   fixed_states=_held(fixed_states, "states"),
                   fixed_povm=_held(fixed_povm, "outcomes"))
    # Ctrl+C from here on raises KeyboardInterrupt with the rows done (none while planning).
    parameters, results = [], []
    try:
        if isinstance(what, str):
            if len(arguments) < 3:
                raise TypeError("sweep(name, start, stop, points, *fixed) needs start, stop and "
                                "points.")
            start, stop, points, *fixed = arguments
            options["seed"], made = _named_points(what, start, stop, points, fixed, seed, shard,
                                                  progress, options)
        else:
            if len(arguments) != 1 or not callable(arguments[0]):
                raise TypeError("sweep(values, kraus_of) needs one callable kraus_of(value) after "
                                "the values.")
            kraus_of = arguments[0]
            values = np.asarray(taken_items(what, _core.largest_sweep_points))
            if values.dtype.kind not in "biuf" and values.size <= _core.largest_sweep_points:
                try:
                    values = values.astype(float)
                except (TypeError, ValueError, OverflowError):
                    raise TypeError("The values to sweep must be real numbers, not %s."
                                    % type(what).__name__) from None
            if values.size > _core.largest_sweep_points:
                raise ValueError("There are %d values to sweep: a sweep has at most %d points."
                                 % (values.size, _core.largest_sweep_points))
            values = values.ravel().tolist()
            options["seed"], indices = _core.sweep_shard(len(values), shard=shard, seed=seed,
                                                            progress=progress)
            made = [(values[i], kraus_of(values[i])) for i in indices]
        parameters = [x for x, _ in made]
        if executor is None:
            for position, (x, kraus) in enumerate(made, 1):
                if progress is not None and _asks_to_stop(progress(position, len(made), x)):
                    break
                results.append(_point(kraus, options, holevo_capacity))
        else:
            futures = [executor.submit(_point, kraus, options, holevo_capacity)
                       for _, kraus in made]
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
            except BaseException:
                for later in futures:
                    later.cancel()
                raise
    except BaseException as error:
        # Whatever ends the sweep early (Ctrl+C, an exception of progress or of a point) keeps
        # the rows of the points done, as the extension's sweep does.
        try:
            error.rows = _rows(parameters[:len(results)], results, keep_results,
                               holevo_capacity)
        except AttributeError:
            pass
        raise
    return _rows(parameters[:len(results)], results, keep_results, holevo_capacity)
