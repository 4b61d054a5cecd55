// The search, in the order it runs: plan the run from the prepared request, run the starts,
// choose the winner, check it, take its point into the result; the report afterwards.
#include "optimiser/search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "io/atomic_file.h"
#include "io/report.h"
#include "model/channel_check.h"
#include "model/hermitian_channel.h"
#include "optimiser/holevo_capacity.h"
#include "optimiser/multistart.h"
#include "optimiser/result_check.h"
#include "optimiser/starts.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Unless the threads are given, problems with fewer multiply-adds than this in one evaluation
// (J K N^2) run their starts on one thread: a start then takes about a millisecond or less,
// less than a second thread would cost in starts begun and not needed.
constexpr long long smallest_parallel_work = 1024;
constexpr long long largest_work_for_two_kicks = 32LL * 32 * 32 * 32;
// Problems up to this work and dimension (amplitude damping used twice with J = K = 4: 3 ms a
// run) run every start an automatic count allows, and the checks, in some tens of
// milliseconds. The dimension counts too: three uses of amplitude damping with J = K = 2 (the
// same work, N = 8) take 0.13 s a run.
constexpr long long largest_brief_work = 256;
constexpr int largest_brief_dimension = 4;

long long work_of(const ChannelProblem& sizes) {
    return 1LL * sizes.J * sizes.K * sizes.N * sizes.N;
}

// Everything the run derives from its request, decided in one place: how many starts on how
// many threads, when they agree, and how each one climbs and stops.
struct RunPlan {
    SearchPlan starts;
    AscentSettings ascent;
    int count = 0;           // starts to run, or the most of them when automatic
    bool automatic = false;  // until enough starts agree
    int threads = 1;
};

RunPlan plan_run(const PreparedSearch& prepared) {
    const SearchRequest& request = prepared.request;
    const HeldMatrices& held = prepared.held;
    const ChannelProblem& sizes = prepared.channel;
    const long long work = work_of(sizes);
    RunPlan plan;
    plan.starts.agreement = request.settings.tolerance;
    plan.starts.bound_ends_run = held.outcomes && !held.states;
    plan.ascent.stop.small_gains.gain = 1e-4 * plan.starts.agreement;
    plan.ascent.agreement_tolerance = plan.starts.agreement;
    plan.ascent.lbfgs.plain_gradient_percentage = request.settings.DG_percentage;
    // Kicks are for joint local maxima, which the measurement check cannot see: the product
    // of the single-use optimum of amplitude damping 0.9 used twice (a kick leaves it for the
    // optimum about seven times in ten), log2 3 - 1 bits of the V-type qutrit channel. Two
    // kicks in a row that gain nothing end a start; above N = 32, where a kick costs about
    // half a start, one. A qubit channel used once gets none: on 1,500 random ones (two to
    // four Kraus operators, J = K = 2 to 4, four to ten seeds each) and amplitude damping
    // 0.05 to 0.97 runs without kicks found every value the runs with them found, and the
    // kicks took a third of each run.
    const bool one_qubit = sizes.N == 2 && sizes.output_N() == 2;
    plan.ascent.kicks = one_qubit ? 0 : work <= largest_work_for_two_kicks ? 2 : 1;
    // Where both sides are searched, a start whose capacity bound meets its value is the global
    // optimum: it ends without revivals or kicks, and ends the run.
    plan.ascent.capacity_proof = !held.any();
    const bool both_held = held.states && held.outcomes;
    plan.automatic = request.starts <= 0 && !both_held;
    plan.count = both_held ? 1 : plan.automatic ? plan.starts.max_starts : request.starts;
    plan.threads = request.threads <= 0 && work < smallest_parallel_work
                       ? 1
                       : threads_at_once(request.threads);
    // An automatic count mostly ends with its first starts (the least the rule asks for, or one
    // proven start), so unless the threads are given no more run at once: more would run starts
    // that are not needed and slow those that are, which share the memory's bandwidth
    // (depolarising used six times, N = 64: 13 s on 15 threads, 9 s on 2 or 3).
    if (request.threads <= 0 && plan.automatic)
        plan.threads =
            std::min(plan.threads, std::max(plan.starts.min_starts, plan.starts.enough_agreeing));
    return plan;
}

