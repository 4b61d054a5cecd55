#pragma once

#include <Python.h>
#include <cxxabi.h>
#include <pybind11/pybind11.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "optimiser/search_request.h"

// ---- the end of the interpreter ----
// While the interpreter ends (after its atexit handlers), a thread that takes the GIL back is
// ended by Python with pthread_exit, whose unwinding aborts the process where it meets a frame
// that may not throw (a destructor such as pybind11's gil_scoped_release's) or a std::thread
// still joinable, and whose destructors of Python objects run without the GIL. So no thread of
// this module may be running Python code when the interpreter ends. The package's atexit hook
// (end_running_works) stops every work and waits for every thread inside a call of this module
// to leave it or to give the GIL up for good: from then on a thread other than the ending one
// that would take the GIL back in this module, or begin a call of it, waits instead, without
// the GIL, for the process to end (as Python 3.14 itself makes such threads wait).

inline bool interpreter_ending() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

[[noreturn]] inline void wait_for_the_process_to_end() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// The works running beside Python in this process, by their stop flags, and the threads inside
// a call of this module that hold the GIL (or are taking it back), each with the number of its
// calls (a progress callback may call the module again). end_running_works stops the works and
// waits for those threads; a work begun after it begins stopped. Never destroyed: a thread may
// still read it while the process ends. A process forked during a work has none of the
// parent's (see forget_parent).
struct RunningWorks {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::atomic<bool>*> stops;
    std::map<std::thread::id, int> holding_gil;
    bool ending = false;
    std::thread::id ender;  // the thread that ends the interpreter: it never waits
    pid_t process = getpid();
};

inline RunningWorks& running_works() {
    static RunningWorks* works = new RunningWorks;
    return *works;
}

// Forgets the parent's works and threads in a forked child, with `works.mutex` held.
inline void forget_parent(RunningWorks& works) {
    if (works.process != getpid()) {
        works.process = getpid();
        works.stops.clear();
        works.holding_gil.clear();
    }
}

// The works of this process, with `works.mutex` held.
inline std::set<std::atomic<bool>*>& listed_works(RunningWorks& works) {
    forget_parent(works);
    return works.stops;
}

// True where the calling thread must never take the GIL again, with `works.mutex` held.
inline bool must_wait_for_the_end(const RunningWorks& works) {
    return works.ending && std::this_thread::get_id() != works.ender;
}

// Sets how many calls of this module the calling thread holds the GIL for (0: none) and
// returns how many it held.
inline int set_calls_holding_gil(int calls) {
    RunningWorks& works = running_works();
    std::lock_guard<std::mutex> lock(works.mutex);
    forget_parent(works);
    const auto found = works.holding_gil.find(std::this_thread::get_id());
    const int before = found == works.holding_gil.end() ? 0 : found->second;
    if (calls > 0)
        works.holding_gil[std::this_thread::get_id()] = calls;
    else if (found != works.holding_gil.end())
        works.holding_gil.erase(found);
    works.changed.notify_all();
    return before;
}

// Gives the GIL up for good: calls before_waiting (which must not need the GIL) and waits for
// the process to end, no longer counted as holding the GIL.
[[noreturn]] inline void wait_without_gil(const std::function<void()>& before_waiting) {
    if (before_waiting) before_waiting();
    set_calls_holding_gil(0);
    wait_for_the_process_to_end();
}

// A call of this module from Python (a pybind11 call guard): counted while it holds the GIL;
// begun once the interpreter ends, it gives the GIL up and waits for the process to end.
struct ModuleCall {
    ModuleCall() {
        // The C++ library's thread-local data of this thread, made while memory is left (see
        // multistart.cpp).
        (void)std::uncaught_exceptions();
        RunningWorks& works = running_works();
        {
            std::lock_guard<std::mutex> lock(works.mutex);
            forget_parent(works);
            if (!must_wait_for_the_end(works)) {
                ++works.holding_gil[std::this_thread::get_id()];
                return;
            }
        }
        PyEval_SaveThread();
        wait_without_gil({});
    }
    ~ModuleCall() {
        RunningWorks& works = running_works();
        std::lock_guard<std::mutex> lock(works.mutex);
        forget_parent(works);
        const auto found = works.holding_gil.find(std::this_thread::get_id());
        if (found != works.holding_gil.end() && --found->second <= 0)
            works.holding_gil.erase(found);
        works.changed.notify_all();
    }
    ModuleCall(const ModuleCall&) = delete;
    ModuleCall& operator=(const ModuleCall&) = delete;
};

