// L-BFGS with a line search satisfying the strong Wolfe conditions (cubic interpolation),
// which accepts the quasi-Newton step with one evaluation on nearly every iteration.
#include "optimiser/lbfgs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "optimiser/random.h"

namespace {

using RealVector = Eigen::VectorXd;

// The limited-memory inverse Hessian approximation of the minimised function -I. Its pairs
// live in a ring of preallocated columns, so that an iteration allocates nothing.
class LimitedMemory {
  public:
    LimitedMemory(int capacity, int size)
        : capacity_(std::max(capacity, 1)),
          s_(size, capacity_ + 1),
          y_(size, capacity_ + 1),
          rho_(capacity_ + 1),
          squared_norm_(capacity_ + 1),
          a_(capacity_ + 1) {}
    void clear() { count_ = 0; }
    bool empty() const { return count_ == 0; }
    // s.y / y.y of the newest pair, the scale of the inverse Hessian; 0 when empty.
    double scale() const {
        if (count_ == 0) return 0;
        const int newest = slot(count_ - 1);
        return 1 / (rho_(newest) * squared_norm_(newest));
    }

    // Keeps the pair s = x_new - x, y = g_new - g when it has positive curvature; otherwise
    // leaves the memory as it is. When full, the oldest pair makes room.
    void add(const RealVector& x_new, const RealVector& x, const RealVector& g_new,
             const RealVector& g) {
        // The ring has one column more than pairs: the next pair is written there first.
        const int next = slot(count_);
        auto s = s_.col(next), y = y_.col(next);
        s = x_new - x;
        y = g_new - g;
        const double sy = s.dot(y);
        if (!(sy > 1e-12 * s.norm() * y.norm())) return;
        rho_(next) = 1 / sy;
        squared_norm_(next) = y.squaredNorm();
        if (count_ == capacity_)
            first_ = (first_ + 1) % (capacity_ + 1);
        else
            ++count_;
    }

    /// direction = -H gradient (the two-loop recursion). Each update of the direction also
    /// takes the dot product the next step needs, so that every step is one pass.
    void direction(const RealVector& gradient, RealVector& direction) {
        const std::ptrdiff_t size = gradient.size();
        double* d = direction.data();
        for (std::ptrdiff_t e = 0; e < size; ++e) d[e] = -gradient(e);
        if (count_ == 0) return;
        double dot = s_.col(slot(count_ - 1)).dot(direction);
        for (int i = count_ - 1; i >= 0; --i) {
            const int p = slot(i);
            a_(p) = rho_(p) * dot;
            dot = update_and_dot(-a_(p), y_.col(p).data(),
                                 i > 0 ? s_.col(slot(i - 1)).data() : y_.col(p).data(), d, size);
        }
        // dot is now y_oldest . direction; the scaling by s.y / y.y of the newest pair
        // multiplies it too.
        const int newest = slot(count_ - 1);
        const double scale = 1 / (rho_(newest) * squared_norm_(newest));
        for (std::ptrdiff_t e = 0; e < size; ++e) d[e] *= scale;
        dot *= scale;
        for (int i = 0; i < count_; ++i) {
            const int p = slot(i);
            const double b = rho_(p) * dot;
            dot = update_and_dot(a_(p) - b, s_.col(p).data(),
                                 i + 1 < count_ ? y_.col(slot(i + 1)).data() : s_.col(p).data(), d,
                                 size);
        }
    }

  private:
    int slot(int i) const { return (first_ + i) % (capacity_ + 1); }  // of the i-th oldest pair

    int capacity_;
    int first_ = 0, count_ = 0;
    Eigen::MatrixXd s_, y_;    // size x (capacity + 1): the pairs' columns, and one free
    RealVector rho_;           // 1 / (s . y) of each column
    RealVector squared_norm_;  // y . y of each column
    RealVector a_;             // the two-loop recursion's weights

    /// direction += weight * v; returns w . direction (the updated one).
    static double update_and_dot(double weight, const double* __restrict v,
                                 const double* __restrict w, double* __restrict direction,
                                 std::ptrdiff_t size) {
        double sum[4] = {0, 0, 0, 0};  // four running sums, which the compiler vectorises
        std::ptrdiff_t e = 0;
        for (; e + 4 <= size; e += 4)
            for (int t = 0; t < 4; ++t) {
                direction[e + t] += weight * v[e + t];
                sum[t] += w[e + t] * direction[e + t];
            }
        for (; e < size; ++e) {
            direction[e] += weight * v[e];
            sum[0] += w[e] * direction[e];
        }
        return (sum[0] + sum[1]) + (sum[2] + sum[3]);
    }
};

// A point on the search line: step, value and slope of the minimised function.
struct LinePoint {
    double step, value, slope;
};

// The minimiser of the cubic through two line points, kept inside the central 80 % of the
// interval between them; the midpoint when the cubic has no usable minimiser.
double cubic_step(const LinePoint& p, const LinePoint& q) {
    const double lo = std::min(p.step, q.step), hi = std::max(p.step, q.step);
    const double width = hi - lo;
    double step = 0.5 * (lo + hi);
    if (std::isfinite(p.value) && std::isfinite(q.value)) {
        const double d1 = p.slope + q.slope - 3 * (p.value - q.value) / (p.step - q.step);
        const double radicand = d1 * d1 - p.slope * q.slope;
        if (radicand >= 0) {
            const double d2 = (q.step > p.step ? 1 : -1) * std::sqrt(radicand);
            const double denominator = q.slope - p.slope + 2 * d2;
            if (denominator != 0) {
                const double candidate =
                    q.step - (q.step - p.step) * (q.slope + d2 - d1) / denominator;
                if (std::isfinite(candidate)) step = candidate;
            }
        }
    }
    return std::clamp(step, lo + 0.1 * width, hi - 0.1 * width);
}

constexpr double sufficient_decrease = 1e-4;  // c1 of the Wolfe conditions
constexpr double curvature = 0.9;             // c2: a quasi-Newton step is accepted at once

}  // namespace

