#pragma once

#include <functional>
#include <optional>

#include "model/mut_inf.h"
#include "optimiser/classic/run_summary.h"

// How the classic single search (MutInf::calcMutualInformation) is run; also what the former
// face of the search, run_search (optimiser/search.h), takes.

// Called after each iteration of a run; return false to end the run at its accepted point.
using RunObserver = std::function<bool(int attempt, int iteration, double mutual_information)>;

struct RunOptions {
    std::optional<int> seed;  // seed of the first attempt; the clock when empty
    RunObserver observer;     // optional; never called when empty
    int max_attempts = 100;   // attempts before the run gives up without a valid point
    // Used by run_search (optimiser/search.h), not by a single calcMutualInformation:
    int starts = 0;   // independent starts; 0 chooses the count until enough starts agree
    int threads = 0;  // threads the starts run on; 0: every core (one for a small problem)
    // Called by run_search in place of observer, with the number of the start (from 1) the
    // progress belongs to; calls are never concurrent. Return false to end every start.
    std::function<bool(int start, int attempt, int iteration, double mutual_information)>
        start_observer;
    // False: the report is not written; its text is returned in RunSummary::report_text,
    // unless keep_report_text is false too, when run_search makes no report at all (a sweep's
    // point, a caller that wants only the result: the report of a run at N = 64 is 20 MB).
    bool write_report = true;
    bool keep_report_text = true;
    // Asked by run_search before every evaluation of the mutual information, from the starts'
    // threads, and by the classic single search inside every application of the channel: true
    // ends every start at its best point so far within one evaluation (the classic search
    // discards the evaluation it cut short), as an observer's false does after an iteration.
    // Must be cheap and thread-safe (an atomic flag, a signal's flag). Optional.
    std::function<bool()> stop_requested;
    // The accuracy of the value in bits, for run_search's starts (the classic single search
    // reads MutInf::tolerance): starts within it of the best agree, and a start has converged
    // when two iterations in a row gain less than 1e-4 of it. The front ends give the same
    // number as MutInf::tolerance; empty means 1e-6.
    std::optional<double> tolerance;
};

inline RunSummary MutInf::calcMutualInformation() {
    return calcMutualInformation(RunOptions{});
}
