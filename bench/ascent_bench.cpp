// Time of the ascent: one evaluation (value and gradient) and one whole ascent for the
// yardstick script's cases, and one evaluation for C uses of the depolarising channel with
// N = 2^C from 2 to 64, against the J x K x N^2 multiply-adds of the table.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "bench/peer_channels.h"
#include "model/channel_problem.h"
#include "optimiser/ascent.h"
#include "optimiser/starts.h"

namespace {

ComplexMatrix3D kraus_of(const char* channel, double par) {
    ComplexMatrix3D kraus;
    peer_channel_kraus(channel, par, kraus);
    return kraus;
}

struct Case {
    const char* name;
    ComplexMatrix3D kraus;
    int C, J;  // K = J
};

const std::vector<Case>& peer_cases() {
    static const std::vector<Case> cases = {
        {"depol 0.2 C1", kraus_of("depol", 0.2), 1, 2},
        {"ampdamp 0.5 C1", kraus_of("ampdamp", 0.5), 1, 2},
        {"depol 0.2 C2", kraus_of("depol", 0.2), 2, 4},
        {"ampdamp 0.5 C2", kraus_of("ampdamp", 0.5), 2, 4},
        {"qutrit-weyl 0.2 C2", kraus_of("qutrit-weyl", 0.2), 2, 9},
        {"qutrit-ad 0.5 C1", kraus_of("qutrit-ad", 0.5), 1, 3},
        {"depol 0.2 C3", kraus_of("depol", 0.2), 3, 8},
    };
    return cases;
}

ChannelProblem problem_of(const ComplexMatrix3D& kraus, int C, int J) {
    ChannelProblem p;
    p.D = static_cast<int>(kraus[0].size());
    p.M = static_cast<int>(kraus.size());
    p.C = C;
    p.N = MutInf::cal_power(p.D, C);
    p.J = p.K = J;
    p.kraus = kraus;
    return p;
}

// J K N^2: the multiply-adds of the table p(j,k) = a_k^dagger E(rho_j) a_k, the floor of an
// evaluation.
double table_multiply_adds(const ChannelProblem& problem) {
    return static_cast<double>(problem.J) * problem.K * problem.N * problem.N;
}

// One evaluation of the value and gradient at a spread start, with pure states (the ascent's
// default) or full-rank G_j (argument 1 = 0).
void evaluation(benchmark::State& state, const ChannelProblem& problem, int state_rank) {
    const HermitianChannel channel(problem.kraus, problem.D, problem.C, problem.N);
    Objective objective(channel, StateBlock::searched(problem.J, problem.N, state_rank),
                        OutcomeBlock::searched(problem.K, problem.N));
    std::vector<double> x;
    objective.parameters(spread_start(problem.J, problem.K, problem.N, 1), x);
    std::vector<double> gradient(x.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(objective.value_and_gradient(x.data(), gradient.data()));
    const double table_size = table_multiply_adds(problem);
    state.counters["JKN2"] = table_size;
    // The time of one evaluation over J K N^2.
    state.counters["per_JKN2"] = benchmark::Counter(
        table_size, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_evaluation(benchmark::State& state) {
    const Case& c = peer_cases()[state.range(0)];
    evaluation(state, problem_of(c.kraus, c.C, c.J), static_cast<int>(state.range(1)));
    state.SetLabel(std::string(c.name) + (state.range(1) == 1 ? ", pure" : ", full rank"));
}

// One whole ascent from spread start 1.
void BM_ascent(benchmark::State& state) {
    const Case& c = peer_cases()[state.range(0)];
    const ChannelProblem problem = problem_of(c.kraus, c.C, c.J);
    const HermitianChannel channel(problem.kraus, problem.D, problem.C, problem.N);
    Objective objective(channel, StateBlock::searched(problem.J, problem.N, 1),
                        OutcomeBlock::searched(problem.K, problem.N));
    const Point start = spread_start(problem.J, problem.K, problem.N, 1);
    AscentResult r;
    for (auto _ : state) r = ascend(objective, start, {});
    state.counters["iterations"] = r.iterations;
    state.counters["evaluations"] = r.evaluations;
    state.SetLabel(std::string(c.name) + ": " + std::to_string(r.MI) + " bits");
}

// One evaluation for C uses of depolarising 0.2, N = 2^C, J = K = N: its growth with N against
// J K N^2 = N^4.
void BM_evaluation_depolarising(benchmark::State& state) {
    const int C = static_cast<int>(state.range(0));
    evaluation(state, problem_of(kraus_of("depol", 0.2), C, 1 << C), 1);
    state.SetLabel("N=" + std::to_string(1 << C));
}

// Iterations of the ascent (line search and L-BFGS direction included) for the same problems,
// timed from the end of the first to the end of the eleventh, so that the set-up of the ascent
// from its start is left out: the time is that of ten iterations, per_JKN2 that of one over
// J K N^2.
void BM_iteration_depolarising(benchmark::State& state) {
    const int C = static_cast<int>(state.range(0));
    const ChannelProblem problem = problem_of(kraus_of("depol", 0.2), C, 1 << C);
    const HermitianChannel channel(problem.kraus, problem.D, problem.C, problem.N);
    Objective objective(channel, StateBlock::searched(problem.J, problem.N, 1),
                        OutcomeBlock::searched(problem.K, problem.N));
    const Point start = spread_start(problem.J, problem.K, problem.N, 1);
    using Clock = std::chrono::steady_clock;
    Clock::time_point first, last;
    int last_iteration = 0;
    AscentSettings settings;
    settings.stop.max_iterations = 11;
    settings.observer = [&](int iteration, double) {
        last = Clock::now();
        if (iteration == 1) first = last;
        last_iteration = iteration;
        return true;
    };
    std::int64_t iterations = 0;
    for (auto _ : state) {
        ascend(objective, start, settings);
        state.SetIterationTime(std::chrono::duration<double>(last - first).count());
        iterations += last_iteration - 1;
    }
    state.SetItemsProcessed(iterations);
    state.counters["per_JKN2"] =
        benchmark::Counter(static_cast<double>(iterations) * table_multiply_adds(problem),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel("N=" + std::to_string(1 << C));
}

}  // namespace

BENCHMARK(BM_evaluation)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ascent)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_evaluation_depolarising)->DenseRange(1, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_iteration_depolarising)
    ->DenseRange(1, 6)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
