// The maximum of a convex function over pure inputs: climbs by top eigenvectors of its gradient
// operator from anchors, candidates and random points, and the agreement of their ends.
#include "optimiser/pure_state_search.h"

#include <algorithm>

#include "model/hermitian_eigen.h"
#include "optimiser/random.h"

namespace {

constexpr double half_pi = 1.5707963267948966;

struct Climb {
    double value;
    Eigen::VectorXcd psi;
    long steps;
};

// One climb from psi (normalised first) to a local maximum of f, or until it passes
// enough_above.
Climb climb(PureStateFunction& f, Eigen::VectorXcd psi, int most_steps, double smallest_gain,
            double enough_above, HermitianEigen& eigen) {
    const Eigen::Index N = psi.size();
    psi.normalize();
    Eigen::MatrixXcd G(N, N);
    double value = f.value(psi, &G);
    long steps = 1;
    double gradient_angle = half_pi / 2;  // of the last step along the gradient
    for (int step = 0; step < most_steps && std::isfinite(value) && !(value > enough_above);
         ++step) {
        eigen.compute(G);
        if (eigen.info() != Eigen::Success) break;
        const Eigen::VectorXcd next = eigen.eigenvectors().col(N - 1).normalized();
        // The value alone first: the climb mostly goes on beyond the step, and the gradient
        // is formed only where it stops.
        const double next_value = f.value(next, nullptr);
        if (next_value > value) {
            // Where the climb crawls, its steps keep one direction: the great circle from psi
            // through the step is tried on to twice, four times ... its angle while it gains.
            const std::complex<double> overlap = psi.dot(next);
            const Eigen::VectorXcd aligned =
                std::abs(overlap) > 0
                    ? Eigen::VectorXcd(next * (std::conj(overlap) / std::abs(overlap)))
                    : next;
            Eigen::VectorXcd across = aligned - psi.dot(aligned) * psi;
            const double angle = std::atan2(across.norm(), psi.dot(aligned).real());
            Eigen::VectorXcd farthest = next;
            double farthest_value = next_value;
            if (across.norm() > 1e-12) {
                across.normalize();
                const auto along = [&](double at) {
                    return Eigen::VectorXcd(
                        (std::cos(at) * psi + std::sin(at) * across).normalized());
                };
                // `before` and `best`: the last two angles that gained (first 0 and the step's
                // own), `further` the next one.
                double before = 0, before_value = value, best = angle;
                for (double further = 2 * angle; further <= half_pi; further *= 2) {
                    const Eigen::VectorXcd trial = along(further);
                    const double trial_value = f.value(trial, nullptr);
                    if (!(trial_value > farthest_value)) {
                        // The three bracket a maximum along the circle: the top of the parabola
                        // through them is tried too.
                        const double a = best - before, b = best - further;
                        const double fa = farthest_value - before_value,
                                     fb = farthest_value - trial_value;
                        const double denominator = a * fb - b * fa;
                        if (denominator > 0) {
                            const double top = best - 0.5 * (a * a * fb - b * b * fa) / denominator;
                            if (top > before && top < further && top != best) {
                                const Eigen::VectorXcd refined = along(top);
                                const double refined_value = f.value(refined, nullptr);
                                if (refined_value > farthest_value)
                                    farthest = refined, farthest_value = refined_value;
                            }
                        }
                        break;
                    }
                    before = best, before_value = farthest_value, best = further;
                    farthest = trial, farthest_value = trial_value;
                }
            }
            const bool small = farthest_value <= value + smallest_gain;
            psi = farthest;
            value = f.value(psi, &G);
            ++steps;
            if (small) break;
            continue;
        }
        // G does not bound f from below here (an output on the edge of the states): a step
        // along the great circle of the gradient, halved until it gains.
        const Eigen::VectorXcd Gpsi = G * psi;
        Eigen::VectorXcd d = Gpsi - psi.dot(Gpsi) * psi;
        const double slope = d.norm();  // df/dangle = 2 slope
        if (!(slope > 1e-12)) break;
        d /= slope;
        // The halving begins at four times the angle the last such step took (such steps come
        // in runs, each a little shorter than the one before), and only where none of those
        // gains at pi/4.
        bool moved = false;
        double moved_value = value;
        const auto halve = [&](double from, double down_to) {
            for (double angle = from; angle > down_to && !moved; angle /= 2) {
                const Eigen::VectorXcd trial =
                    (std::cos(angle) * psi + std::sin(angle) * d).normalized();
                const double trial_value = f.value(trial, nullptr);
                if (trial_value > value + 1e-4 * slope * angle) {
                    psi = trial;
                    moved = true;
                    moved_value = trial_value;
                    gradient_angle = angle;
                }
            }
        };
        const double first_angle = std::min(half_pi / 2, 4 * gradient_angle);
        halve(first_angle, 1e-10);
        if (!moved && first_angle < half_pi / 2) halve(half_pi / 2, first_angle);
        if (!moved) break;
        // Such a step ends the climb on a small gain too: next to the edge the slope is no
        // guide to the gain, and steps there go on gaining rounding (1e-15 bits a step for 200
        // steps where the V-type qutrit amplitude damping channel's capacity bound is sought).
        const bool small = moved_value <= value + smallest_gain;
        value = f.value(psi, &G);
        ++steps;
        if (small) break;
    }
    return {value, psi, steps};
}

}  // namespace