// Progress of every start reaches the request's callback one call at a time; once it asks to
// stop, or the stop flag holds, every start ends at its best point within one evaluation and no
// start is added.
class SharedProgress {
  public:
    explicit SharedProgress(const SearchRequest& request) : request_(request) {}

    bool report(int start, int iteration, double mutual_information) {
        if (stopped()) return false;
        if (!request_.progress) return true;
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped()) return false;
        const bool go_on = request_.progress(start + 1, 1, iteration, mutual_information);
        if (!go_on) stop_ = true;
        return go_on;
    }
    // Asked between evaluations by every start; a stop, once seen, holds for the whole run.
    bool stopped() {
        if (!stop_ && request_.stop && request_.stop()) stop_ = true;
        return stop_;
    }
    // Whether a stop ended the run: one that came after every start had ended does not count.
    bool stop_seen() const { return stop_; }

  private:
    const SearchRequest& request_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
};

// One objective per start (it holds its own work space); the held sides are blocks without
// parameters.
Objective objective_of(const PreparedSearch& prepared, const HermitianChannel& channel) {
    const HeldMatrices& held = prepared.held;
    const ChannelProblem& sizes = prepared.channel;
    return Objective(
        channel,
        held.states ? StateBlock::held(*held.states) : StateBlock::searched(sizes.J, sizes.N, 1),
        held.outcomes ? OutcomeBlock::held(*held.outcomes)
                      : OutcomeBlock::searched(sizes.K, sizes.output_N()));
}

std::vector<StartOutcome> run_the_starts(const PreparedSearch& prepared, const RunPlan& plan,
                                         const HermitianChannel& channel,
                                         SharedProgress& progress) {
    const StartFunction start = [&](int index, const std::function<double()>& best_of_earlier,
                                    const std::function<bool()>& needed) {
        const Point point = start_point(index, prepared.problem, prepared.channel,
                                        prepared.held.any(), prepared.seed);
        StartOutcome outcome;
        outcome.initial_rho = point.rho;
        Objective objective = objective_of(prepared, channel);
        AscentSettings settings = plan.ascent;
        const std::uint64_t seed = start_seed(prepared.seed, index);
        settings.revival_seed = seed ^ 0x5851F42D4C957F2Dull;
        settings.lbfgs.seed = seed;
        settings.best_of_other_starts = best_of_earlier;
        settings.stop.stop = [&progress, &needed] { return progress.stopped() || !needed(); };
        settings.observer = [&](int iteration, double mutual_information) {
            outcome.log.emplace_back(iteration, mutual_information);
            return needed() && progress.report(index, iteration, mutual_information);
        };
        outcome.result = ascend(objective, point, settings);
        return outcome;
    };
    return run_starts(start, plan.starts, plan.count, plan.automatic, plan.threads,
                      [&] { return progress.stopped(); });
}

