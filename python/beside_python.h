#pragma once

#include <pybind11/pybind11.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

// Runs work on a thread of its own while the calling thread, which holds the GIL, waits for it
// with the GIL released, so that other Python threads run meanwhile. Every `slice` the caller
// takes the GIL back, checks for a signal (Ctrl+C) and calls on_slice (a progress callback may
// run there). On a signal, or when on_slice throws, `stop` is set, which the work must see soon
// (a search's observer returns false once it is set), and the worker is joined: no thread of
// this call outlives it. Returns true when the work ended by itself, false after a signal; the
// Python error of the signal (KeyboardInterrupt) is then set, for the caller to raise. An
// exception of the work is thrown again in the caller. A process forked by Python code run
// here (on_slice, a signal's handler) has no copy of the worker: there the call ends at once
// with RuntimeError, the worker left alone, and the work goes on in the parent.
inline bool run_beside_python(const std::function<void()>& work, std::atomic<bool>& stop,
                              const std::function<void()>& on_slice,
                              std::chrono::milliseconds slice = std::chrono::milliseconds(50)) {
    namespace py = pybind11;
    struct Shared {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::exception_ptr error;
    } shared;
    std::thread worker([&work, &shared] {
        try {
            work();
        } catch (...) {
            shared.error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.done = true;
        shared.finished.notify_all();
    });
    const auto join = [&worker] {
        py::gil_scoped_release release;
        worker.join();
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
            {
                py::gil_scoped_release release;
                std::unique_lock<std::mutex> lock(shared.mutex);
                done = shared.finished.wait_for(lock, slice, [&shared] { return shared.done; });
            }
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
        std::rethrow_exception(shared.error);
    }
    return !interrupted;
}
