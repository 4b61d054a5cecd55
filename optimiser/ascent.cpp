#include "optimiser/ascent.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "optimiser/measurement_bound.h"
#include "optimiser/outcome_condition.h"
#include "optimiser/pure_state_search.h"
#include "optimiser/random.h"

namespace {

// Members 0 .. n-1 of one side (states or outcomes) in the order the point uses their slots
// worst, each with how redundant it is: those of weight below 1e-3 / n first (-1), then the one
// of smaller weight of the two whose conditional distributions over the other side are closest
// (L1), by that distance; a member no other outweighs is not listed. weight(i) is a member's
// probability, joint(i, m) its joint probability with member m of the other side (m < others);
// held(i) members stay out.
template <class Weight, class Joint, class Held>
std::vector<std::pair<double, int>> by_redundancy(int n, int others, const Weight& weight,
                                                  const Joint& joint, const Held& held) {
    std::vector<std::pair<double, int>> ranked;
    for (int i = 0; i < n; ++i) {
        if (held(i)) continue;
        const double w = weight(i);
        double closest = w < 1e-3 / n ? -1 : HUGE_VAL;
        for (int l = 0; l < n && closest >= 0; ++l) {
            if (l == i || weight(l) < w) continue;
            double distance = 0;
            for (int m = 0; m < others; ++m)
                distance += std::abs(joint(i, m) / w - joint(l, m) / weight(l));
            closest = std::min(closest, distance);
        }
        if (closest < HUGE_VAL) ranked.emplace_back(closest, i);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return ranked;
}

std::vector<int> members_of(const std::vector<std::pair<double, int>>& ranked) {
    std::vector<int> order;
    for (const auto& [distance, i] : ranked) order.push_back(i);
    return order;
}

// The searched states by redundancy (see by_redundancy), their output distributions p(.|j)
// compared. `table` is the tarnel table: J + 1 rows (the last the outcomes' probabilities),
// K + 1 columns (the last the priors).
std::vector<std::pair<double, int>> state_redundancy(const RealMatrix& table,
                                                     const StateBlock& block) {
    const int K = static_cast<int>(table.cols()) - 1;
    return by_redundancy(
        block.J(), K, [&](int j) { return table[j][K]; },
        [&](int j, int k) { return table[j][k]; }, [&](int j) { return block.is_held(j); });
}

std::vector<int> redundant_states(const RealMatrix& table, const StateBlock& block) {
    return members_of(state_redundancy(table, block));
}

// The searched outcomes by redundancy, their posteriors p(.|k) compared.
std::vector<int> redundant_outcomes(const RealMatrix& table) {
    const int J = static_cast<int>(table.size()) - 1, K = static_cast<int>(table.cols()) - 1;
    return members_of(by_redundancy(
        K, J, [&](int k) { return table[J][k]; }, [&](int k, int j) { return table[j][k]; },
        [](int) { return false; }));
}

// Whether the point wastes a searched state (AscentResult::wastes_state): one of almost no
// prior, or one its measurement does not tell from another, so that it carries the information
// of fewer letters than it has.
bool wastes_a_state(const RealMatrix& table, const StateBlock& block) {
    const std::vector<std::pair<double, int>> ranked = state_redundancy(table, block);
    return !ranked.empty() && ranked.front().first < 1e-3;
}

int most_redundant_state(const RealMatrix& table, const StateBlock& block) {
    const std::vector<int> order = redundant_states(table, block);
    return order.empty() ? -1 : order[0];
}

/// Replaces state j by a random pure state of prior 1/J (the block spreads the searched
/// states' weight again).
void replace_state(Point& point, int j, SplitMix& random) {
    const int J = static_cast<int>(point.rho.size()), N = static_cast<int>(point.rho[j].size());
    std::vector<Complex> state(N);
    double norm = 0;
    for (Complex& entry : state) entry = random.gaussian(), norm += std::norm(entry);
    for (int a = 0; a < N; ++a)
        for (int b = 0; b < N; ++b)
            point.rho[j][a][b] = state[a] * std::conj(state[b]) / (J * norm);
}

// The local ascent from `start`. \param first_scale  the scale of an ascent that ended at or
// near `start` (AscentResult::scale), for the first step; 0 for none.
AscentResult local_ascent(Objective& objective, const Point& start, const AscentSettings& settings,
                          const IterationObserver& observer, int iterations_before,
                          double first_scale = 0) {
    AscentResult result;
    result.iterations = iterations_before;
    result.point = start;
    std::vector<double> x;
    if (!objective.parameters(start, x)) return result;
    LbfgsOptions lbfgs = settings.lbfgs;
    lbfgs.first_scale = first_scale;
    const LocalResult local =
        maximise(objective, x, lbfgs, settings.stop, observer, iterations_before);
    result.end = local.end;
    result.scale = local.scale > 0 ? local.scale : first_scale;
    result.iterations = std::max(local.iterations, iterations_before);
    result.evaluations = local.evaluations;
    if (local.end == StopReason::invalid_point) return result;
    result.point = objective.point(local.x.data());
    result.MI = local.value;
    // The frame of the outcomes drifts with the ascent (it is only defined up to B -> B U);
    // taken afresh from the point, with S = I, the outcomes sum to the identity to rounding. A
    // start asked to stop ends at once (this costs J eigen decompositions).
    std::vector<double> recentred;
    if (local.end != StopReason::asked_to_stop && objective.parameters(result.point, recentred)) {
        const double value = objective.value(recentred.data());
        if (std::isfinite(value)) {
            result.point = objective.point(recentred.data());
            result.MI = value;
        }
    }
    result.prob_table = objective.table().tarnel_table();
    return result;
}

// Held states: while Holevo's condition names an outcome that the measurement misses (a rate
// above outcome_rate_resolution), that outcome, with a tenth of the trace of an average one,
// replaces the most redundant outcome and the start climbs again, while that gains. Without it
// sixteen outcomes of the tetrahedral ensemble held twice (N = 4) stuck at 0.8187 bits on most
// seeds, under 2 log2(4/3) = 0.8301, where the condition named an outcome adding 0.03 to 0.07
// bits a unit of trace.
void insert_missing_outcomes(Objective& objective, AscentResult& best,
                             const AscentSettings& full, const IterationObserver& observer) {
    const int N = objective.channel().N_out(), K = objective.K();
    const double rate_resolution = outcome_rate_resolution(full.agreement_tolerance);
    // Each insertion may take the place of one outcome the optimum does not use, up to all K
    // of them (the tetrahedral ensemble held three times, K = 64: 1.2402-1.2433 bits after
    // eight, the optimum 3 log2(4/3) = 1.2451125 after some twenty).
    for (int i = 0; i < K && best.end == StopReason::converged; ++i) {
        std::vector<double> x;
        if (!objective.parameters(best.point, x)) return;
        const Eigen::MatrixXd& images = objective.images(x.data());
        const MissingOutcome missing = missing_outcome(
            images, outcome_coordinates(best.point.A_dagger, N), N, full.revival_seed + i);
        if (!(missing.bits > rate_resolution)) return;
        const std::vector<int> worst = redundant_outcomes(best.prob_table);
        if (worst.empty()) return;
        Point next = best.point;
        // A tenth of an average outcome's trace: where the outcome adds little (3.7e-6 bits
        // to two outcomes of three mixed qubit states, at 3.6e-4 bits a unit of trace) a whole
        // one costs more than it adds, and the climb falls back.
        const double norm = std::sqrt(0.1 * N / K);
        for (int n = 0; n < N; ++n) next.A_dagger[worst[0]][n] = norm * missing.phi(n);
        AscentResult r = local_ascent(objective, next, full, observer, best.iterations, best.scale);
        r.evaluations += best.evaluations;
        if (r.end == StopReason::invalid_point) return;
        if (!(r.MI > best.MI + full.stop.small_gains.gain)) {
            best.iterations = r.iterations, best.evaluations = r.evaluations;
            return;
        }
        r.checked = true;
        best = std::move(r);
    }
}

/// Replaces state j by |psi><psi| of prior 1/J (the block spreads the searched states' weight
/// again).
void insert_state(Point& point, int j, const ComplexVector& psi) {
    const int J = static_cast<int>(point.rho.size()), N = static_cast<int>(psi.size());
    for (int a = 0; a < N; ++a)
        for (int b = 0; b < N; ++b) point.rho[j][a][b] = psi[a] * std::conj(psi[b]) / double(J);
}

// While the measurement of the start's point allows an input that gains more than the
// agreement tolerance over its value (the measurement bound), that input and every other the
// bound's search found with a gain replace the most redundant searched states, and the start
// climbs again; it keeps the better point. A point whose ascent stalled (settings.stall) is
// checked at once; without a missing input its ascent goes on to the end. Sets best.checked
// (and best.bound_met) when the check has nothing more to offer: the bound is met, or no state
// can be replaced with a gain (the ensemble has too few states for what the measurement
// allows). Leaves best.end anything but stalled.
void insert_missing_states(Objective& objective, AscentResult& best, const AscentSettings& settings,
                           const IterationObserver& observer) {
    const StateBlock& states = objective.state_block();
    AscentSettings full = settings;  // to a maximum
    full.stop.stall = {};
    AscentSettings stalling = full;  // ends where it stalls, to be checked early
    stalling.stop.stall = settings.stall;
    // The bound moves with the distance from the maximum, the value only with its square: a
    // start converged to gains of 1e-10 may sit 1e-5 from its maximum, where B exceeds I by
    // some 1e-6. The point is first polished until its gains reach the rounding of I.
    AscentSettings polish = full;
    polish.stop.small_gains.gain = std::min(settings.stop.small_gains.gain, 1e-15);
    // Runs `how` from the best point and keeps its point when it is no worse.
    const auto go_on = [&](const AscentSettings& how) {
        AscentResult r =
            local_ascent(objective, best.point, how, observer, best.iterations, best.scale);
        r.evaluations += best.evaluations;
        if (r.end == StopReason::invalid_point) return false;
        if (r.MI >= best.MI) {
            best = std::move(r);
        } else {
            best.iterations = r.iterations, best.evaluations = r.evaluations, best.end = r.end;
        }
        return true;
    };
    best.checked = true;
    if (states.all_held()) {
        if (best.end == StopReason::stalled) go_on(full);
        if (!objective.outcome_block().is_held())
            insert_missing_outcomes(objective, best, full, observer);
        return;
    }
    best.checked = false;
    constexpr int most_insertions = 8;
    for (int i = 0; i < most_insertions; ++i) {
        const bool stalled = best.end == StopReason::stalled;
        if (!stalled && (best.end != StopReason::converged || !go_on(polish))) return;
        if (best.end != StopReason::converged && best.end != StopReason::stalled) return;
        std::vector<double> x;
        if (!objective.parameters(best.point, x)) return;
        const Eigen::MatrixXd& effects = objective.effects(x.data());
        MeasurementBound bound = measurement_bound(effects, objective.table().outcome, states.N(),
                                                   settings.revival_seed + i);
        const double threshold = best.MI + std::max(settings.agreement_tolerance, bound_resolution);
        if (!(bound.bits > threshold) && !stalled && objective.outcome_block().is_held())
            // A held measurement's met bound ends its run: the quick search's finding nothing
            // is no bound (a few starts stop at local maxima of it), the thorough one's is.
            bound = thorough_measurement_bound(effects, objective.table().outcome, states.N(),
                                               top_eigenvectors(best.point.rho),
                                               settings.revival_seed + i);
        if (!(bound.bits > threshold)) {
            if (stalled) {
                if (!go_on(full)) return;
                continue;
            }
            best.checked = true;
            best.bound_met = !objective.outcome_block().is_held() || bound.agreed;
            return;
        }
        best.checked = !stalled;
        // Every input the bound search found that gains over I goes in at once, each in place
        // of one redundant state: a start far from the maximum misses many letters.
        std::vector<const ComplexVector*> missing{&bound.psi};
        for (const auto& [bits, psi] : bound.others)
            if (bits > threshold) missing.push_back(&psi);
        const std::vector<int> worst = redundant_states(best.prob_table, states);
        if (worst.empty()) break;
        Point next = best.point;
        for (std::size_t m = 0; m < std::min(missing.size(), worst.size()); ++m)
            insert_state(next, worst[m], *missing[m]);
        AscentResult r =
            local_ascent(objective, next, stalling, observer, best.iterations, best.scale);
        r.evaluations += best.evaluations;
        if (r.end == StopReason::invalid_point) break;
        if (!(r.MI > best.MI + settings.stop.small_gains.gain)) {
            best.iterations = r.iterations, best.evaluations = r.evaluations;
            if (r.end != StopReason::converged && r.end != StopReason::stalled) {
                best.end = r.end;
                break;
            }
            if (!stalled) break;
            // The inputs did not help a crawling point: it goes on to its maximum, and is checked.
            if (!go_on(full)) return;
            continue;
        }
        best = std::move(r);
        best.checked = false;
    }
    if (best.end == StopReason::stalled) {
        best.checked = false;
        go_on(full);
    }
}

// One climb from a point: the local ascent, then, with the check, the measurement check (the
// ascent then ends early where it stalls, and the check takes it on to its maximum). A climb
// that converges to no more than `checked_above` bits is left unchecked: it is not kept.
// `first_scale` is local_ascent's.
AscentResult climb(Objective& objective, const Point& from, const AscentSettings& settings,
                   const IterationObserver& observer, int iterations_before,
                   double checked_above = -HUGE_VAL, double first_scale = 0) {
    AscentSettings first = settings;
    if (settings.measurement_check) first.stop.stall = settings.stall;
    AscentResult r = local_ascent(objective, from, first, observer, iterations_before, first_scale);
    if (settings.measurement_check && (r.end == StopReason::stalled || r.MI > checked_above))
        insert_missing_states(objective, r, settings, observer);
    return r;
}

// Climbs from moves of the best point (`move` changes a copy; false when it has none to make)
// while go_on() holds, keeping the better point, until `tries` moves in a row gain nothing.
void try_moves(Objective& objective, AscentResult& best, const AscentSettings& settings,
               const IterationObserver& observer, double& best_value, int tries,
               const std::function<bool()>& go_on, const std::function<bool(Point&)>& move) {
    // A move's climb may end at gains 100 times larger: superlinear near its maximum, it is
    // then far closer to it than the agreement tolerance, and a climb that is kept is polished
    // by the check.
    AscentSettings looser = settings;
    looser.stop.small_gains.gain *= 100;
    for (int failures = 0; failures < tries && best.end == StopReason::converged && go_on();) {
        Point next = best.point;
        if (!move(next)) return;
        best_value = best.MI;
        AscentResult r = climb(objective, next, looser, observer, best.iterations,
                               best.MI + settings.stop.small_gains.gain, best.scale);
        r.evaluations += best.evaluations;
        if (r.end == StopReason::invalid_point ||
            (r.end == StopReason::converged && r.MI <= best.MI + settings.stop.small_gains.gain)) {
            best.iterations = std::max(best.iterations, r.iterations);
            best.evaluations = r.evaluations;
            ++failures;
            continue;
        }
        if (r.end != StopReason::converged && r.MI <= best.MI) {
            best.iterations = r.iterations, best.evaluations = r.evaluations, best.end = r.end;
            return;
        }
        best = std::move(r);
        failures = 0;
    }
}

// Whether the capacity bound at the average output of the best point proves it the global
// optimum; sets best.proven and, then, best.capacity_bound. The search of the bound ends as soon
// as a climb of it lies clearly above the value: a start that is not at the optimum pays for
// little more than the climbs from its own states.
void try_proof(Objective& objective, AscentResult& best, const AscentSettings& settings) {
    std::vector<double> x;
    if (!objective.parameters(best.point, x)) return;
    const int N = objective.channel().N_out();
    const Eigen::MatrixXd& images = objective.images(x.data());
    const Eigen::VectorXd total = images.rowwise().sum();
    Eigen::MatrixXcd sigma;
    matrix_of_coordinates(total.data(), N, false, sigma);
    const double trace = sigma.trace().real();
    if (!(trace > 0)) return;
    const double resolution = std::max(settings.agreement_tolerance, bound_resolution);
    // Its climbs agree within the same resolution: near a value met by a whole family of
    // inputs (the product states of many uses of a depolarising channel, whose divergences
    // differ by some 1e-7 where sigma is a hair off the maximally mixed state), climbs end
    // apart by more than 1e-7 but within it.
    CapacityBound U = capacity_bound(
        objective.channel(), sigma / trace, top_eigenvectors(best.point.rho),
        settings.revival_seed ^ 0x9E3779B97F4A7C15ull, best.MI + resolution, resolution);
    if (U.agreed && U.bits - best.MI <= resolution) {
        best.proven = true;
        best.capacity_bound = std::move(U);
    }
}

}  // namespace

AscentResult ascend(Objective& objective, const Point& start, const AscentSettings& settings) {
    // The observer sees the best value of this start so far: a revival starts lower.
    double best_value = -HUGE_VAL;
    IterationObserver observer;
    if (settings.observer)
        observer = [&](int iteration, double value) {
            return settings.observer(iteration, std::max(value, best_value));
        };
    AscentResult best = climb(objective, start, settings, observer, 0);
    const StateBlock& states = objective.state_block();
    if (settings.capacity_proof && settings.measurement_check && best.checked && best.bound_met &&
        best.end == StopReason::converged) {
        try_proof(objective, best, settings);
        if (best.proven) return best;
    }
    double reference = HUGE_VAL;  // the other starts' best, once asked
    auto agrees = [&](double value) {
        if (!settings.best_of_other_starts) return false;
        if (reference == HUGE_VAL) reference = settings.best_of_other_starts();
        return value >= reference - settings.agreement_tolerance;
    };

    // Revivals, while the start trails the others.
    SplitMix random(settings.revival_seed);
    try_moves(
        objective, best, settings, observer, best_value, settings.revivals,
        [&] { return states.J() > 1 && !states.all_held() && !agrees(best.MI); },
        [&](Point& next) {
            const int worst = most_redundant_state(best.prob_table, states);
            if (worst < 0) return false;
            replace_state(next, worst, random);
            return true;
        });

    // Kicks, once it is level with them.
    const bool trails = settings.best_of_other_starts && !agrees(best.MI);
    SplitMix kicks(settings.revival_seed ^ 0xD1B54A32D192ED03ull);
    try_moves(
        objective, best, settings, observer, best_value, settings.kicks, [&] { return !trails; },
        [&](Point& next) {
            std::vector<double> x;
            if (!objective.parameters(next, x) || x.empty()) return false;
            double squares = 0;
            for (double v : x) squares += v * v;
            const double scale = settings.kick_size * std::sqrt(squares / x.size());
            for (double& v : x) v += scale * std::sqrt(2.0) * kicks.gaussian().real();
            next = objective.point(x.data());
            return true;
        });
    if (!states.all_held() && best.end != StopReason::invalid_point && best.prob_table.size() > 0)
        best.wastes_state = wastes_a_state(best.prob_table, states);
    return best;
}
