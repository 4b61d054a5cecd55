#pragma once

#include <algorithm>
#include <functional>
#include <vector>

// Why a local ascent, a start or a run ended: the one list of reasons.
enum class StopReason {
    converged,        // the gain fell below the tolerance, or no step could gain any more
    stalled,          // the stall rule fired: a slow crawl, not yet a maximum
    asked_to_stop,    // the observer or the stop flag asked for it; the best point so far stands
    iteration_limit,  // the most iterations allowed were made
    invalid_point     // the start was not a valid point (no weight, outcomes that do not span)
};

// When an ascent stops. Each rule is a small object; `after_iteration` reports the first rule
// that fires, and `stop_requested` is asked at every evaluation, so that a stop lands within
// one evaluation.
struct StopRules {
    // Converged when `in_a_row` iterations in a row each gain less than `gain` bits. The
    // ascent is superlinear near a maximum, so the value is then well within 1e-6 bits of it.
    struct SmallGains {
        double gain = 1e-10;
        int in_a_row = 2;
    } small_gains;
    // Stalled when the iterations of the last `window` gained less than `gain` bits together
    // (window 0: never). Near a maximum where states or outcomes fade out the ascent crawls
    // for thousands of iterations; the measurement check can often leave such a point at once.
    struct Stall {
        int window = 0;
        double gain = 0;
    } stall;
    int max_iterations = 5000;  // of one ascent
    // Asked at every evaluation (cheap, from any thread): true ends the ascent at once.
    std::function<bool()> stop;

    bool stop_requested() const { return stop && stop(); }
};

// The state of the rules along one ascent.
class StopTracker {
  public:
    explicit StopTracker(const StopRules& rules)
        : rules_(rules), recent_(std::max(rules.stall.window, 0), 0.0) {}
    /// After an accepted iteration with this gain (bits): true, with reason(), when the ascent
    /// ends here.
    bool after_iteration(int iterations, double gain) {
        small_gains_ = gain < rules_.small_gains.gain ? small_gains_ + 1 : 0;
        if (small_gains_ >= rules_.small_gains.in_a_row) return end(StopReason::converged);
        if (!recent_.empty()) {
            // The sum of the window's gains, kept as the gains come and go.
            double& slot = recent_[iterations % recent_.size()];
            window_gain_ += gain - slot;
            slot = gain;
            if (iterations >= static_cast<int>(recent_.size()) && window_gain_ < rules_.stall.gain)
                return end(StopReason::stalled);
        }
        if (iterations >= rules_.max_iterations) return end(StopReason::iteration_limit);
        if (rules_.stop_requested()) return end(StopReason::asked_to_stop);
        return false;
    }
    bool end(StopReason reason) {
        reason_ = reason;
        return true;
    }
    StopReason reason() const { return reason_; }

  private:
    const StopRules& rules_;
    int small_gains_ = 0;
    std::vector<double> recent_;  // the last window's gains, by iteration modulo the window
    double window_gain_ = 0;
    StopReason reason_ = StopReason::converged;
};