// The GIL released inside calls of this module: the thread's state and the number of its calls.
struct ReleasedGil {
    PyThreadState* state;
    int calls;
};

inline ReleasedGil release_gil() {
    PyThreadState* state = PyEval_SaveThread();
    return {state, set_calls_holding_gil(0)};
}

// Takes the GIL back after release_gil. Once the interpreter ends, or its end has begun at exit
// (end_running_works), calls before_waiting (which must not need the GIL: a search joins its
// worker there) and waits for the process to end; also when Python ends the thread in the
// moment between the check and the taking.
inline void take_gil_back(const ReleasedGil& released,
                          const std::function<void()>& before_waiting = {}) {
    bool wait;
    {
        RunningWorks& works = running_works();
        std::lock_guard<std::mutex> lock(works.mutex);
        forget_parent(works);
        wait = must_wait_for_the_end(works);
        if (!wait && released.calls > 0)
            works.holding_gil[std::this_thread::get_id()] = released.calls;
    }
    if (wait) wait_without_gil(before_waiting);
    try {
        if (!interpreter_ending()) {
            PyEval_RestoreThread(released.state);
            return;
        }
    } catch (abi::__forced_unwind&) {
        // A forced unwinding may not be swallowed: this handler is never left.
        wait_without_gil(before_waiting);
    }
    wait_without_gil(before_waiting);
}

// Runs `work` with the GIL released (file reading and writing), taking it back as above.
template <typename Work>
auto without_gil(Work&& work) -> decltype(work()) {
    const ReleasedGil state = release_gil();
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            take_gil_back(state);
        } else {
            auto value = work();
            take_gil_back(state);
            return value;
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        take_gil_back(state);
        throw;
    }
}

// Sets the stop flag of every running work and waits, without the GIL, up to `seconds` for them
// all to return and for every other thread in a call of this module to leave it or give the GIL
// up; from then on a work begins stopped, and such a thread waits for the process to end.
// Returns how many works are still running.
inline int end_running_works(double seconds) {
    RunningWorks& works = running_works();
    PyThreadState* state = PyEval_SaveThread();
    std::size_t left;
    {
        std::unique_lock<std::mutex> lock(works.mutex);
        works.ending = true;
        works.ender = std::this_thread::get_id();
        for (std::atomic<bool>* stop : listed_works(works)) *stop = true;
        works.changed.wait_for(lock, std::chrono::duration<double>(seconds), [&works] {
            return works.stops.empty() && works.holding_gil.empty();
        });
        left = works.stops.size();
    }
    PyEval_RestoreThread(state);
    return static_cast<int>(left);
}

// An exception of a work, in Python's terms: a thread the system refused, or memory it ran out
// of, become RuntimeError and MemoryError with a sentence (not an abort, not C++'s words).
[[noreturn]] inline void rethrow_work_error(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& fault) {
        throw std::runtime_error(std::string("The search could not go on: the system refused it a "
                                             "thread or a lock (") +
                                 fault.what() + "); give it fewer threads or more memory.");
    } catch (const std::bad_alloc&) {
        PyErr_SetString(PyExc_MemoryError, "The search ran out of memory.");
        throw pybind11::error_already_set();
    }
}