// The best start, the earlier on a tie; -1 when none has a result.
int choose_winner(const std::vector<StartOutcome>& starts) {
    int winner = -1;
    for (std::size_t i = 0; i < starts.size(); ++i)
        if (starts[i].has_result() && (winner < 0 || starts[i].value() > starts[winner].value()))
            winner = static_cast<int>(i);
    return winner;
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

// The point of a problem after a run into the result: its states, priors, outcomes and table.
void take_problem_point(const MutInf& problem, SearchResult& result) {
    result.J = problem.J;
    result.K = problem.K;
    result.states.assign(problem.rho.begin(), problem.rho.begin() + problem.J);
    result.povm.assign(problem.POVM.begin(), problem.POVM.begin() + problem.K);
    result.priors.clear();
    for (int j = 0; j < problem.J; ++j)
        result.priors.push_back(problem.cal_trace(problem.rho[j]).real());
    result.prob_table = problem.prob_table;
}

// The winner's point into the result: the held sides as given, searched rank-one outcomes
// built and merged; and what the report needs of it. Returns the mutual information (bits) of
// the result's table, the table of its states and its merged outcomes.
double take_winner(const PreparedSearch& prepared, const StartOutcome& winner, double bits,
                   SearchResult& result) {
    const AscentResult& r = winner.result;
    const HeldMatrices& held = prepared.held;
    MutInf problem = prepared.problem;
    const int J = problem.J, K = problem.K, N = prepared.channel.output_N();
    if (held.states)
        for (int j = 0; j < J; ++j) problem.rho[j] = (*held.states)[j];
    else
        problem.rho = r.point.rho;
    problem.prob_table = r.prob_table;
    problem.MI = problem.new_MI = bits;
    problem.N = N;  // the outcomes' dimension while they are built and merged
    for (int k = 0; k < K; ++k) {
        if (held.outcomes) {
            problem.POVM[k] = (*held.outcomes)[k];
        } else {
            problem.POVM[k] = ComplexMatrix(N, N);
            problem.outer_product_add(problem.POVM[k], r.point.A_dagger[k], r.point.A_dagger[k]);
        }
    }
    problem.N = prepared.problem.N;
    // The report's Kraus operators of a channel between spaces of different dimension, D_out x D,
    // as the search used them: Cap holds none of them.
    if (prepared.channel.rectangular())
        for (int m = 0; m < problem.M; ++m) problem.Cap[0][m] = prepared.channel.kraus[m];
    auto material = std::make_shared<SearchResult::ReportMaterial>();
    material->problem = std::make_shared<const MutInf>(problem);
    material->initial_states = held.states ? *held.states : winner.initial_rho;
    material->log = winner.log;
    if (prepared.channel.rectangular()) {
        material->D_out = prepared.channel.output_D();
        material->N_out = N;
    }
    result.report_material = std::move(material);
    if (!held.outcomes) {
        // The outcomes' dimension for the merge, the states' again for the priors.
        problem.N = N;
        problem.merge_POVM_outcomes();
        problem.N = prepared.problem.N;
    }
    take_problem_point(problem, result);
    return problem.calc_MI_from_prob_table(problem.prob_table);
}

// The classic single search on a copy of the prepared problem; its report's text is kept.
SearchResult classic_search(const PreparedSearch& prepared) {
    const SearchRequest& request = prepared.request;
    MutInf problem = prepared.problem;
    RunOptions single;
    single.seed = prepared.seed;
    single.write_report = false;
    single.stop_requested = request.stop;
    single.observer = [&request](int attempt, int iteration, double mutual_information) {
        if (request.stop && request.stop()) return false;
        return !request.progress || request.progress(1, attempt, iteration, mutual_information);
    };
    const Clock::time_point began = Clock::now();
    RunSummary summary = problem.calcMutualInformation(single);
    SearchResult result;
    result.starts_seconds = seconds_since(began);
    result.outcome = summary.outcome;
    result.message = summary.message;
    result.warnings = std::move(summary.warnings);
    result.seed = summary.seed;
    result.attempts = summary.attempts;
    result.iterations = summary.iterations;
    result.tolerance = request.settings.tolerance;
    result.N = result.N_out = problem.N;
    result.J = problem.J;
    result.K = problem.K;
    if (!summary.has_result()) return result;
    result.mutual_information = summary.mutual_information;
    result.start_values = {summary.mutual_information};
    take_problem_point(problem, result);
    auto material = std::make_shared<SearchResult::ReportMaterial>();
    material->text = std::move(summary.report_text);
    result.report_material = std::move(material);
    return result;
}

// The Holevo capacity of the prepared channel: the ensemble found and both bounds.
SearchResult holevo_capacity_search(const PreparedSearch& prepared) {
    const Clock::time_point began = Clock::now();
    const ChannelProblem& sizes = prepared.channel;
    const HermitianChannel channel(sizes);
    const double tolerance = prepared.request.settings.tolerance;
    const int most = prepared.request.starts > 0 ? prepared.request.starts : 16;
    const HolevoCapacity found =
        holevo_capacity(channel, sizes.J, tolerance, static_cast<std::uint64_t>(prepared.seed),
                        most, prepared.request.stop);

    SearchResult result;
    result.holevo_capacity_asked = true;
    result.starts_seconds = seconds_since(began);
    result.warnings = prepared.warnings;
    result.seed = prepared.seed;
    result.tolerance = tolerance;
    result.starts = found.starts;
    result.N = sizes.N;
    result.N_out = sizes.output_N();
    result.J = sizes.J;
    result.K = 0;
    if (found.ensemble.empty()) {
        result.outcome = RunOutcome::no_valid_point;
        result.message = "No valid ensemble found in " + counted(found.starts, "start") + ".";
        return result;
    }
    result.outcome = found.stopped ? RunOutcome::stopped : RunOutcome::converged;
    result.states = found.ensemble;
    result.J = static_cast<int>(found.ensemble.size());
    for (const ComplexMatrix& state : found.ensemble) {
        double trace = 0;
        for (int i = 0; i < sizes.N; ++i) trace += state[i][i].real();
        result.priors.push_back(trace);
    }
    result.holevo_capacity = found.bits;
    result.holevo_capacity_upper = found.upper_bound;
    result.holevo_capacity_bound_agreed = found.bound_agreed;
    result.holevo_capacity_met = found.met;
    result.message = std::string(found.stopped ? "Holevo capacity stopped"
                                 : found.met   ? "Holevo capacity found"
                                               : "Holevo capacity bounded") +
                     " after " + counted(found.starts, "start") + " with seed " +
                     std::to_string(prepared.seed) + ".";
    return result;
}

// A result without a point: a run stopped before it had one, or one that ran out of memory.
SearchResult without_point(const PreparedSearch& prepared, std::string message) {
    SearchResult result;
    result.outcome = RunOutcome::no_valid_point;
    result.seed = prepared.seed;
    result.N = prepared.channel.N;
    result.J = prepared.channel.J;
    result.K = prepared.channel.K;
    result.warnings = prepared.warnings;
    result.starts = 0;
    result.message = std::move(message);
    return result;
}

constexpr const char* stopped_before_a_point =
    "Stopped before a valid point was found; no report was written.";
constexpr const char* out_of_memory =
    "The run ran out of memory (an allocation failed); no report was written.";

// The default search: the starts, the winner, its checks and its point.
SearchResult default_search(const PreparedSearch& prepared) {
    const Clock::time_point began = Clock::now();
    const RunPlan plan = plan_run(prepared);
    const ChannelProblem& sizes = prepared.channel;
    SharedProgress progress(prepared.request);
    // The stop reaches inside the channel's construction and applications (seconds each for
    // D = 64): an evaluation it cuts short has no value.
    const HermitianChannel channel(sizes, [&progress] { return progress.stopped(); });
    if (channel.stopped()) return without_point(prepared, stopped_before_a_point);
    const std::vector<StartOutcome> starts = run_the_starts(prepared, plan, channel, progress);

    SearchResult result;
    result.starts_seconds = seconds_since(began);
    result.warnings = prepared.warnings;
    result.seed = prepared.seed;
    result.tolerance = plan.starts.agreement;
    result.N = sizes.N;
    result.N_out = sizes.output_N();
    result.J = sizes.J;
    result.K = sizes.K;
    result.held_states = prepared.held.states.has_value();
    result.held_povm = prepared.held.outcomes.has_value();
    result.starts = static_cast<int>(starts.size());
    // Rounding may put a value a hair outside what is possible:
    // 0 <= I <= log2 min(J, K, N, N_out).
    const double most =
        std::log2(static_cast<double>(std::min({sizes.J, sizes.K, sizes.N, sizes.output_N()})));
    const auto possible = [most](double bits) { return std::clamp(bits, 0.0, most); };
    for (const StartOutcome& s : starts)
        result.start_values.push_back(s.has_result() ? possible(s.value()) : std::nan(""));

    const int winner = choose_winner(starts);
    if (winner < 0) {
        result.outcome = RunOutcome::no_valid_point;
        result.message = "No valid point found in " + counted(result.starts, "start") +
                         "; no report was written.";
        return result;
    }
    const StartOutcome& won = starts[winner];
    const double bits = possible(won.value());
    // The checks cost up to a few hundred eigen decompositions of N x N: a stopped run, whose
    // caller wants it to end now, goes without them.
    bool stopped = progress.stop_seen();
    if (!stopped) {
        const Clock::time_point checking = Clock::now();
        Objective objective = objective_of(prepared, channel);
        const ResultCheck check =
            check_result(objective, won.result.point, bits, plan.starts.agreement,
                         won.result.capacity_bound ? &*won.result.capacity_bound : nullptr);
        result.check_seconds = seconds_since(checking);
        // A stop while checking may have cut the channel's applications short: the checks
        // are then left out, as for a run stopped before them.
        stopped = progress.stopped();
        if (!stopped) {
            result.measurement_bound = check.measurement_bound;
            result.holevo_chi = check.holevo_chi;
            if (check.capacity_bound) result.capacity_bound = *check.capacity_bound;
            result.check = check.sentence;
            result.proven = check.proven;
        }
    }
    // The value is that of the states and outcomes returned: the merge keeps it to rounding.
    result.mutual_information = possible(take_winner(prepared, won, bits, result));
    result.outcome = stopped ? RunOutcome::stopped : RunOutcome::converged;
    result.attempts = 1;
    result.iterations = won.result.iterations;
    result.agreeing_starts = agreeing_with(starts, won.value(), plan.starts.agreement);
    // A stop may have cut a start's capacity bound short: a stopped run proves nothing.
    for (std::size_t s = 0; s < starts.size() && !stopped && !result.proven_start; ++s)
        if (starts[s].passes() && starts[s].result.proven)
            result.proven_start = static_cast<int>(s) + 1;
    result.message = result_sentence(prepared.held, stopped, result.mutual_information,
                                     result.starts, result.agreeing_starts, prepared.seed) +
                     ".";
    return result;
}

}  // namespace