LocalResult maximise(Objective& objective, const std::vector<double>& start,
                     const LbfgsOptions& options, const StopRules& rules,
                     const IterationObserver& observer, int iterations_before) {
    LocalResult result;
    result.iterations = iterations_before;

    const int n = objective.size();
    RealVector x = Eigen::Map<const RealVector>(start.data(), n);
    RealVector g(n), direction(n), trial_x(n), trial_g(n);
    // f is -I: the ascent minimises it.
    auto evaluate = [&](const RealVector& at, RealVector& gradient) {
        ++result.evaluations;
        const double value = -objective.value_and_gradient(at.data(), gradient.data());
        gradient = -gradient;
        return value;
    };
    double f = evaluate(x, g);
    if (!std::isfinite(f)) return result;
    result.x = start;
    result.value = -f;

    SplitMix random(options.seed);
    LimitedMemory memory(options.memory, n);
    StopTracker stop(rules);
    bool ended = false;
    while (!ended) {
        if (n == 0 || g.lpNorm<Eigen::Infinity>() == 0) {
            stop.end(StopReason::converged);
            break;
        }
        if (options.plain_gradient_percentage > 0 &&
            random.uniform() * 100 < options.plain_gradient_percentage)
            direction = -g;
        else
            memory.direction(g, direction);
        double slope = g.dot(direction);
        if (!(slope < 0)) {
            memory.clear();
            direction = -g;
            slope = g.dot(direction);
        }
        // The quasi-Newton step is tried first; without curvature pairs, the step of the scale
        // given (the direction is then the plain gradient) or of length 1.
        const double first_step = !memory.empty()           ? 1.0
                                  : options.first_scale > 0 ? options.first_scale
                                                            : 1 / direction.norm();

        // The strong Wolfe conditions, by bracketing and cubic interpolation (Nocedal and
        // Wright, algorithms 3.5 and 3.6). trial_x / trial_g always hold the last probe. A
        // stop asked for during the search ends it at once, at the point before this step.
        bool interrupted = false;
        const LinePoint origin{0, f, slope};
        auto probe = [&](double step) {
            if (rules.stop_requested()) interrupted = true;
            trial_x = x + step * direction;
            const double value = interrupted ? HUGE_VAL : evaluate(trial_x, trial_g);
            return LinePoint{step, std::isfinite(value) ? value : HUGE_VAL,
                             interrupted ? 0.0 : trial_g.dot(direction)};
        };
        auto acceptable = [&](const LinePoint& p) {
            return std::abs(p.slope) <= -curvature * slope;
        };
        auto decreases = [&](const LinePoint& p) {
            return p.value <= f + sufficient_decrease * p.step * slope;
        };
        bool found = false;
        LinePoint last{0, f, slope};
        LinePoint lo = origin, hi = origin;
        bool bracketed = false;
        double step = first_step;
        for (int i = 0; i < 30 && !found && !bracketed && !interrupted; ++i) {
            last = probe(step);
            if (!decreases(last) || (i > 0 && last.value >= lo.value)) {
                hi = last, bracketed = true;
            } else if (acceptable(last)) {
                found = true;
            } else if (last.slope >= 0) {
                hi = lo, lo = last, bracketed = true;
            } else {
                lo = last;
                step *= 4;
            }
        }
        // Changes of f below this are rounding: a bracket over which the slope at the start
        // promises no more holds no point the values can tell apart.
        const double resolution =
            4 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::abs(f));
        for (int i = 0; i < 40 && bracketed && !found && !interrupted; ++i) {
            if (std::abs(hi.step - lo.step) <= 1e-14 * std::max(lo.step, hi.step)) break;
            if (-slope * std::max(lo.step, hi.step) <= resolution) break;
            last = probe(cubic_step(lo, hi));
            if (!decreases(last) || last.value >= lo.value) {
                hi = last;
            } else if (acceptable(last)) {
                found = true;
            } else {
                if (last.slope * (hi.step - lo.step) >= 0) hi = lo;
                lo = last;
            }
        }
        if (interrupted) {
            stop.end(StopReason::asked_to_stop);
            break;
        }
        if (!found && lo.step > 0) {
            // The conditions could not both be met (the values differ by rounding only): the
            // lowest point found is taken.
            if (last.step != lo.step) last = probe(lo.step);
            found = true;
        }
        if (!found) {
            if (!memory.empty()) {
                memory.clear();  // a last try along the gradient itself
                continue;
            }
            stop.end(StopReason::converged);  // no step gains any more
            break;
        }

        memory.add(trial_x, x, trial_g, g);
        const double gain = f - last.value;
        x.swap(trial_x);
        g.swap(trial_g);
        f = last.value;
        ++result.iterations;
        if (observer && !observer(result.iterations, -f)) {
            stop.end(StopReason::asked_to_stop);
            break;
        }
        ended = stop.after_iteration(result.iterations - iterations_before, gain);
    }
    result.end = stop.reason();
    result.scale = memory.scale();
    result.x.assign(x.data(), x.data() + n);
    result.value = -f;
    return result;
}