// Runs work on a thread of its own while the calling thread, which holds the GIL, waits for it
// with the GIL released, so that other Python threads run meanwhile. Every `slice` the caller
// takes the GIL back, checks for a signal (Ctrl+C) and calls on_slice (a progress callback may
// run there). On a signal, or when on_slice throws, `stop` is set, which the work must see soon
// (a search's observer returns false once it is set), and the worker is joined: no thread of
// this call outlives it. Returns true when the work ended by itself, false after a signal; the
// Python error of the signal (KeyboardInterrupt) is then set, for the caller to raise. An
// exception of the work is thrown again in the caller (see rethrow_work_error). A process
// forked by Python code run here (on_slice, a signal's handler) has no copy of the worker:
// there the call ends at once with RuntimeError, the worker left alone, and the work goes on
// in the parent. While the interpreter ends, the work is stopped and joined, and the calling
// thread waits for the process to end (see take_gil_back).
//
// A `brief` work (one that ends well within a slice, with no progress to show) runs on the
// calling thread instead, with the GIL released: a thread of its own would cost as much as the
// work (a one-use qubit search: 0.1 ms), and a signal is seen when it ends, as it would be at
// the first slice.
inline bool run_beside_python(const std::function<void()>& work, std::atomic<bool>& stop,
                              const std::function<void()>& on_slice, bool brief = false,
                              std::chrono::milliseconds slice = std::chrono::milliseconds(50)) {
    namespace py = pybind11;
    struct Shared {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::exception_ptr error;
    } shared;
    RunningWorks& works = running_works();
    {
        std::lock_guard<std::mutex> lock(works.mutex);
        if (works.ending) stop = true;
        listed_works(works).insert(&stop);
    }
    const auto unlist = [&works, &stop] {
        std::lock_guard<std::mutex> lock(works.mutex);
        listed_works(works).erase(&stop);
        works.changed.notify_all();
    };
    if (brief || !another_thread_fits()) {
        // Too little address space may be left for a thread of its own (under ulimit -v): a
        // thread without room for its allocator's arena crawls and then ends the process. The
        // work runs here instead, with the GIL released, showing no progress; a signal is seen
        // once it ends.
        const ReleasedGil state = release_gil();
        try {
            work();
        } catch (...) {
            shared.error = std::current_exception();
        }
        unlist();
        take_gil_back(state);
        if (shared.error) rethrow_work_error(shared.error);
        return PyErr_CheckSignals() == 0;
    }
    std::thread worker;
    try {
        worker = std::thread([&work, &shared, &unlist] {
            // The C++ library's thread-local data, made while memory is left (see multistart.cpp).
            (void)std::uncaught_exceptions();
            try {
                work();
            } catch (...) {
                shared.error = std::current_exception();
            }
            unlist();
            std::lock_guard<std::mutex> lock(shared.mutex);
            shared.done = true;
            shared.finished.notify_all();
        });
    } catch (const std::system_error& fault) {
        unlist();
        throw std::runtime_error(std::string("The search could not start its thread (") +
                                 fault.what() + "); give it more memory.");
    }
    // Stops and joins the worker, without the GIL (held or not).
    const auto stop_and_join = [&worker, &stop] {
        stop = true;
        if (worker.joinable()) worker.join();
    };
    const auto join = [&worker, &stop_and_join] {
        const ReleasedGil state = release_gil();
        worker.join();
        take_gil_back(state, stop_and_join);
    };
    const pid_t parent = getpid();
    const auto forked = [parent] { return getpid() != parent; };
    // In a forked process: nothing of the worker or of what it writes may be touched (its mutex
    // may have been held at the fork), and no thread is there to join.
    const auto leave_to_parent = [&worker] {
        worker.detach();
        throw std::runtime_error(
            "The search goes on in the process it began in: a process forked during it (from "
            "its progress callback) cannot take it over.");
    };

    bool interrupted = false;
    try {
        for (;;) {
            bool done;
            const ReleasedGil state = release_gil();
            {
                std::unique_lock<std::mutex> lock(shared.mutex);
                done = shared.finished.wait_for(lock, slice, [&shared] { return shared.done; });
            }
            take_gil_back(state, stop_and_join);
            if (done) break;
            const bool signalled = PyErr_CheckSignals() != 0;
            if (forked()) {
                PyErr_Clear();
                leave_to_parent();
            }
            if (signalled) {
                interrupted = true;
                break;
            }
            if (on_slice) on_slice();
            if (forked()) leave_to_parent();
        }
    } catch (abi::__forced_unwind&) {
        // Python ended this thread inside on_slice, without the GIL: the interpreter ends.
        wait_without_gil(stop_and_join);
    } catch (...) {
        if (forked()) {
            if (worker.joinable()) worker.detach();
            throw;
        }
        stop = true;
        join();
        throw;
    }
    if (interrupted) stop = true;
    join();
    if (shared.error) {
        if (interrupted) PyErr_Clear();
        rethrow_work_error(shared.error);
    }
    return !interrupted;
}