PureStateMaximum maximise_over_pure_states(PureStateFunction& f, int N,
                                           const std::vector<Eigen::VectorXcd>& anchors,
                                           const std::vector<Eigen::VectorXcd>& candidates,
                                           const PureStateSearch& search) {
    PureStateMaximum best;
    HermitianEigen eigen(N);
    std::vector<Climb> ends;
    std::vector<double> independent_values;
    SplitMix random(search.seed);
    SplitMix moves(search.seed ^ 0xA0761D6478BD642Full);  // of the moves from a climb's end
    const auto count_agreeing = [&] {
        int agreeing = 0;
        for (double v : independent_values) agreeing += v >= best.bits - search.agreement;
        return agreeing;
    };
    const auto take = [&](const Eigen::VectorXcd& start, bool independent) {
        if (start.size() != N || !(start.norm() > 0)) return;
        Climb c =
            climb(f, start, search.most_steps, search.smallest_gain, search.enough_above, eigen);
        best.steps += c.steps;
        // A climb can end on a saddle whose gradient is exactly 0: an input of a subspace that
        // the function's symmetry keeps (|1>, |2> of the V-type qutrit amplitude damping
        // channel with sigma = diag(s0, s1, s1), where every eigenvector step lands, a minimum
        // across it). Such ends agree with each other on a value below the maximum, which
        // would then be no bound. Two small random moves from each end tell a saddle, where one
        // of them gains, from a maximum, where neither does; the climb goes on from the one
        // that gains.
        // A move gains more than the agreement at a saddle of any curvature that matters;
        // where the function is flat to rounding (depolarising channels: sigma is a hair off
        // the maximally mixed state), it gains less.
        const double move_gain = std::max(search.agreement, search.smallest_gain);
        for (int escape = 0; escape < 3 && std::isfinite(c.value) &&
                             !(c.value > search.enough_above) && c.value < search.ceiling;
             ++escape) {
            bool gained = false;
            for (int move = 0; move < 2 && !gained; ++move) {
                Eigen::VectorXcd away(N);
                for (int n = 0; n < N; ++n) away(n) = moves.gaussian();
                away -= c.psi.dot(away) * c.psi;
                if (!(away.norm() > 0)) continue;
                const double angle = 0.1;
                const Eigen::VectorXcd moved =
                    (std::cos(angle) * c.psi + std::sin(angle) * away.normalized()).normalized();
                if (!(f.value(moved, nullptr) > c.value + move_gain)) continue;
                Climb on = climb(f, moved, search.most_steps, search.smallest_gain,
                                 search.enough_above, eigen);
                best.steps += on.steps;
                if (on.value > c.value + search.smallest_gain) c = std::move(on), gained = true;
            }
            if (!gained) break;
        }
        ++best.starts;
        if (!std::isfinite(c.value)) return;
        if (independent) independent_values.push_back(c.value);
        if (c.value > best.bits) best.bits = c.value, best.psi = c.psi;
        ends.push_back(std::move(c));
    };
    for (const Eigen::VectorXcd& start : anchors) {
        take(start, false);
        if (best.bits > search.enough_above) break;
    }
    for (std::size_t i = 0;; ++i) {
        best.independent = static_cast<int>(i);
        if (best.bits >= search.ceiling || best.bits > search.enough_above) break;
        if (static_cast<int>(i) >= search.most_starts) break;
        if (static_cast<int>(i) >= search.least_starts &&
            count_agreeing() >= search.enough_agreeing)
            break;
        if (i < candidates.size()) {
            take(candidates[i], true);
        } else {
            Eigen::VectorXcd psi(N);
            for (int n = 0; n < N; ++n) psi(n) = random.gaussian();
            take(psi, true);
        }
    }
    best.agreeing = count_agreeing();
    best.agreed = best.agreeing >= search.enough_agreeing || best.bits >= search.ceiling;

    std::stable_sort(ends.begin(), ends.end(),
                     [](const Climb& a, const Climb& b) { return a.value > b.value; });
    for (std::size_t i = 0; i < ends.size(); ++i) {
        bool far = true;
        for (const auto& [bits, psi] : best.maxima)
            if (std::norm(psi.dot(ends[i].psi)) >= 0.5) {
                far = false;
                break;
            }
        if (far) best.maxima.emplace_back(ends[i].value, ends[i].psi);
    }
    return best;
}

std::vector<Eigen::VectorXcd> top_eigenvectors(const ComplexMatrix3D& states) {
    std::vector<Eigen::VectorXcd> vectors;
    for (const ComplexMatrix& state : states) {
        const int N = static_cast<int>(state.size());
        Eigen::MatrixXcd rho(N, N);
        for (int r = 0; r < N; ++r)
            for (int col = 0; col < N; ++col)
                rho(r, col) = 0.5 * (state[r][col] + std::conj(state[col][r]));
        if (!(rho.trace().real() > 0)) continue;
        HermitianEigen eigen(N);
        eigen.compute(rho);
        vectors.push_back(eigen.eigenvectors().col(N - 1));
    }
    return vectors;
}
