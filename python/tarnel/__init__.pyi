# Types of the package tarnel: array-likes in, numpy arrays out.
import os
from concurrent.futures import Executor
from typing import (Any, Callable, Dict, List, Literal, Optional, Sequence, Tuple, Union,
                    overload)

import numpy as np
from numpy.typing import ArrayLike, NDArray

__version__: str
FIELDS: Tuple[str, ...]

PathLike = Union[str, bytes, os.PathLike]
Seed = Union[int, np.random.Generator, np.random.SeedSequence, None]
KrausLike = Union[ArrayLike, "Channel"]
# (start, attempt, iteration, mutual_information, starts, best) of a search; a falsy answer
# (False, 0) stops it.
Progress = Optional[Callable[[int, int, int, float, int, float], Any]]
# (position, count, parameter) of a sweep; a falsy answer stops it.
SweepProgress = Optional[Callable[[int, int, float], Any]]

class TarnelWarning(UserWarning): ...

# A run report asked for that could not be written, when the search ended by Ctrl+C or by an
# exception of its progress callback (otherwise OSError is raised); names the path and the
# reason, which the result's report_error keeps.
class ReportWarning(TarnelWarning): ...

class Result:
    mutual_information: Optional[float]
    outcome: str
    message: str
    seed: int
    starts: int
    agreeing_starts: int
    start_values: List[float]
    attempts: int
    iterations: int
    warnings: List[str]
    N: int
    J: int
    K: int
    held_states: bool
    held_povm: bool
    states: Optional[NDArray[np.complex128]]
    priors: Optional[NDArray[np.float64]]
    povm: Optional[NDArray[np.complex128]]
    measurement_bound: Optional[float]
    holevo_chi: Optional[float]
    capacity_bound: Optional[float]
    check: Optional[str]
    holevo_capacity: Optional[float]
    holevo_capacity_lower: Optional[float]
    holevo_capacity_upper: Optional[float]
    holevo_capacity_bound_agreed: Optional[bool]
    holevo_capacity_met: Optional[bool]
    report: Optional[str]
    report_error: Optional[str]
    def __init__(self, **fields: Any) -> None: ...
    @property
    def success(self) -> bool: ...
    @property
    def density_matrices(self) -> Optional[NDArray[np.complex128]]: ...
    @property
    def kets(self) -> Optional[NDArray[np.complex128]]: ...
    def to_dict(self) -> Dict[str, Any]: ...
    def save(self, path: PathLike) -> None: ...
    def __getattr__(self, name: str) -> Any: ...

def load(path: PathLike) -> Result: ...

class Channel:
    def __init__(self, kraus: Optional[KrausLike] = ..., uses: Optional[int] = ...,
                 num_states: Optional[int] = ..., num_outcomes: Optional[int] = ..., *,
                 choi: Optional[ArrayLike] = ..., states: Optional[int] = ...,
                 outcomes: Optional[int] = ...) -> None: ...
    @property
    def kraus(self) -> List[NDArray[np.complex128]]: ...
    @property
    def uses(self) -> int: ...
    @property
    def num_states(self) -> int: ...
    @property
    def num_outcomes(self) -> int: ...
    @property
    def dimension(self) -> int: ...
    @property
    def output_dimension(self) -> int: ...

def accessible_information(kraus: Optional[KrausLike] = ..., uses: Optional[int] = ...,
                           num_states: Optional[int] = ..., num_outcomes: Optional[int] = ...,
                           seed: Seed = ..., starts: int = ..., threads: int = ...,
                           tolerance: Optional[float] = ...,
                           fixed_states: Union[ArrayLike, PathLike, None] = ...,
                           fixed_povm: Union[ArrayLike, PathLike, None] = ...,
                           progress: Progress = ..., report: Optional[PathLike] = ...,
                           dg_percentage: int = ..., *, choi: Optional[ArrayLike] = ...,
                           states: Optional[int] = ..., outcomes: Optional[int] = ...) -> Result: ...

