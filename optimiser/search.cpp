// The default search: independent starts of the fast ascent (optimiser/fast_ascent.h), run in
// parallel in batches until enough of them agree on the best value; a single start is the
// classic search, calcMutualInformation.
#include "optimiser/search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/channel_check.h"
#include "optimiser/fast_ascent.h"
#include "optimiser/report.h"

namespace {

// How the starts are chosen and counted.
struct SearchPlan {
    int batch = 4;            // starts added at a time, whatever the number of threads
    int min_starts = 4;       // the automatic count: at least this many starts,
    int enough_agreeing = 3;  // then more until this many are within `agreement` of the best,
    int max_starts = 32;      // but no more than this
    // Bits. Each start ends within about 1e-9 of its local maximum (the ascent is superlinear
    // there), so starts at the same maximum agree far within this.
    double agreement = 1e-6;
    // Two iterations in a row gaining less than this end an ascent.
    double gain_tolerance = 1e-10;
};

// The seed of start `index` (from 0): the run's seed for the first, so that it begins at the
// classic single search's starting point, and a mix of the two for the others.
std::uint64_t start_seed(int seed, int index) {
    if (index == 0) return static_cast<std::uint32_t>(seed);
    std::uint64_t x = static_cast<std::uint32_t>(seed) + 0x9E3779B97F4A7C15ull * (index + 1u);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

// What a start leaves: the ascent's result, where it began and its iteration log.
struct StartResult {
    AscentResult result;
    ComplexMatrix3D initial_rho;              // J x N x N
    std::vector<std::pair<int, double>> log;  // (iteration, value) after each iteration
    // A value that is not a number or below zero (a channel that gains weight) is not a valid
    // point, as in the single search; rounding may leave a value of 0 a little below it.
    bool has_result() const {
        return result.end != AscentEnd::failed && std::isfinite(result.MI) && result.MI > -1e-12;
    }
    double value() const {
        return has_result() ? result.MI : -std::numeric_limits<double>::infinity();
    }
};

// Progress of every start reaches the caller's observer one call at a time; once it asks to
// stop, every start ends at its best point and no start is added.
class SharedProgress {
  public:
    explicit SharedProgress(const RunOptions& options) : options_(options) {}

    bool report(int start, int iteration, double mutual_information) {
        if (stop_) return false;
        if (!options_.start_observer && !options_.observer) return true;
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return false;
        const bool go_on =
            options_.start_observer
                ? options_.start_observer(start + 1, 1, iteration, mutual_information)
                : options_.observer(1, iteration, mutual_information);
        if (!go_on) stop_ = true;
        return go_on;
    }
    bool stopped() const { return stop_; }

  private:
    const RunOptions& options_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
};

// One start: the classic starting point for the first (on its own copy of the problem), the
// product start for the second, spread starts for the others.
StartResult run_start(const MutInf& prototype, const FastAscent& ascent, int index, int run_seed,
                      const SearchPlan& plan, const std::atomic<double>& best_so_far,
                      SharedProgress& progress) {
    const std::uint64_t seed = start_seed(run_seed, index);
    AscentPoint start;
    if (index == 0) {
        MutInf copy = prototype;
        start = classic_start(copy, run_seed);
    } else if (index == 1) {
        start = ascent.product_start(seed);
    } else {
        start = ascent.spread_start(seed);
    }
    StartResult r;
    r.initial_rho = start.rho;
    AscentSettings settings;
    settings.gain_tolerance = plan.gain_tolerance;
    settings.revival_seed = seed ^ 0x5851F42D4C957F2Dull;
    settings.best_of_other_starts = &best_so_far;
    settings.agreement_tolerance = plan.agreement;
    settings.observer = [&](int iteration, double mutual_information) {
        r.log.emplace_back(iteration, mutual_information);
        return progress.report(index, iteration, mutual_information);
    };
    r.result = ascent.run(start, settings);
    return r;
}

// Runs starts first .. first + count - 1 on up to `threads` threads; results in start order.
// Each start reads only what was decided before the batch began, so the results do not depend
// on the threads or their timing.
std::vector<StartResult> run_starts(const MutInf& prototype, const FastAscent& ascent, int first,
                                    int count, int threads, int run_seed, const SearchPlan& plan,
                                    double best_before, SharedProgress& progress) {
    std::vector<StartResult> results(count);
    const std::atomic<double> best_so_far{best_before};
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int i = next++; i < count; i = next++)
            results[i] =
                run_start(prototype, ascent, first + i, run_seed, plan, best_so_far, progress);
    };
    std::vector<std::thread> workers;
    for (int t = 1; t < std::min(threads, count); ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    return results;
}

int agreeing_with(const std::vector<StartResult>& results, double value, double agreement) {
    int count = 0;
    for (const StartResult& r : results)
        if (r.has_result() && std::abs(value - r.value()) <= agreement) ++count;
    return count;
}

// Leaves the winner's point in the problem (states, rank-one outcomes merged, MI) and writes
// its report: the header, its iterations, the channel and states, the outcomes before and after
// merging.
void take_point(MutInf& problem, const StartResult& winner, int seed, RunReport& report) {
    const AscentResult& r = winner.result;
    report.write_header(problem, seed);
    for (const auto& [iteration, value] : winner.log) report.write_progress(iteration, value);
    problem.rho = r.point.rho;
    report.write_channel_and_states(problem, winner.initial_rho);
    for (int k = 0; k < problem.K; ++k) {
        problem.POVM[k].fill(0);
        problem.outer_product_add(problem.POVM[k], r.point.A_dagger[k], r.point.A_dagger[k]);
    }
    report.write_outcomes_before_merging(problem);
    problem.prob_table = r.prob_table;
    problem.MI = problem.new_MI = r.MI;
    problem.merge_POVM_outcomes();
    report.write_outcomes_after_merging(problem);
}

}  // namespace

