// The default search: independent starts on copies of the problem, run in parallel, until
// enough of them agree on the best value; the best point is then refined at a tight tolerance.
#include "optimiser/search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "optimiser/report.h"
#include "optimiser/spread_start.h"

namespace {

// How the starts are chosen, counted and refined.
struct SearchPlan {
    int batch = 4;            // starts added at a time, whatever the number of threads
    int min_starts = 8;       // the automatic count: at least this many starts,
    int enough_agreeing = 3;  // then more until this many are within `agreement` of the best,
    int max_starts = 32;      // but no more than this
    // Bits. Starts converge to within about 1e-5 of their maximum at the default tolerance;
    // the distinct local maxima seen lie at least 0.003 apart.
    double agreement = 1e-4;
    int J_work = 0, K_work = 0;  // sizes of the spread starts (at least the problem's)
    int spread_attempts = 3;     // attempts of a spread start before it gives up
    double polish_tolerance = 1e-10;
    // The refinement starts from every state mixed with this much of the identity: an optimum's
    // states are nearly pure, and a rounding error below zero in one of their eigenvalues
    // would be amplified by the large state steps taken near convergence.
    double mixing = 1e-8;
    int stretch = 900;           // iterations of one stretch of the refinement
    int stretches = 20;          // stretches at most
    double polish_gain = 1e-10;  // bits; a stretch that gains less ends the refinement
    double min_prior = 1e-6;     // states of a smaller prior are dropped before the polish
};

// Sizes of the spread starts: more states and outcomes than N smooth the landscape; states and
// outcomes that end up carrying the same information are merged afterwards.
SearchPlan make_plan(const MutInf& problem) {
    SearchPlan plan;
    const int N = problem.N;
    int work = std::max(2 * N, 4);
    plan.J_work = std::min(MutInf::capacity, std::max(problem.J, work));
    plan.K_work = std::min(MutInf::capacity, std::max({problem.K, N, work}));
    return plan;
}

// The seed of start `index` (from 0): the run's seed for the first, so that it is the classic
// single search, and a mix of the two for the others.
int start_seed(int seed, int index) {
    if (index == 0) return seed;
    std::uint32_t x =
        static_cast<std::uint32_t>(seed) + 0x9E3779B9u * static_cast<std::uint32_t>(index);
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return static_cast<int>(x & 0x7fffffffu);
}

// Copies the leading N x N blocks of the first `count` matrices.
void copy_blocks(ComplexMatrix3D& to, const ComplexMatrix3D& from, int count, int N) {
    for (int i = 0; i < count; ++i)
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) to[i][r][c] = from[i][r][c];
}

// Whether every state of the problem is Hermitian and positive semidefinite, to rounding: the
// Cholesky factor of rho_j + 1e-9 tr(rho_j) I / N has a positive real diagonal.
bool has_valid_states(const MutInf& problem) {
    const int N = problem.N;
    ComplexMatrix shifted = MutInf::Init2DMatrix(N, N);
    ComplexMatrix L = MutInf::Init2DMatrix(N, N), L_inv = MutInf::Init2DMatrix(N, N);
    for (int j = 0; j < problem.J; ++j) {
        const double trace = problem.cal_trace(problem.rho[j]).real();
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) {
                const Complex x = problem.rho[j][r][c];
                if (std::abs(x - std::conj(problem.rho[j][c][r])) > 1e-9 * trace) return false;
                shifted[r][c] = x + (r == c ? 1e-9 * trace / N : 0.0);
            }
        problem.calc_L_inverse(L, L_inv, shifted);
        for (int n = 0; n < N; ++n)
            if (!(L[n][n].real() > 0) || std::abs(L[n][n].imag()) > 1e-9) return false;
    }
    return true;
}

// What a start leaves: its summary (with its report text) and its point, before and after the
// outcomes were merged.
struct StartResult {
    RunSummary summary;
    int J = 0, K = 0;        // sizes of the point's states and rank-one rows
    ComplexMatrix A_dagger;  // K x N rows of the result, before merging
    ComplexMatrix3D states;  // J x N x N
    int merged_K = 0;        // outcomes after merging
    ComplexMatrix3D POVM;    // merged_K x N x N
    double value() const {
        return summary.has_result() ? summary.mutual_information
                                    : -std::numeric_limits<double>::infinity();
    }
};

