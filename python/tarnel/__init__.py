"""Tarnel: the largest accessible information of a quantum channel.

A channel is a list of Kraus operators (numpy arrays, or anything numpy turns into one, such as
a QuTiP Qobj's .full()), a Channel, or a Choi matrix (choi=); results come back as Result
values with numpy arrays. Searches run with the GIL released; Ctrl+C stops one within a
fraction of a second and raises KeyboardInterrupt with the point reached as its `result`.

accessible_information  the search (a side may be held)
holevo_capacity         the Holevo capacity, with a lower and an upper bound that meet
sweep                   one search per parameter value, on any concurrent.futures executor
mutual_information, holevo_chi, apply_channel   plain evaluations (bits)
channel, channels       standard channels; complement, the complementary channel
kraus_from_choi         Kraus operators of a Choi matrix (toqito's and QuTiP's convention)
Channel, read_channel, write_channel, read_held, read_report    files
Result, load            the result as a value: pickle, ==, save(path), load(path)
TarnelWarning, ReportWarning    warnings about the input; a run report not written
"""
import atexit

from . import _core
from ._core import ReportWarning, TarnelWarning, __version__
from ._channel import Channel, kraus_from_choi
from ._evaluate import apply_channel, holevo_chi, mutual_information
from ._result import FIELDS, Result, load
from ._search import (accessible_information, channel, channels, complement, holevo_capacity,
                      read_channel, read_held, read_report, write_channel)
from ._sweep import sweep

__all__ = ["Channel", "FIELDS", "ReportWarning", "Result", "TarnelWarning", "__version__",
           "accessible_information", "apply_channel", "channel", "channels", "complement",
           "holevo_capacity",
           "holevo_chi",
           "kraus_from_choi", "load", "mutual_information", "read_channel", "read_held",
           "read_report", "sweep", "write_channel"]

for _name in __all__:
    _value = globals()[_name]
    if getattr(_value, "__module__", "").startswith("tarnel."):
        try:
            _value.__module__ = "tarnel"
        except (AttributeError, TypeError):
            pass
del _name, _value

# At exit, before Python ends the threads left running (daemon threads), every search still
# running is stopped and waited for, briefly: a thread ended in the middle of one would end the
# process with an abort.
atexit.register(_core._end_searches, 2.0)
