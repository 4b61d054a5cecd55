#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "optimiser/objective.h"
#include "optimiser/stopping.h"

struct LbfgsOptions {
    int memory = 8;  // correction pairs
    // Chance (0 to 100) that an iteration takes the plain gradient instead of the quasi-Newton
    // direction, drawn from `seed`.
    int plain_gradient_percentage = 0;
    std::uint64_t seed = 1;
    // The first step, made before there is any curvature pair: -first_scale times the
    // gradient when above 0 (the scale s.y / y.y a previous ascent of the same objective ended
    // with, LocalResult::scale), otherwise a step of length 1 along it. From a point another
    // ascent brought near a maximum, the step of length 1 overshoots by orders of magnitude, and
    // the line search took four to seven evaluations to come back.
    double first_scale = 0;
};

// Called after each iteration with the iteration count and the value reached (bits); return
// false to end the ascent at that point.
using IterationObserver = std::function<bool(int iteration, double value)>;

struct LocalResult {
    StopReason end = StopReason::invalid_point;
    std::vector<double> x;  // the final parameters; empty when the start was no valid point
    double value = std::numeric_limits<double>::quiet_NaN();  // bits, of exactly x
    int iterations = 0;                                       // counted on from iterations_before
    int evaluations = 0;                                      // of the value and gradient together
    double scale = 0;  // s.y / y.y of the newest curvature pair at the end; 0 without one
};

/// The local ascent of the objective from `start` (quasi-Newton, L-BFGS) to a local maximum,
/// or until a stopping rule fires. Iteration numbers continue from iterations_before. A start
/// whose value is not a number ends at once with StopReason::invalid_point.
LocalResult maximise(Objective& objective, const std::vector<double>& start,
                     const LbfgsOptions& options, const StopRules& rules,
                     const IterationObserver& observer, int iterations_before = 0);
