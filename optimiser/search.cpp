// The search: checks, the problem's sizes and held sides, independent starts of one local
// ascent until enough agree, and the winner into the problem and its report.
#include "optimiser/search.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "io/report.h"
#include "model/channel_check.h"
#include "model/hermitian_channel.h"
#include "optimiser/multistart.h"
#include "optimiser/random.h"
#include "optimiser/result_check.h"
#include "optimiser/starts.h"

namespace {

// Unless the threads are given, problems with fewer multiply-adds than this in one evaluation
// (J K N^2) run their starts on one thread: a start then takes about a millisecond or less,
// less than a second thread would cost in starts begun and not needed.
constexpr long long smallest_parallel_work = 1024;
constexpr long long largest_work_for_two_kicks = 32LL * 32 * 32 * 32;

// Progress of every start reaches the caller's observer one call at a time; once it asks to
// stop, or the caller's stop_requested holds, every start ends at its best point within one
// evaluation and no start is added.
class SharedProgress {
  public:
    explicit SharedProgress(const RunOptions& options) : options_(options) {}

    bool report(int start, int iteration, double mutual_information) {
        if (stopped()) return false;
        if (!options_.start_observer && !options_.observer) return true;
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped()) return false;
        const bool go_on =
            options_.start_observer
                ? options_.start_observer(start + 1, 1, iteration, mutual_information)
                : options_.observer(1, iteration, mutual_information);
        if (!go_on) stop_ = true;
        return go_on;
    }
    // Asked between evaluations by every start; a stop, once seen, holds for the whole run.
    bool stopped() {
        if (!stop_ && options_.stop_requested && options_.stop_requested()) stop_ = true;
        return stop_;
    }
    // Whether a stop ended the run: one that came after every start had ended does not count.
    bool stop_seen() const { return stop_; }

  private:
    const RunOptions& options_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
};

// The classic single search, its observer also watching the caller's stop flag.
RunSummary classic_search(MutInf& problem, const RunOptions& options) {
    RunOptions single = options;
    single.observer = [&options](int attempt, int iteration, double mutual_information) {
        if (options.stop_requested && options.stop_requested()) return false;
        if (options.start_observer)
            return options.start_observer(1, attempt, iteration, mutual_information);
        return !options.observer || options.observer(attempt, iteration, mutual_information);
    };
    RunSummary summary = problem.calcMutualInformation(single);
    if (summary.has_result()) summary.start_values = {summary.mutual_information};
    return summary;
}

std::string count_warning(const char* file, int held, const char* noun, const char* size,
                          int problem_size) {
    return std::string("The ") + file + " file holds " + counted(held, noun) + ", in place of " +
           size + " = " + std::to_string(problem_size) + ".";
}

// The single-use Kraus operators made exactly trace preserving, K_m S^-1/2 with
// S = sum_m K_m^dagger K_m, when they are so only approximately (the channel check's warning
// band): otherwise the values found are not mutual information and may exceed log2 N.
ComplexMatrix3D exactly_trace_preserving(ComplexMatrix3D kraus, int D) {
    Eigen::MatrixXcd S = Eigen::MatrixXcd::Zero(D, D);
    for (const ComplexMatrix& K : kraus)
        for (int r = 0; r < D; ++r)
            for (int c = 0; c < D; ++c)
                for (int i = 0; i < D; ++i) S(r, c) += std::conj(K[i][r]) * K[i][c];
    const Eigen::MatrixXcd root =
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd>(S).operatorInverseSqrt();
    for (ComplexMatrix& K : kraus) {
        ComplexMatrix scaled(D, D);
        for (int r = 0; r < D; ++r)
            for (int c = 0; c < D; ++c)
                for (int i = 0; i < D; ++i) scaled[r][c] += K[r][i] * root(i, c);
        K = std::move(scaled);
    }
    return kraus;
}

