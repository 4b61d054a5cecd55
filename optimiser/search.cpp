// The default search: independent starts of the fast ascent (optimiser/fast_ascent.h), run in
// parallel until enough of them agree on the best value; a single start is the classic
// search, calcMutualInformation.
#include "optimiser/search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "io/report.h"
#include "model/channel_check.h"
#include "optimiser/fast_ascent.h"

namespace {

// How the starts are chosen and counted.
struct SearchPlan {
    int min_starts = 4;       // the automatic count: at least this many starts,
    int enough_agreeing = 3;  // then more until this many are within `agreement` of the best,
    int max_starts = 32;      // but no more than this
    // Bits. Each start ends within about 1e-9 of its local maximum (the ascent is superlinear
    // there), so starts at the same maximum agree far within this.
    double agreement = 1e-6;
    // Two iterations in a row gaining less than this end an ascent.
    double gain_tolerance = 1e-10;
    // Unless the threads are given, problems with fewer multiply-adds than this in one
    // evaluation (J K N^2) run their starts on one thread: a start then takes about a
    // millisecond or less, less than a second thread would cost in starts begun and not needed.
    long long smallest_parallel_work = 1024;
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
                      const SearchPlan& plan, const std::function<double()>& best_of_earlier,
                      const std::function<bool()>& needed, SharedProgress& progress) {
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
    settings.best_of_other_starts = best_of_earlier;
    settings.agreement_tolerance = plan.agreement;
    settings.observer = [&](int iteration, double mutual_information) {
        r.log.emplace_back(iteration, mutual_information);
        return needed() && progress.report(index, iteration, mutual_information);
    };
    r.result = ascent.run(start, settings);
    return r;
}

// How many of the first n starts are within `agreement` of value.
int agreeing_with(const std::vector<StartResult>& results, std::size_t n, double value,
                  double agreement) {
    int count = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (results[i].has_result() && std::abs(value - results[i].value()) <= agreement) ++count;
    return count;
}

// Runs starts 0, 1, 2, ... on up to `threads` threads until `count` of them ran or, with
// `automatic`, until the first n (n >= plan.min_starts) hold plan.enough_agreeing starts that
// agree with their best. Start s takes for its revivals the best of starts 0 .. s-1, waiting
// for them when it first converges: every start, the count and so the result are what one
// thread running the starts in order gives, whatever the threads and their timing. A start
// begun beyond the count decided ends at once and is not kept. Results in start order.
class StartRunner {
  public:
    StartRunner(const MutInf& prototype, const FastAscent& ascent, int run_seed,
                const SearchPlan& plan, SharedProgress& progress)
        : prototype_(prototype),
          ascent_(ascent),
          run_seed_(run_seed),
          plan_(plan),
          progress_(progress) {}

    std::vector<StartResult> run(int count, bool automatic, int threads) {
        count_ = count, automatic_ = automatic;
        results_.assign(count, {});
        done_.assign(count, false);
        const auto work = [this] {
            for (int s = take(); s >= 0; s = take()) finish(s, run_one(s));
        };
        std::vector<std::thread> workers;
        for (int t = 1; t < std::min(threads, count); ++t) workers.emplace_back(work);
        work();
        for (std::thread& worker : workers) worker.join();
        // Once stopped, every start begun ended at its best point and is kept.
        results_.resize(std::min<int>(next_, count_));
        return std::move(results_);
    }

  private:
    // The next start to run, or -1 when no more are needed.
    int take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (next_ >= count_ || progress_.stopped()) return -1;
        return next_++;
    }

    StartResult run_one(int s) {
        const auto needed = [this, s] { return s < count_; };
        const auto best_of_earlier = [this, s] {
            std::unique_lock<std::mutex> lock(mutex_);
            finished_.wait(lock, [&] { return in_order_ >= s || s >= count_; });
            return best_;
        };
        return run_start(prototype_, ascent_, s, run_seed_, plan_, best_of_earlier, needed,
                         progress_);
    }

    // Keeps start s's result and, once the starts before it are in, decides the count.
    void finish(int s, StartResult result) {
        std::lock_guard<std::mutex> lock(mutex_);
        results_[s] = std::move(result);
        done_[s] = true;
        for (; in_order_ < count_ && done_[in_order_]; ++in_order_) {
            const StartResult& r = results_[in_order_];
            if (r.has_result()) best_ = std::max(best_, r.value());
            const int n = in_order_ + 1;
            if (automatic_ && n >= plan_.min_starts &&
                agreeing_with(results_, n, best_, plan_.agreement) >= plan_.enough_agreeing)
                count_ = n;
        }
        finished_.notify_all();
    }

    const MutInf& prototype_;
    const FastAscent& ascent_;
    const int run_seed_;
    const SearchPlan& plan_;
    SharedProgress& progress_;

    // The starts needed: lowered (under the mutex) once enough agree; read without it.
    std::atomic<int> count_{0};
    std::mutex mutex_;  // guards everything below
    std::condition_variable finished_;
    std::vector<StartResult> results_;
    std::vector<bool> done_;
    bool automatic_ = false;
    int next_ = 0;      // the next start to begin
    int in_order_ = 0;  // starts 0 .. in_order_ - 1 have all finished
    double best_ = -1;  // their best value
};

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
    const bool automatic = options.starts <= 1;
    const int count = automatic ? plan.max_starts : options.starts;
    int threads = options.threads;
    if (threads <= 0) {
        const long long work = 1LL * problem.J * problem.K * problem.N * problem.N;
        threads = work < plan.smallest_parallel_work
                      ? 1
                      : static_cast<int>(std::thread::hardware_concurrency());
    }
    threads = std::max(threads, 1);
    const MutInf prototype = problem;
    const FastAscent ascent(problem);
    SharedProgress progress(options);
    const std::vector<StartResult> results =
        StartRunner(prototype, ascent, seed, plan, progress).run(count, automatic, threads);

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
    summary.agreeing_starts = agreeing_with(results, results.size(), won.value(), plan.agreement);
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