// Progress of every start reaches the caller's observer one call at a time; once it asks to
// stop, every start ends at its accepted point and no start is added.
class SharedProgress {
  public:
    explicit SharedProgress(const RunOptions& options) : options_(options) {}

    RunObserver observer_for(int start) {
        return [this, start](int attempt, int iteration, double mutual_information) {
            if (stop_) return false;
            std::lock_guard<std::mutex> lock(mutex_);
            bool go_on = true;
            if (options_.start_observer)
                go_on = options_.start_observer(start + 1, attempt, iteration, mutual_information);
            else if (options_.observer)
                go_on = options_.observer(attempt, iteration, mutual_information);
            if (!go_on) stop_ = true;
            return go_on && !stop_;
        };
    }
    bool stopped() const { return stop_; }

  private:
    const RunOptions& options_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
};

// One start on its own copy of the problem. The first start is the classic single search at
// the problem's sizes; the others start spread over the space, with the plan's sizes.
StartResult run_start(const MutInf& prototype, int index, int run_seed, const SearchPlan& plan,
                      const RunOptions& options, SharedProgress& progress) {
    MutInf problem = prototype;
    RunOptions start_options;
    start_options.seed = start_seed(run_seed, index);
    start_options.write_report = false;
    start_options.max_attempts = options.max_attempts;
    start_options.observer = progress.observer_for(index);
    if (index > 0) {
        start_options.make_start = gen_spread_start;
        start_options.max_attempts = std::min(options.max_attempts, plan.spread_attempts);
        problem.UpdaterhoDimension(plan.J_work, problem.N);
        problem.UpdatePOVMDimension(plan.K_work, problem.N);
    }
    StartResult result;
    result.J = problem.J;
    result.K = std::max(problem.K, problem.N);
    start_options.keep_result = [&result](const ComplexMatrix& A_dagger) {
        result.A_dagger = A_dagger;
    };
    result.summary = problem.calcMutualInformation(start_options);
    if (result.summary.has_result() && !has_valid_states(problem)) {
        // Rounding below zero in a nearly pure state, amplified by large state steps, can carry
        // a start to "states" that are not positive and a value above the maximum.
        result.summary.outcome = RunOutcome::no_valid_point;
        result.summary.message = "The start ended at states that are not positive.";
    }
    if (!result.summary.has_result()) return result;
    const int N = problem.N;
    result.states = MutInf::Init3DMatrix(result.J, N, N);
    copy_blocks(result.states, problem.rho, result.J, N);
    result.merged_K = problem.K;
    result.POVM = MutInf::Init3DMatrix(problem.K, N, N);
    copy_blocks(result.POVM, problem.POVM, problem.K, N);
    return result;
}

// Runs starts first .. first + count - 1 on up to `threads` threads; results in start order.
std::vector<StartResult> run_starts(const MutInf& prototype, int first, int count, int threads,
                                    int run_seed, const SearchPlan& plan, const RunOptions& options,
                                    SharedProgress& progress) {
    std::vector<StartResult> results(count);
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int i = next++; i < count; i = next++)
            results[i] = run_start(prototype, first + i, run_seed, plan, options, progress);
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
        if (r.summary.has_result() && std::abs(value - r.value()) <= agreement) ++count;
    return count;
}

// The report of a refined start: the start's header and iterations, then the iterations of the
// refinement and its closing blocks (channel, states it began from, optimised states, outcomes).
std::string join_reports(const std::string& start, const std::string& refinement) {
    const std::string closing = "\n\nThe Kraus Operators";
    const std::size_t start_end = start.find(closing);
    const std::size_t header_end = refinement.find("\n\n");
    const std::size_t refinement_end = refinement.find(closing);
    if (start_end == std::string::npos || header_end == std::string::npos ||
        refinement_end == std::string::npos)
        return refinement;
    return start.substr(0, start_end) +
           refinement.substr(header_end + 2, refinement_end - header_end - 2) +
           refinement.substr(refinement_end);
}

// A point of the search kept outside a problem: its states and rank-one POVM rows.
struct KeptPoint {
    int J = 0, K = 0;
    ComplexMatrix3D states;  // J x N x N
    ComplexMatrix A_dagger;  // K x N
};