// The one sentence of a result.
std::string result_sentence(const HeldMatrices& held, bool stopped, double bits, int starts,
                            int agreeing, int seed) {
    std::string what;
    if (held.states && held.outcomes)
        return "Mutual information of the held states and POVM outcomes: " + fixed_bits(bits) +
               " bits";
    if (held.states)
        what = "Accessible information of the held states";
    else if (held.outcomes)
        what = "Largest mutual information with the held POVM outcomes";
    else
        what = stopped ? "Stopped at mutual information" : "Maximal mutual information";
    if (held.any()) what += stopped ? " when stopped:" : ":";
    return what + " " + fixed_bits(bits) + " bits (best of " + counted(starts, "start") + "; " +
           std::to_string(agreeing) + " reached it; seed " + std::to_string(seed) + ")";
}

// Leaves the winner's point in the problem (states, outcomes, MI; searched rank-one outcomes
// merged) and writes its report: the header, its iterations, the channel and states, the
// outcomes before and after merging.
// `report` may be null: then no report is made.
void take_point(MutInf& problem, const StartOutcome& winner, const HeldMatrices& held, double bits,
                int seed, RunReport* report) {
    const AscentResult& r = winner.result;
    const int J = problem.J, K = problem.K, N = problem.N;
    if (report) {
        report->write_header(problem, seed);
        for (const auto& [iteration, value] : winner.log) report->write_progress(iteration, value);
    }
    if (held.states)
        for (int j = 0; j < J; ++j) problem.rho[j] = (*held.states)[j];
    else
        problem.rho = r.point.rho;
    if (report)
        report->write_channel_and_states(problem, held.states ? *held.states : winner.initial_rho);
    problem.prob_table = r.prob_table;
    problem.MI = problem.new_MI = bits;
    if (held.outcomes) {
        for (int k = 0; k < K; ++k) problem.POVM[k] = (*held.outcomes)[k];
        if (report) report->write_outcomes_before_merging(problem);
    } else {
        for (int k = 0; k < K; ++k) {
            problem.POVM[k] = ComplexMatrix(N, N);
            problem.outer_product_add(problem.POVM[k], r.point.A_dagger[k], r.point.A_dagger[k]);
        }
        if (report) report->write_outcomes_before_merging(problem);
        problem.merge_POVM_outcomes();
    }
    if (report) report->write_outcomes_after_merging(problem);
}

}  // namespace