bool brief_search(const PreparedSearch& prepared) {
    const SearchRequest& request = prepared.request;
    return request.question != SearchRequest::Question::holevo_capacity && !prepared.classic &&
           request.threads <= 1 && request.starts <= SearchPlan{}.max_starts &&
           work_of(prepared.channel) <= largest_brief_work &&
           std::max(prepared.channel.N, prepared.channel.output_N()) <= largest_brief_dimension;
}

SearchResult search(const PreparedSearch& prepared) {
    try {
        if (prepared.request.question == SearchRequest::Question::holevo_capacity)
            return holevo_capacity_search(prepared);
        if (prepared.classic) return classic_search(prepared);
        return default_search(prepared);
    } catch (const std::bad_alloc&) {
        return without_point(prepared, out_of_memory);
    }
}

std::string search_report_text(const SearchResult& result) {
    if (!result.has_result() || !result.report_material) return "";
    const SearchResult::ReportMaterial& material = *result.report_material;
    if (!material.problem) return material.text;
    const MutInf& problem = *material.problem;
    RunReport report("");
    if (material.D_out > 0) report.set_output_dimensions(material.D_out, material.N_out);
    report.write_header(problem, result.seed);
    for (const auto& [iteration, value] : material.log) report.write_progress(iteration, value);
    report.write_channel_and_states(problem, material.initial_states);
    report.write_outcomes_before_merging(problem);
    // The outcomes after merging are the result's.
    MutInf merged = problem;
    merged.K = result.K;
    for (int k = 0; k < result.K; ++k) merged.POVM[k] = result.povm[k];
    report.write_outcomes_after_merging(merged);
    return report.text();
}