// The refinement of a start's point within J states and K outcomes: its states that carry
// distinct information (gathered into at most J), its POVM rows (gathered into at most K), then
// the search again from there at the plan's tight tolerance, in stretches shorter than an
// attempt's limit of iterations, until a stretch converges or gains nothing. `problem` (a copy
// of the prototype) receives the result; the summary's report joins the start's.
RunSummary refine_start(MutInf& problem, const StartResult& start, const SearchPlan& plan,
                        SharedProgress& progress, int index, int J, int K) {
    const int N = problem.N;
    KeptPoint point;
    problem.UpdaterhoDimension(start.J, N);
    problem.K = start.K;
    copy_blocks(problem.rho, start.states, start.J, N);
    point.A_dagger = start.A_dagger;
    problem.calc_prob_table(point.A_dagger, problem.rho);
    merge_input_states(problem, plan.min_prior, J);
    problem.calc_prob_table(point.A_dagger, problem.rho);
    gather_POVM_rows(problem, point.A_dagger, K);
    point.J = problem.J;
    point.K = problem.K;
    for (int j = 0; j < point.J; ++j) {
        const double trace = problem.cal_trace(problem.rho[j]).real();
        problem.scalar_times_matrix(problem.rho[j], 1 - plan.mixing, problem.rho[j]);
        for (int n = 0; n < N; ++n) problem.rho[j][n][n] += plan.mixing * trace / N;
    }
    point.states = problem.rho;

    RunOptions options;
    options.seed = start.summary.seed;
    options.write_report = false;
    options.max_attempts = 1;
    int iterations = 0;
    RunObserver shared = progress.observer_for(index);
    options.observer = [&](int attempt, int iteration, double mutual_information) {
        iterations = iteration;
        return shared(attempt, iteration, mutual_information) && iteration < plan.stretch;
    };
    options.make_start = [&](MutInf& p, ComplexMatrix& A_dagger, ComplexMatrix3D& rho) {
        for (int k = 0; k < p.K; ++k)
            for (int n = 0; n < N; ++n) A_dagger[k][n] = point.A_dagger[k][n];
        copy_blocks(rho, point.states, p.J, N);
    };
    options.keep_result = [&](const ComplexMatrix& A_dagger) { point.A_dagger = A_dagger; };
    const double tolerance = problem.tolerance;
    problem.tolerance = plan.polish_tolerance;
    RunSummary summary;
    std::string report = start.summary.report_text;
    double reached = -1;
    MutInf last_valid = problem;
    for (int stretch = 0; stretch < plan.stretches; ++stretch) {
        problem.J = point.J;
        problem.K = point.K;
        RunSummary stretch_summary = problem.calcMutualInformation(options);
        if (!stretch_summary.has_result() || !has_valid_states(problem)) {
            // The stretch went astray: the last valid point stands.
            problem = last_valid;
            break;
        }
        summary = stretch_summary;
        last_valid = problem;
        report = join_reports(report, summary.report_text);
        const bool more = summary.outcome == RunOutcome::stopped && !progress.stopped() &&
                          iterations >= plan.stretch &&
                          summary.mutual_information - reached > plan.polish_gain;
        if (!more) break;
        reached = summary.mutual_information;
        point.states = problem.rho;
    }
    if (summary.has_result() && !progress.stopped()) summary.outcome = RunOutcome::converged;
    problem.tolerance = tolerance;
    summary.report_text = report;
    return summary;
}

// Leaves a start's own result in the problem.
void take_start_point(MutInf& problem, const StartResult& start) {
    const int N = problem.N;
    problem.UpdaterhoDimension(start.J, N);
    copy_blocks(problem.rho, start.states, start.J, N);
    problem.UpdatePOVMDimension(start.merged_K, N);
    problem.K = start.merged_K;
    copy_blocks(problem.POVM, start.POVM, start.merged_K, N);
    problem.MI = start.summary.mutual_information;
}