RunSummary run_search(MutInf& problem, const RunOptions& options) {
    if (options.starts == 1) {
        RunOptions single = options;
        if (options.start_observer)
            single.observer = [&options](int attempt, int iteration, double mutual_information) {
                return options.start_observer(1, attempt, iteration, mutual_information);
            };
        RunSummary summary = problem.calcMutualInformation(single);
        if (summary.has_result()) summary.start_values = {summary.mutual_information};
        return summary;
    }

    RunSummary summary;
    summary.report_path = problem.output_file;
    // The checks of a single run, before anything runs.
    const std::string size_fault = problem_size_fault(problem);
    ChannelCheck check;
    if (size_fault.empty()) check = check_channel(problem);
    if (!size_fault.empty() || !check.refusal.empty()) {
        summary.outcome = RunOutcome::invalid_channel;
        summary.message = size_fault.empty() ? check.refusal : size_fault;
        return summary;
    }
    summary.warnings = std::move(check.warnings);
    if (problem.K < problem.N) problem.K = problem.N;
    problem.fit_stores();

    const SearchPlan plan;
    const int seed = options.seed ? *options.seed : static_cast<int>(std::time(nullptr));
    summary.seed = seed;
    int threads = options.threads;
    if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
    if (threads <= 0) threads = 1;
    const int fixed = options.starts > 1 ? options.starts : 0;
    const int most = fixed ? fixed : plan.max_starts;
    const MutInf prototype = problem;
    const FastAscent ascent(problem);
    SharedProgress progress(options);

    std::vector<StartResult> results;
    double best = -1;
    while (static_cast<int>(results.size()) < most && !progress.stopped()) {
        const int first = static_cast<int>(results.size());
        const int count = fixed ? most - first : std::min(plan.batch, most - first);
        std::vector<StartResult> batch =
            run_starts(prototype, ascent, first, count, threads, seed, plan, best, progress);
        for (StartResult& r : batch) {
            if (r.has_result()) best = std::max(best, r.value());
            results.push_back(std::move(r));
        }
        if (fixed) break;
        if (static_cast<int>(results.size()) >= plan.min_starts &&
            agreeing_with(results, best, plan.agreement) >= plan.enough_agreeing)
            break;
    }

    summary.starts = static_cast<int>(results.size());
    for (const StartResult& r : results)
        summary.start_values.push_back(r.has_result() ? r.value() : std::nan(""));
    // The best start, the earlier on a tie.
    int winner = -1;
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].has_result() && (winner < 0 || results[i].value() > results[winner].value()))
            winner = static_cast<int>(i);
    if (winner < 0) {
        summary.outcome = RunOutcome::no_valid_point;
        summary.message = "No valid point found in " + std::to_string(summary.starts) +
                          " starts; no report was written.";
        return summary;
    }
    const StartResult& won = results[winner];
    RunReport report(problem.output_file);
    take_point(problem, won, seed, report);
    summary.outcome = progress.stopped() ? RunOutcome::stopped : RunOutcome::converged;
    summary.mutual_information = won.value();
    summary.attempts = 1;
    summary.iterations = won.result.iterations;
    summary.agreeing_starts = agreeing_with(results, won.value(), plan.agreement);
    std::string message =
        (summary.outcome == RunOutcome::converged ? "Maximal mutual information "
                                                  : "Stopped at mutual information ") +
        fixed_bits(summary.mutual_information) + " bits (best of " +
        std::to_string(summary.starts) + " starts; " + std::to_string(summary.agreeing_starts) +
        " reached it; seed " + std::to_string(seed) + ")";
    if (options.write_report) {
        summary.report_written = report.commit();
        summary.report_error = report.error();
        if (!summary.report_written)
            message += "; the report could not be written to " + problem.output_file + ": " +
                       summary.report_error;
    } else {
        summary.report_text = report.text();
    }
    summary.message = message + ".";
    return summary;
}
