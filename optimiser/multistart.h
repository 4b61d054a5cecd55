#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "optimiser/ascent.h"

// How the starts of a search are chosen and counted.
struct SearchPlan {
    int min_starts = 3;       // the automatic count: at least this many starts,
    int enough_agreeing = 3;  // then more until this many are within `agreement` of the best,
    int max_starts = 32;      // but no more than this
    // Where the best start wastes a state (AscentResult::wastes_state), at least this many:
    // such a point carries the information of fewer letters than J, and is often a joint local
    // maximum that most starts reach and no check can see (three states of a random qutrit
    // channel of two Kraus operators at exactly 1 bit, under optima up to 1.09 bits: 26 of 750
    // runs of 150 such channels short with three starts, 5 with eight).
    int least_starts_when_wasting = 8;
    // Bits. Each start ends well within this of its local maximum (the ascent is superlinear
    // there), so starts at the same maximum agree.
    double agreement = 1e-6;
    // With the POVM held, a start whose measurement bound meets its value has the most any
    // ensemble gets with that measurement: it ends the run without waiting for agreement.
    bool bound_ends_run = false;
};

// What a start leaves: its ascent, where it began and its iteration log.
struct StartOutcome {
    AscentResult result;
    ComplexMatrix3D initial_rho;              // J x N x N
    std::vector<std::pair<int, double>> log;  // (iteration, value) after each iteration
    // A value that is not a number or below zero (a channel that gains weight) is not a valid
    // point; rounding may leave a value of 0 a little below it.
    bool has_result() const;
    // A result the measurement check is done with: only such starts count toward agreement.
    bool passes() const { return has_result() && result.checked; }
    double value() const;  // bits; -infinity without a result
};

// Runs start `index` (from 0). best_of_earlier() gives the best value of starts 0 .. index-1
// (waiting for them); needed() turns false once the start is beyond the count decided, and the
// start should then end at once.
using StartFunction =
    std::function<StartOutcome(int index, const std::function<double()>& best_of_earlier,
                               const std::function<bool()>& needed)>;

/// Runs starts 0, 1, 2, ... on up to `threads` threads until `count` of them ran or, with
/// `automatic`, until the first n (n >= plan.min_starts) hold plan.enough_agreeing starts that
/// agree with their best, or start n - 1 was proven globally optimal (its result's `proven`), or
/// (plan.bound_ends_run) start n - 1 met its measurement bound. Start s
/// compares itself only with starts 0 .. s-1, so every start, the count and so the result are what
/// one thread running the starts in order gives, whatever the threads and their timing. Once
/// stopped() is true no start is begun; every start begun is kept. Results in start order.
std::vector<StartOutcome> run_starts(const StartFunction& start, const SearchPlan& plan, int count,
                                     bool automatic, int threads,
                                     const std::function<bool()>& stopped);

/// How many of the starts that pass are within `agreement` of value.
int agreeing_with(const std::vector<StartOutcome>& starts, double value, double agreement);