RunSummary run_search(MutInf& problem, const RunOptions& options, const HeldMatrices& given) {
    if (options.starts == 1 && !given.any()) return classic_search(problem, options);

    RunSummary summary;
    summary.report_path = problem.output_file;
    const auto refuse = [&](const std::string& why) {
        summary.outcome = RunOutcome::invalid_channel;
        summary.message = why;
        return summary;
    };
    // The sizes of the run: a held side's count replaces the problem's; a searched POVM has at
    // least N rank-one outcomes.
    const int N = problem.N;
    const auto count_of = [](const std::optional<ComplexMatrix3D>& matrices, int otherwise) {
        if (!matrices) return otherwise;
        const int count = static_cast<int>(matrices->size());
        // A count out of range is left to the held checks, which name it.
        return count >= 1 && count <= MutInf::largest_size ? count : otherwise;
    };
    {
        MutInf sized = problem;
        sized.J = count_of(given.states, problem.J);
        sized.K = count_of(given.outcomes, problem.K);
        if (std::string fault = problem_size_fault(sized); !fault.empty()) return refuse(fault);
    }
    ChannelCheck check = check_channel(problem);
    if (!check.refusal.empty()) return refuse(check.refusal);
    const bool approximately_trace_preserving = !check.warnings.empty();
    if (given.states)
        if (std::string fault = held_states_fault(*given.states, N, given.states_tolerances);
            !fault.empty())
            return refuse(fault);
    if (given.outcomes)
        if (std::string fault = held_outcomes_fault(*given.outcomes, N, given.outcomes_tolerances);
            !fault.empty())
            return refuse(fault);
    summary.warnings = std::move(check.warnings);

    HeldMatrices held = given;
    for (const auto& [matrices, tolerances, what] :
         {std::tuple(&held.states, held.states_tolerances, "states"),
          std::tuple(&held.outcomes, held.outcomes_tolerances, "POVM outcomes")}) {
        if (!*matrices) continue;
        if (tolerances.sum != exact_held_input.sum)
            summary.warnings.push_back(std::string("The held ") + what +
                                       " were checked to the rounding of a run report's "
                                       "numbers (1e-4), not to 1e-9.");
        const std::string repaired = matrices == &held.states ? make_states_exact(**matrices, N)
                                                              : make_outcomes_exact(**matrices, N);
        if (!repaired.empty()) summary.warnings.push_back(repaired);
    }
    const int run_J = held.states ? static_cast<int>(held.states->size()) : problem.J;
    const int run_K =
        held.outcomes ? static_cast<int>(held.outcomes->size()) : std::max(problem.K, N);
    if (held.states && run_J != problem.J)
        summary.warnings.push_back(count_warning("states", run_J, "state", "J", problem.J));
    if (held.outcomes && run_K != problem.K)
        summary.warnings.push_back(count_warning("POVM", run_K, "outcome", "K", problem.K));
    problem.UpdaterhoDimension(run_J, N);
    problem.UpdatePOVMDimension(run_K, N);
    problem.K = run_K;  // held outcomes may be fewer than N: they need no rank-one form
    problem.fit_stores();

    ChannelProblem channel_sizes = channel_problem(problem);
    channel_sizes.K = run_K;
    if (approximately_trace_preserving) {
        channel_sizes.kraus = exactly_trace_preserving(channel_sizes.kraus, problem.D);
        summary.warnings.push_back(
            "The search used the Kraus operators made exactly trace preserving, K_m S^-1/2 with "
            "S = sum K^dagger K.");
    }
    const HermitianChannel channel(channel_sizes.kraus, problem.D, problem.C, N);

    const int seed = options.seed ? *options.seed : static_cast<int>(std::time(nullptr));
    summary.seed = seed;
    SearchPlan plan;
    plan.agreement = options.tolerance.value_or(plan.agreement);
    plan.bound_ends_run = held.outcomes && !held.states;
    AscentSettings settings;
    settings.stop.small_gains.gain = 1e-4 * plan.agreement;
    settings.agreement_tolerance = plan.agreement;
    settings.lbfgs.plain_gradient_percentage = problem.DG_percentage;
    const bool both_held = held.states && held.outcomes;
    const bool automatic = options.starts <= 0 && !both_held;
    const int count = both_held ? 1 : automatic ? plan.max_starts : options.starts;
    int threads = options.threads;
    if (threads <= 0) {
        const long long work = 1LL * run_J * run_K * N * N;
        threads = work < smallest_parallel_work
                      ? 1
                      : static_cast<int>(std::thread::hardware_concurrency());
    }
    threads = std::max(threads, 1);
    // Kicks are for joint local maxima, which the measurement check cannot see: the product
    // of the single-use optimum of amplitude damping 0.9 used twice (a kick leaves it for the
    // optimum about seven times in ten), log2 3 - 1 bits of the V-type qutrit channel. Two
    // kicks in a row that gain nothing end a start; above N = 32, where a kick costs about
    // half a start, one.
    settings.kicks = 1LL * run_J * run_K * N * N <= largest_work_for_two_kicks ? 2 : 1;

    // One objective per start (it holds its own work space); the held sides are blocks
    // without parameters.
    const auto make_objective = [&] {
        return Objective(
            channel,
            held.states ? StateBlock::held(*held.states) : StateBlock::searched(run_J, N, 1),
            held.outcomes ? OutcomeBlock::held(*held.outcomes) : OutcomeBlock::searched(run_K, N));
    };
    SharedProgress progress(options);
    const MutInf prototype = problem;
    const StartFunction start = [&](int index, const std::function<double()>& best_of_earlier,
                                    const std::function<bool()>& needed) {
        const std::uint64_t start_seed = index == 0
                                             ? static_cast<std::uint32_t>(seed)
                                             : mixed_seed(static_cast<std::uint32_t>(seed), index);
        Point point;
        if (index == 0) {
            MutInf copy = prototype;
            point = classic_start(copy, seed);
        } else if (index == 1 && !held.any()) {
            point = product_start(channel_sizes, start_seed);
        } else {
            point = spread_start(run_J, run_K, N, start_seed);
        }
        StartOutcome outcome;
        outcome.initial_rho = point.rho;
        Objective objective = make_objective();
        AscentSettings start_settings = settings;
        start_settings.revival_seed = start_seed ^ 0x5851F42D4C957F2Dull;
        start_settings.lbfgs.seed = start_seed;
        start_settings.best_of_other_starts = best_of_earlier;
        start_settings.stop.stop = [&progress, &needed] { return progress.stopped() || !needed(); };
        start_settings.observer = [&](int iteration, double mutual_information) {
            outcome.log.emplace_back(iteration, mutual_information);
            return needed() && progress.report(index, iteration, mutual_information);
        };
        outcome.result = ascend(objective, point, start_settings);
        return outcome;
    };
    const std::vector<StartOutcome> starts =
        run_starts(start, plan, count, automatic, threads, [&] { return progress.stopped(); });

    // Rounding may put a value a hair outside what is possible: 0 <= I <= log2 min(J, K, N).
    const double most = std::log2(static_cast<double>(std::min({run_J, run_K, N})));
    const auto possible = [most](double bits) { return std::clamp(bits, 0.0, most); };
    summary.starts = static_cast<int>(starts.size());
    for (const StartOutcome& s : starts)
        summary.start_values.push_back(s.has_result() ? possible(s.value()) : std::nan(""));
    // The best start, the earlier on a tie.
    int winner = -1;
    for (std::size_t i = 0; i < starts.size(); ++i)
        if (starts[i].has_result() && (winner < 0 || starts[i].value() > starts[winner].value()))
            winner = static_cast<int>(i);
    if (winner < 0) {
        problem.MI = 0;
        summary.outcome = RunOutcome::no_valid_point;
        summary.message = "No valid point found in " + counted(summary.starts, "start") +
                          "; no report was written.";
        return summary;
    }
    const StartOutcome& won = starts[winner];
    const double bits = possible(won.value());
    // The checks cost up to a few hundred eigen decompositions of N x N: a stopped run, whose
    // caller wants it to end now, goes without them.
    if (!progress.stop_seen()) {
        Objective objective = make_objective();
        const ResultCheck check = check_result(objective, won.result.point, bits, plan.agreement);
        summary.measurement_bound = check.measurement_bound;
        summary.holevo_chi = check.holevo_chi;
        summary.check = check.sentence;
    }
    RunReport report(problem.output_file);
    const bool reported = options.write_report || options.keep_report_text;
    take_point(problem, won, held, bits, seed, reported ? &report : nullptr);
    const bool stopped = progress.stop_seen();
    summary.outcome = stopped ? RunOutcome::stopped : RunOutcome::converged;
    summary.mutual_information = bits;
    summary.attempts = 1;
    summary.iterations = won.result.iterations;
    summary.agreeing_starts = agreeing_with(starts, won.value(), plan.agreement);
    std::string message =
        result_sentence(held, stopped, bits, summary.starts, summary.agreeing_starts, seed);
    if (options.write_report) {
        summary.report_written = report.commit();
        summary.report_error = report.error();
        if (!summary.report_written)
            message += "; the report could not be written to " + problem.output_file + ": " +
                       summary.report_error;
    } else if (options.keep_report_text) {
        summary.report_text = report.text();
    }
    summary.message = message + ".";
    return summary;
}