std::string fixed_bits(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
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

    const SearchPlan plan = make_plan(problem);
    const int seed = options.seed ? *options.seed : static_cast<int>(std::time(nullptr));
    int threads = options.threads;
    if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
    if (threads <= 0) threads = 1;
    const int fixed = options.starts > 1 ? options.starts : 0;
    const int most = fixed ? fixed : plan.max_starts;
    const MutInf prototype = problem;
    SharedProgress progress(options);

    std::vector<StartResult> results;
    while (static_cast<int>(results.size()) < most && !progress.stopped()) {
        const int first = static_cast<int>(results.size());
        const int count = fixed ? most - first : std::min(plan.batch, most - first);
        std::vector<StartResult> batch =
            run_starts(prototype, first, count, threads, seed, plan, options, progress);
        for (StartResult& r : batch) {
            if (r.summary.outcome == RunOutcome::invalid_channel) {
                RunSummary summary = r.summary;
                summary.seed = seed;
                return summary;
            }
            results.push_back(std::move(r));
        }
        if (fixed) break;
        double best = -std::numeric_limits<double>::infinity();
        for (const StartResult& r : results) best = std::max(best, r.value());
        if (static_cast<int>(results.size()) >= plan.min_starts &&
            agreeing_with(results, best, plan.agreement) >= plan.enough_agreeing)
            break;
    }

    RunSummary summary;
    summary.seed = seed;
    summary.report_path = problem.output_file;
    summary.starts = static_cast<int>(results.size());
    // Every start checked the same channel: its warnings are said once.
    if (!results.empty()) summary.warnings = results.front().summary.warnings;
    for (const StartResult& r : results)
        summary.start_values.push_back(r.summary.has_result() ? r.summary.mutual_information
                                                              : std::nan(""));

    // The best start (the earlier on a tie), refined within J states and K outcomes; the first
    // start, searched at those sizes, when it is better than the refinement.
    int best = -1;
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].summary.has_result() &&
            (best < 0 || results[i].value() > results[best].value()))
            best = static_cast<int>(i);
    if (best < 0) {
        summary.outcome = RunOutcome::no_valid_point;
        summary.message = "No valid point found in " + std::to_string(summary.starts) +
                          " starts; no report was written.";
        return summary;
    }
    const int J = problem.J, K = std::max(problem.K, problem.N);
    const StartResult& winner = results[best];
    MutInf refined = prototype;
    RunSummary polished;
    if (!progress.stopped()) polished = refine_start(refined, winner, plan, progress, best, J, K);
    const StartResult& first = results[0];
    const auto fits = [&](const StartResult& r) {
        return r.summary.has_result() && r.J <= J && r.merged_K <= K;
    };
    const StartResult* chosen = &winner;
    if (polished.has_result() &&
        (!fits(first) || polished.mutual_information >= first.summary.mutual_information)) {
        problem = refined;
        summary.report_text = polished.report_text;
        summary.outcome = RunOutcome::converged;
        summary.mutual_information = polished.mutual_information;
    } else {
        // Stopped, or the refinement fell short: the start's own point, when it fits.
        if (!fits(winner)) chosen = &first;
        if (!fits(*chosen)) {
            summary.outcome = RunOutcome::no_valid_point;
            summary.message = "No valid point found within " + std::to_string(J) + " states and " +
                              std::to_string(K) + " outcomes; no report was written.";
            return summary;
        }
        take_start_point(problem, *chosen);
        summary.report_text = chosen->summary.report_text;
        summary.outcome = chosen->summary.outcome;
        summary.mutual_information = chosen->summary.mutual_information;
    }
    if (progress.stopped()) summary.outcome = RunOutcome::stopped;
    // A stopped run has not searched the larger point within J and K: nothing to say of it.
    if (!progress.stopped() && winner.value() > summary.mutual_information + plan.agreement)
        summary.warnings.push_back("A point with more than " + std::to_string(J) + " states or " +
                                   std::to_string(K) + " outcomes reached " +
                                   fixed_bits(winner.value()) +
                                   " bits; raise J or K to search it.");
    summary.attempts = chosen->summary.attempts;
    summary.iterations = chosen->summary.iterations;
    summary.agreeing_starts = agreeing_with(results, chosen->value(), plan.agreement);
    std::string message =
        (summary.outcome == RunOutcome::converged ? "Maximal mutual information "
                                                  : "Stopped at mutual information ") +
        fixed_bits(summary.mutual_information) + " bits (best of " +
        std::to_string(summary.starts) + " starts; " + std::to_string(summary.agreeing_starts) +
        " reached it; seed " + std::to_string(seed) + ")";
    if (options.write_report) {
        summary.report_written =
            write_report_file(problem.output_file, summary.report_text, summary.report_error);
        if (!summary.report_written)
            message += "; the report could not be written to " + problem.output_file + ": " +
                       summary.report_error;
        summary.report_text.clear();
    }
    summary.message = message + ".";
    return summary;
}
