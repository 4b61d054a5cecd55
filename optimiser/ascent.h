#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "model/point.h"
#include "optimiser/capacity_bound.h"
#include "optimiser/lbfgs.h"

// One start's ascent: the local ascent, then revivals. After converging, the ascent replaces
// its most redundant searched state (a near copy of another, or one of almost no prior) by a
// random pure state and ascends again, keeping the better point; it ends after `revivals` such
// tries in a row gain nothing. Local maxima of this problem mostly spend a state on such a
// copy: revivals turn many of them into the global maximum at a fraction of the cost of a
// fresh start.
struct AscentSettings {
    LbfgsOptions lbfgs;
    StopRules stop;
    int revivals = 3;  // 0: a plain local ascent
    // Once the start is level with the other starts' best (or has none to trail), it is kicked:
    // every parameter, of states and outcomes together, moved by a Gaussian of `kick_size`
    // times the parameters' root mean square, then climbed again, keeping the better point; it
    // ends after `kicks` such tries in a row gain nothing. This leaves joint local maxima, which
    // no change of one state or one outcome improves (amplitude damping used twice has one at
    // its product point, where half of all starts end); small kicks fall back into them.
    int kicks = 0;
    double kick_size = 1.5;
    // After converging, while the measurement bound (optimiser/measurement_bound.h) of the
    // point exceeds its value by more than agreement_tolerance, the inputs that gain (the one
    // that attains the bound and the other maxima its search met) replace the most redundant
    // searched states and the start climbs again.
    bool measurement_check = true;
    // With the check: the first ascent and the climbs after an insertion end when they stall
    // (stop.stall), so that the check runs before a long crawl, and go on to their maximum
    // when it finds nothing missing.
    StopRules::Stall stall{100, 1e-3};
    // After the first climb, where the measurement bound is met, the capacity bound at the
    // point's average output (optimiser/capacity_bound.h) is searched: where it agrees and lies
    // within agreement_tolerance of the value, the point is the global optimum, and the start
    // ends without revivals or kicks. For searched states and a searched measurement.
    bool capacity_proof = false;
    std::uint64_t revival_seed = 1;
    // The best value (bits) other starts of the same search reached, when given: asked once,
    // when this start first converges (the call may wait for those starts), and revivals run
    // only while the start trails it by more than agreement_tolerance.
    std::function<double()> best_of_other_starts;
    double agreement_tolerance = 1e-6;
    // Called with the iterations so far (revivals included) and the start's best value.
    IterationObserver observer;
};

struct AscentResult {
    StopReason end = StopReason::invalid_point;
    Point point;            // the final point (the start when it was no valid point)
    RealMatrix prob_table;  // (J+1) x (K+1) of the final point: marginals in column K, row J
    double MI = 0;          // bits, of exactly this point
    int iterations = 0;
    int evaluations = 0;
    double scale = 0;  // of the last local ascent's inverse Hessian (LocalResult::scale)
    // The measurement check has nothing more to offer at this point: its measurement bound is
    // within the agreement tolerance of its value, or no state could be replaced by the input
    // that attains the bound with a gain (always, when every state is held or the check is
    // off). Only such starts count toward agreement.
    bool checked = true;
    // The measurement bound of the final point is within the agreement tolerance of its value:
    // no ensemble does better with its measurement.
    bool bound_met = false;
    // The capacity bound at the final point's average output agreed within the agreement
    // tolerance of its value: no states and measurement do better (settings.capacity_proof).
    // The bound is kept, for the checks beside the result not to search it again.
    bool proven = false;
    std::optional<CapacityBound> capacity_bound;
    // The final point wastes a searched state: one of prior below 1e-3 / J, or two whose
    // distributions p(.|j) under its measurement agree to 1e-3 (L1).
    bool wastes_state = false;
};

AscentResult ascend(Objective& objective, const Point& start, const AscentSettings& settings);