def holevo_capacity(kraus: Optional[KrausLike] = ..., uses: Optional[int] = ...,
                    num_states: Optional[int] = ..., seed: Seed = ...,
                    tolerance: Optional[float] = ..., starts: int = ..., *,
                    choi: Optional[ArrayLike] = ..., states: Optional[int] = ...) -> Result: ...

@overload
def sweep(what: ArrayLike, kraus_of: Callable[[Any], KrausLike], *, uses: Optional[int] = ...,
          num_states: Optional[int] = ..., num_outcomes: Optional[int] = ..., seed: Seed = ...,
          starts: int = ..., threads: int = ..., tolerance: Optional[float] = ...,
          fixed_states: Union[ArrayLike, PathLike, None] = ...,
          fixed_povm: Union[ArrayLike, PathLike, None] = ..., dg_percentage: int = ...,
          shard: Union[str, Tuple[int, int], None] = ..., progress: SweepProgress = ...,
          keep_results: bool = ..., executor: Optional[Executor] = ...,
          holevo_capacity: bool = ..., states: Optional[int] = ...,
          outcomes: Optional[int] = ...) -> Dict[str, Any]: ...
@overload
def sweep(what: str, start: float, stop: float, points: int, *fixed: float,
          uses: Optional[int] = ..., num_states: Optional[int] = ...,
          num_outcomes: Optional[int] = ..., seed: Seed = ..., starts: int = ...,
          threads: int = ..., tolerance: Optional[float] = ...,
          fixed_states: Union[ArrayLike, PathLike, None] = ...,
          fixed_povm: Union[ArrayLike, PathLike, None] = ..., dg_percentage: int = ...,
          shard: Union[str, Tuple[int, int], None] = ..., progress: SweepProgress = ...,
          keep_results: bool = ..., executor: Optional[Executor] = ...,
          holevo_capacity: bool = ..., states: Optional[int] = ...,
          outcomes: Optional[int] = ...) -> Dict[str, Any]: ...

def mutual_information(kraus: Optional[KrausLike] = ..., states: Optional[ArrayLike] = ...,
                       povm: Optional[ArrayLike] = ..., uses: int = ..., *,
                       priors: Optional[ArrayLike] = ...,
                       choi: Optional[ArrayLike] = ...) -> float: ...
def holevo_chi(kraus: Optional[KrausLike] = ..., states: Optional[ArrayLike] = ...,
               uses: int = ..., *, priors: Optional[ArrayLike] = ...,
               choi: Optional[ArrayLike] = ...) -> float: ...
def apply_channel(kraus: Optional[KrausLike] = ..., rho: Optional[ArrayLike] = ...,
                  uses: int = ..., *, choi: Optional[ArrayLike] = ...) -> NDArray[np.complex128]: ...
def kraus_from_choi(choi: ArrayLike, d_in: Optional[int] = ..., d_out: Optional[int] = ..., *,
                    input_first: bool = ...,
                    tolerance: float = ...) -> List[NDArray[np.complex128]]: ...

def channel(name: str, *parameters: float,
            **by_name: float) -> List[NDArray[np.complex128]]: ...
@overload
def channels(dimensions: Literal[False] = ...) -> List[str]: ...
@overload
def channels(dimensions: Literal[True]) -> Dict[str, str]: ...
def complement(kraus: Optional[KrausLike] = ..., *,
               choi: Optional[ArrayLike] = ...) -> List[NDArray[np.complex128]]: ...
def read_channel(path: PathLike) -> Channel: ...
def write_channel(path: PathLike, kraus: Optional[KrausLike] = ..., uses: Optional[int] = ...,
                  num_states: Optional[int] = ..., num_outcomes: Optional[int] = ..., *,
                  choi: Optional[ArrayLike] = ..., states: Optional[int] = ...,
                  outcomes: Optional[int] = ...) -> None: ...
def read_held(path: PathLike, kind: str = ...) -> NDArray[np.complex128]: ...
def read_report(path: PathLike) -> Dict[str, Any]: ...