void write_search_report(SearchResult& result, const std::string& path) {
    result.report_path = path;
    if (!result.has_result()) return;
    const Clock::time_point began = Clock::now();
    result.report_written =
        write_report_file(path, search_report_text(result), result.report_error);
    result.report_seconds = seconds_since(began);
    if (!result.report_written) {
        std::string& message = result.message;
        if (!message.empty() && message.back() == '.') message.pop_back();
        message +=
            "; the report could not be written to " + path + ": " + result.report_error + ".";
    }
}

void take_result(MutInf& problem, const SearchResult& result) {
    problem.UpdaterhoDimension(result.J, result.N);
    for (int j = 0; j < result.J; ++j) problem.rho[j] = result.states[j];
    problem.UpdatePOVMDimension(result.K, result.N);
    problem.fit_stores();
    for (int k = 0; k < result.K; ++k) problem.POVM[k] = result.povm[k];
    problem.K = result.K;
    problem.MI = problem.new_MI = result.mutual_information;
    problem.prob_table = result.prob_table;
}

RunSummary run_search(MutInf& problem, const RunOptions& options, const HeldMatrices& held) {
    const bool classic = options.starts == 1 && !held.any();
    if (classic) {
        SearchRequest single_request;
        single_request.starts = 1;
        if (problem_size_fault(problem).empty())
            if (std::optional<Refusal> fault =
                    memory_refusal(single_request, channel_problem(problem))) {
                RunSummary refused;
                refused.report_path = problem.output_file;
                refused.outcome = RunOutcome::invalid_channel;
                refused.message = fault->sentence;
                return refused;
            }
        // The classic single search on the problem itself, its observer also watching the stop.
        RunOptions single = options;
        single.observer = [&options](int attempt, int iteration, double mutual_information) {
            if (options.stop_requested && options.stop_requested()) return false;
            if (options.start_observer)
                return options.start_observer(1, attempt, iteration, mutual_information);
            return !options.observer || options.observer(attempt, iteration, mutual_information);
        };
        RunSummary summary;
        try {
            summary = problem.calcMutualInformation(single);
        } catch (const std::bad_alloc&) {
            summary.report_path = problem.output_file;
            summary.outcome = RunOutcome::no_valid_point;
            summary.message = out_of_memory;
            return summary;
        }
        if (summary.has_result()) summary.start_values = {summary.mutual_information};
        return summary;
    }
    SearchRequest request;
    request.channel = requested_channel(problem);
    request.held = held;
    request.settings.tolerance = options.tolerance.value_or(RunSettings{}.tolerance);
    request.settings.DG_percentage = problem.DG_percentage;
    request.seed = options.seed;
    request.starts = options.starts;
    request.threads = options.threads;
    request.stop = options.stop_requested;
    if (options.start_observer)
        request.progress = options.start_observer;
    else if (options.observer)
        request.progress = [observer = options.observer](int, int attempt, int iteration,
                                                         double bits) {
            return observer(attempt, iteration, bits);
        };

    RunSummary summary;
    summary.report_path = problem.output_file;
    const Prepared prepared = prepare(request);
    if (!prepared.ok()) {
        summary.outcome = RunOutcome::invalid_channel;
        summary.message = prepared.refusal->sentence;
        return summary;
    }
    SearchResult result = search(*prepared.search);
    if (options.write_report)
        write_search_report(result, problem.output_file);
    else if (options.keep_report_text)
        summary.report_text = search_report_text(result);

    summary.outcome = result.outcome;
    summary.mutual_information = result.mutual_information;
    summary.seed = result.seed;
    summary.attempts = result.attempts;
    summary.iterations = result.iterations;
    summary.report_written = result.report_written;
    summary.report_error = result.report_error;
    summary.message = result.message;
    summary.starts = result.starts;
    summary.agreeing_starts = result.agreeing_starts;
    summary.start_values = result.start_values;
    summary.warnings = result.warnings;
    summary.measurement_bound = result.measurement_bound;
    summary.holevo_chi = result.holevo_chi;
    summary.capacity_bound = result.capacity_bound;
    summary.check = result.check;
    if (result.has_result())
        take_result(problem, result);
    else
        problem.MI = 0;
    return summary;
}
